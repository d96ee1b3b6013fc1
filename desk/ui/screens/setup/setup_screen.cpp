/*
 * Runs the first start of a device: a form that links it to an account, a choice when the account
 * has several pharmacies, and the progress of the first download. The three views share one
 * column; view() derives the current one from the session's download flags and m_pharmacies, and
 * render() applies it. _go() checks the input and starts linkAndDownload(), which either fills the
 * choice, whose buttons call _go() again with a slug, or goes on to the download. Desk::changed
 * also leads to render(), so progress made by the session itself shows too.
 */
#include "desk/ui/screens/setup/setup_screen.h"

#include "desk/core/api/api_error.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/clickable_row.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/password_input.h"
#include "desk/ui/kit/split_screen.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/screens/setup/auth_widgets.h"
#include "desk/ui/screens/setup/sales_whatsapp.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace desk {

namespace {

const QString kMissingInput = QStringLiteral("اكتب البريد الإلكتروني وكلمة المرور.");
const QString kNoServer = QStringLiteral("لا يوجد خادم لهذا البلد في هذه النسخة من البرنامج. اختر البلد الآخر أو تواصل مع المبيعات.");

} // namespace

// One country of the account: a globe, the country's name and a radio mark.
class CountryCard : public ClickableRow
{
public:
    CountryCard(const Country& country, QWidget* parent)
        : ClickableRow({ .text = country.name, .icon = Icon::Globe, .trail = Trail::Radio, .look = Look::Card,
                         .height = 52, .textSize = 14.5, .checkable = true },
                       parent)
        , m_code(country.code)
    {
        // Gives each card a name of its own, such as "country_sy" for the code "sy".
        setObjectName(QStringLiteral("country_") + country.code);
    }

    QString code() const { return m_code; }

private:
    QString m_code;
};

// A pharmacy of the account, chosen with one click: its icon, its name and a chevron
// (a turning ring while it is being linked).
class PharmacyButton : public ClickableRow
{
public:
    PharmacyButton(const QString& name, QWidget* parent)
        : ClickableRow({ .text = name, .icon = Icon::Pharmacy, .iconBox = true, .trail = Trail::Chevron,
                         .look = Look::Card, .height = 64, .textSize = 15, .strong = true },
                       parent)
    {
        // All choices share this name; what tells them apart is the "slug" property that _choose()
        // sets.
        setObjectName(QStringLiteral("pharmacyChoice"));
    }
};

SetupScreen::SetupScreen(Desk& desk, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("setupScreen"));
    auto* body = new FormColumn;
    auto* bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    bodyCol->setSpacing(0);

    // _form() also creates m_cards and m_sales, so it must run before selectCountry() below. The
    // widget it returns has no parent until the layout takes it.
    m_formView = _form();
    bodyCol->addWidget(m_formView);

    m_chooseView = new QWidget(body);
    m_chooseView->setObjectName(QStringLiteral("setupChoose"));
    bodyCol->addWidget(m_chooseView);

    m_progressView = new QWidget(body);
    m_progressView->setObjectName(QStringLiteral("setupProgress"));
    bodyCol->addWidget(m_progressView);

    // The choice view: title, line, one button per pharmacy, error, "رجوع".
    {
        auto* col = new QVBoxLayout(m_chooseView);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(styledLabel(QStringLiteral("اختر الصيدلية"), display(26), m_chooseView));
        col->addSpacing(8);
        col->addWidget(styledLabel(QStringLiteral("هذا الحساب مرتبط بأكثر من واحدة. هذا الجهاز سيعمل لواحدة فقط."),
                                   ts(14.5, color::muted, 1.6), m_chooseView, true));
        col->addSpacing(22);
        // Stays empty here; _choose() fills it when the server sends a list.
        m_choiceList = new QVBoxLayout;
        m_choiceList->setSpacing(10);
        col->addLayout(m_choiceList);
        col->addSpacing(14);
        m_chooseError = new ErrorBox(QString(), m_chooseView);
        m_chooseError->hide();
        col->addWidget(m_chooseError);
        col->addSpacing(8);
        auto* back = button(QStringLiteral("رجوع"), ButtonKind::Ghost, m_chooseView);
        back->setObjectName(QStringLiteral("chooseBack"));
        back->setIcon(deskIcon(Icon::Back, color::muted, 18));
        // Not disabled by setBusy(), so the handler itself refuses while a chosen pharmacy is
        // being linked.
        connect(back, &QPushButton::clicked, this, [this] {
            if (m_busy)
                return;
            // Emptying the list is what leads back: view() then returns Form. The e-mail and
            // password are still in their fields.
            m_pharmacies.clear();
            setError(QString());
            render();
            // Comes after render(), because a field in a hidden view cannot take the keyboard
            // focus.
            m_password->focusInput();
        });
        auto* backRow = new QHBoxLayout;
        backRow->addWidget(back);
        backRow->addStretch(1);
        col->addLayout(backRow);
        auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), m_chooseView);
        // Escape works only while the focus is inside the choice view, which is one reason
        // render() moves the focus there.
        esc->setContext(Qt::WidgetWithChildrenShortcut);
        // Going through click() keeps a single handler, with its busy check, for both the key and
        // the button.
        connect(esc, &QShortcut::activated, back, &QPushButton::click);
    }

    // The download view: icon, title, what is being downloaded, the bar, error.
    {
        auto* col = new QVBoxLayout(m_progressView);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* icon = new QLabel(m_progressView);
        icon->setFixedSize(56, 56);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(iconPixmap(Icon::CloudDownload, color::accent, 28));
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(tint(color::accent, 0.09).name()));
        col->addWidget(icon, 0, Qt::AlignLeading);
        col->addSpacing(20);
        col->addWidget(styledLabel(QStringLiteral("نجهّز صيدليتك على هذا الجهاز"), display(24), m_progressView, true));
        col->addSpacing(8);
        m_progressLine = styledLabel(QString(), ts(14.5, color::muted, 1.6), m_progressView, true);
        m_progressLine->setObjectName(QStringLiteral("progressLine"));
        col->addWidget(m_progressLine);
        col->addSpacing(22);
        m_progressBar = new QProgressBar(m_progressView);
        m_progressBar->setObjectName(QStringLiteral("setupProgressBar"));
        m_progressBar->setTextVisible(false);
        m_progressBar->setFixedHeight(8);
        m_progressBar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; max-height: 8px; }"
                                                    " QProgressBar::chunk { background: %2; border-radius: 4px; }")
                                         .arg(color::line.name(), color::accent.name()));
        col->addWidget(m_progressBar);
        col->addSpacing(8);
        m_progressPercent = styledLabel(QString(), ts(12.5, color::faint), m_progressView);
        m_progressPercent->setObjectName(QStringLiteral("progressPercent"));
        m_progressPercent->setLayoutDirection(Qt::LeftToRight); // "30%", not "%30"
        col->addWidget(m_progressPercent, 0, Qt::AlignTrailing);
        col->addSpacing(12);
        m_progressError = new ErrorBox(QString(), m_progressView);
        m_progressError->hide();
        col->addWidget(m_progressError);
        // After a failure: the download again (the link stays), or another account.
        m_retryRow = new QWidget(m_progressView);
        auto* row = new QHBoxLayout(m_retryRow);
        row->setContentsMargins(0, 12, 0, 0);
        row->setSpacing(10);
        auto* retry = button(QStringLiteral("إعادة المحاولة"), ButtonKind::Primary, m_retryRow);
        retry->setObjectName(QStringLiteral("retryDownload"));
        connect(retry, &QPushButton::clicked, this, [this] { resumeDownload(this, &m_desk); });
        auto* other = button(QStringLiteral("ربط بحساب آخر"), ButtonKind::Ghost, m_retryRow);
        other->setObjectName(QStringLiteral("linkAnother"));
        // Nothing is rendered here; the screen follows the session through Desk::changed.
        connect(other, &QPushButton::clicked, this, [this] { m_desk.unlink(); });
        row->addWidget(retry);
        row->addWidget(other);
        row->addStretch(1);
        // _progress() shows the row once an attempt has failed.
        m_retryRow->hide();
        col->addWidget(m_retryRow);
    }

    m_frame = new SplitScreen({ .form = body,
                                .headline = QStringLiteral("صيدليتك كاملة على هذا الجهاز،\nتعمل مع الإنترنت وبدونه."),
                                .features = {
                                    { Icon::Till, QStringLiteral("بيع سريع بالباركود ولوحة المفاتيح") },
                                    { Icon::Box, QStringLiteral("مخزون بالطبخات وتنبيه الصلاحية") },
                                    { Icon::CloudSync, QStringLiteral("كل شيء يُحفظ على الجهاز ويُزامن تلقائياً") },
                                } },
                              this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_frame);

    connect(&m_desk, &Desk::changed, this, [this] { render(); });
    // Checks the card of the initial country and gives its server to m_sales, which _form()
    // created with an empty one.
    selectCountry(m_country);
    render();
    // A first download that did not end (the program was closed or failed
    // during it) goes on where it stopped, as it would have had the program stayed.
    if (m_desk.firstSyncPending() && !m_desk.firstSyncRunning())
        resumeDownload(this, &m_desk);
}

// Shared by the constructor and the retry button. The screen may be destroyed while the download
// is suspended, so it is held by a guarded pointer; the session is a plain pointer and must
// outlive the coroutine.
QCoro::Task<> SetupScreen::resumeDownload(QPointer<SetupScreen> self, Desk* desk)
{
    QString error;
    try {
        co_await desk->firstSync();
    } catch (...) {
        // While the link stands the session keeps the reason and tries again by
        // itself; a link the server revoked leads back to the form with it.
        error = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // While a download is still pending, render() takes the reason from the session, so a copy in
    // m_error would be a second source. It is kept only when the screen leaves the progress view.
    self->m_error = self->downloading() ? QString() : error;
    self->render();
}

QWidget* SetupScreen::_form()
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("setupForm"));
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    col->addWidget(styledLabel(QStringLiteral("أهلاً بك"), display(28), form));
    col->addSpacing(8);
    col->addWidget(styledLabel(QStringLiteral("اربط هذا الجهاز بحساب صيدليتك على فيلمورا. تحتاج الإنترنت هذه المرة فقط."),
                               ts(14.5, color::muted, 1.6), form, true));
    col->addSpacing(26);

    col->addWidget(styledLabel(QStringLiteral("بلد الحساب"), ts(13, color::muted, std::nullopt, QFont::DemiBold), form));
    col->addSpacing(6);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    for (const Country& c : Desk::countries()) {
        auto* card = new CountryCard(c, form);
        // The code is copied into the handler, since `c` is only a reference for this turn of the
        // loop.
        connect(card, &QAbstractButton::clicked, this, [this, code = c.code] { selectCountry(code); });
        m_cards.append(card);
        cards->addWidget(card);
    }
    col->addLayout(cards);
    col->addSpacing(18);

    // Enter moves on to the password. The handler reads m_password when it runs, so it does not
    // matter that the field is created further down.
    m_email = new Field({ .label = QStringLiteral("البريد الإلكتروني"),
                          .hint = QStringLiteral("name@pharmacy.com"),
                          .autofocus = true,
                          .onSubmit = [this](const QString&) { m_password->focusInput(); } },
                        form);
    m_email->setObjectName(QStringLiteral("setupEmail"));
    setEmailInput(m_email->lineEdit());
    col->addWidget(m_email);
    col->addSpacing(16);

    m_password = new PasswordInput(QStringLiteral("كلمة المرور"), form);
    m_password->setObjectName(QStringLiteral("setupPassword"));
    connect(m_password, &PasswordInput::submitted, this, [this] { _go(); });
    col->addWidget(m_password);

    m_formError = new ErrorBox(QString(), form);
    col->addSpacing(16);
    col->addWidget(m_formError);
    m_formError->hide();

    col->addSpacing(18);
    m_linkButton = new BusyButton(QStringLiteral("ربط الجهاز والدخول"), form);
    m_linkButton->setMinimumHeight(44);
    m_linkButton->setObjectName(QStringLiteral("linkButton"));
    connect(m_linkButton, &QPushButton::clicked, this, [this] { _go(); });
    col->addWidget(m_linkButton);

    col->addSpacing(28);
    col->addWidget(new Divider(form));
    col->addSpacing(20);
    m_sales = new SalesWhatsApp(m_desk, QString(), form);
    col->addWidget(m_sales);
    return form;
}

// The order of the tests matters. After a choice m_pharmacies is still filled, so testing it first
// would keep the list on screen during the download. For the same reason a link that fails after a
// choice shows its error on the choice view, where another pharmacy can be picked.
SetupScreen::View SetupScreen::view() const
{
    if (downloading())
        return View::Progress;
    if (!m_pharmacies.isEmpty())
        return View::Choose;
    return View::Form;
}

// Either flag is enough, so the progress view stays between two attempts, when the download is
// pending but not running.
bool SetupScreen::downloading() const { return m_desk.firstSyncPending() || m_desk.firstSyncRunning(); }

// Empty both for a country without a server and for a code that is not in the list; _go() answers
// either with kNoServer.
QString SetupScreen::server() const
{
    for (const Country& c : Desk::countries()) {
        if (c.code == m_country)
            return c.server;
    }
    return {};
}

void SetupScreen::selectCountry(const QString& code)
{
    m_country = code;
    // A click toggles a checkable button before this runs, so clicking the chosen card would
    // uncheck it. Setting every card from the code restores it and clears the others.
    for (CountryCard* card : m_cards)
        card->setChecked(card->code() == code);
    // The sales chat looks its address up on the server of the chosen country, so it has to follow
    // each change.
    m_sales->setServer(server());
}

// Called without a slug from the form and with one from a pharmacy button. Both take the same
// checks and the same coroutine.
void SetupScreen::_go(const QVariant& slug)
{
    if (m_busy)
        return;
    // Read from the fields each time, also when the choice view hides them, so the form must keep
    // its contents until the link is made.
    const QString email = m_email->text();
    const QString password = m_password->text();
    // Blanks alone do not count as an e-mail, but they do count as a password, which is passed on
    // exactly as typed.
    if (email.trimmed().isEmpty() || password.isEmpty()) {
        setError(kMissingInput);
        return;
    }
    if (server().trimmed().isEmpty()) {
        setError(kNoServer);
        return;
    }
    // Must be set before setBusy(true), which compares it with each button's slug to decide where
    // the ring turns.
    m_chosen = slug;
    setBusy(true);
    setError(QString());
    // The texts go in by value, so the coroutine keeps its own copies while it is suspended.
    linkAndDownload(QPointer<SetupScreen>(this), &m_desk, email, server(), password, slug);
}

// Ends in one of three ways: the server asks for a choice, the link and download succeed, or
// either throws. Each await may outlive the screen, so `self` is tested again before it is used.
QCoro::Task<> SetupScreen::linkAndDownload(QPointer<SetupScreen> self, Desk* desk, QString email, QString server,
                                           QString password, QVariant slug)
{
    QString error;
    try {
        // A returned list means that nothing is linked yet and the user must choose; no value
        // means the device is linked.
        const std::optional<QVariantList> choice = co_await desk->link(email, server, password, slug);
        if (choice) {
            if (self) {
                self->m_pharmacies = *choice;
                // With an empty list view() stays on the form, so the message appears there
                // instead of a choice with no buttons.
                if (choice->isEmpty())
                    self->m_error = QStringLiteral("لم يُرسل الخادم قائمة الصيدليات. حاول مرة أخرى.");
                // The order counts: _choose() reads m_pharmacies, setBusy(false) then frees the
                // form and the new buttons, and render() comes last because it focuses the first
                // choice only when the screen is not busy.
                self->_choose();
                self->setBusy(false);
                self->render();
            }
            co_return;
        }
        // With the screen gone the download is not started from here. A later SetupScreen resumes
        // it in its constructor if the session reports it as pending.
        if (!self)
            co_return;
        // Lets the view change before the download is awaited. m_busy stays set until that ends.
        self->render();
        co_await desk->firstSync();
    } catch (...) {
        error = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // A failed download keeps the link and its view, which shows the session's
    // reason and its next attempt; only a failed link returns to the form.
    self->m_error = self->downloading() ? QString() : error;
    self->setBusy(false);
    self->render();
}

// Rebuilds the buttons from m_pharmacies, replacing those of an earlier answer.
void SetupScreen::_choose()
{
    // Deleted later rather than at once, since a click on one of these buttons may be what led
    // here.
    for (PharmacyButton* b : std::as_const(m_choiceButtons))
        b->deleteLater();
    m_choiceButtons.clear();
    for (const QVariant& entry : std::as_const(m_pharmacies)) {
        const QVariantMap pharmacy = entry.toMap();
        const QVariant slug = pharmacy.value(QStringLiteral("slug"));
        QString name = pharmacy.value(QStringLiteral("name")).toString().trimmed();
        // A pharmacy with a missing or blank name is shown by its slug, so no button is left
        // without a text.
        if (name.isEmpty())
            name = slug.toString();
        auto* b = new PharmacyButton(name, m_chooseView);
        // setBusy() reads this property to find the button that was clicked.
        b->setProperty("slug", slug);
        connect(b, &QAbstractButton::clicked, this, [this, slug] { _go(slug); });
        m_choiceList->addWidget(b);
        m_choiceButtons.append(b);
    }
}

void SetupScreen::_progress()
{
    QString label = m_desk.progressLabel().trimmed();
    // Removes dots as well as the single ellipsis character, so "Items..." becomes "Items". A
    // label made only of dots ends up empty and takes the general wording below.
    while (label.endsWith(QChar(0x2026)) || label.endsWith(QLatin1Char('.')))
        label.chop(1); // the line adds its own ellipsis
    if (label.isEmpty())
        label = QStringLiteral("بيانات الصيدلية");
    m_progressLine->setText(QStringLiteral("ننزّل ") + label + QStringLiteral("… يحدث هذا مرة واحدة فقط."));
    if (const std::optional<double> p = m_desk.progress()) {
        m_progressBar->setRange(0, 1000);
        // The bar counts in thousandths and rounds, while the text cuts to whole percents: 0.9996
        // fills the bar to 1000 but reads 99%, so 100% appears only when the value reaches 1.
        // qBound keeps values outside 0 to 1 within the range.
        m_progressBar->setValue(qBound(0, int(*p * 1000 + 0.5), 1000));
        m_progressPercent->setText(QStringLiteral("%1%").arg(qBound(0, int(*p * 100), 100)));
    } else {
        m_progressBar->setRange(0, 0); // moving without a value
        m_progressPercent->clear();
    }
    // An old error does not count while a new attempt runs, so the retry row disappears as soon as
    // one starts.
    const bool failed = !m_desk.firstSyncRunning() && !m_desk.firstSyncError().isEmpty();
    m_retryRow->setVisible(failed);
    // The focus moves only when it is outside the row. Otherwise each change of the session would
    // pull it from the second button back to the first.
    if (failed && !m_retryRow->isAncestorOf(focusWidget()))
        m_retryRow->findChild<QPushButton*>(QStringLiteral("retryDownload"))->setFocus(Qt::OtherFocusReason);
}

void SetupScreen::render()
{
    // The progress texts are filled in before the view is made visible, so it does not appear with
    // old ones.
    const View v = view();
    if (v == View::Progress)
        _progress();
    m_formView->setVisible(v == View::Form);
    m_chooseView->setVisible(v == View::Choose);
    m_progressView->setVisible(v == View::Progress);
    // All three boxes are updated on each call, and only the one in the visible view is seen. The
    // form and the choice show m_error.
    for (ErrorBox* box : { m_formError, m_chooseError, m_progressError }) {
        // The download's failure is the session's: it also comes from attempts made by itself.
        const QString shown = box == m_progressError && !m_desk.firstSyncRunning() ? m_desk.firstSyncError() : m_error;
        box->setMessage(shown);
        // During an attempt the progress box stays hidden whatever the text, so an earlier failure
        // does not stand beside a moving bar.
        box->setVisible(!shown.isEmpty() && !(box == m_progressError && m_desk.firstSyncRunning()));
    }
    // Puts the focus on the first pharmacy when the list appears, so that Enter and Escape work at
    // once. The ancestor test leaves it alone when the user has already moved within the view.
    if (v == View::Choose && !m_busy && !m_choiceButtons.isEmpty() && !m_chooseView->isAncestorOf(focusWidget()))
        m_choiceButtons.first()->setFocus(Qt::OtherFocusReason);
}

// Locks what could change the request while it runs: the link button, the countries and the
// pharmacies. The view itself is not touched, so callers render separately.
void SetupScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_linkButton->setBusy(busy);
    for (CountryCard* card : std::as_const(m_cards))
        card->setEnabled(!busy);
    for (PharmacyButton* b : std::as_const(m_choiceButtons)) {
        b->setEnabled(!busy);
        // Only the button whose slug equals m_chosen shows the ring; the others are just disabled.
        b->setWorking(busy && b->property("slug") == m_chosen);
    }
}

// Renders at once, so an empty text also hides the boxes of the form and the choice.
void SetupScreen::setError(const QString& error)
{
    m_error = error;
    render();
}

} // namespace desk
