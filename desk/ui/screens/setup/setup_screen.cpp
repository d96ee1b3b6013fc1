#include "desk/ui/screens/setup/setup_screen.h"

#include "desk/core/api/api_error.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/split_screen.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/screens/setup/auth_widgets.h"
#include "desk/ui/screens/setup/sales_whatsapp.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace desk {

namespace {

const QString kMissingInput = QStringLiteral("اكتب البريد الإلكتروني وكلمة المرور.");
const QString kNoServer = QStringLiteral("لا يوجد خادم لهذا البلد في هذه النسخة من البرنامج. اختر البلد الآخر أو تواصل مع المبيعات.");

QRectF startRect(const QWidget* w, qreal offset, qreal size)
{
    const qreal y = (w->height() - size) / 2.0;
    return w->layoutDirection() == Qt::RightToLeft ? QRectF(w->width() - offset - size, y, size, size)
                                                   : QRectF(offset, y, size, size);
}

QRectF endRect(const QWidget* w, qreal offset, qreal size)
{
    const qreal y = (w->height() - size) / 2.0;
    return w->layoutDirection() == Qt::RightToLeft ? QRectF(offset, y, size, size)
                                                   : QRectF(w->width() - offset - size, y, size, size);
}

// The card's outline: a light border, or a darker and thicker one when selected; an
// accent ring while it has the keyboard focus.
void paintCard(QPainter& p, const QAbstractButton* b, bool selected, bool hover)
{
    const qreal width = selected ? 2.0 : 1.0;
    QColor edge = selected ? color::ink : hover ? color::faint : color::border;
    if (b->hasFocus() && !selected)
        edge = color::accent;
    if (!b->isEnabled() && !selected)
        edge = color::line;
    const QRectF r = QRectF(b->rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.setPen(QPen(edge, width));
    p.setBrush(selected ? color::side : hover && b->isEnabled() ? tint(color::side, 0.6) : color::white);
    p.drawRoundedRect(r, 10, 10);
    if (b->hasFocus() && selected) {
        p.setPen(QPen(color::accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(b->rect()).adjusted(3.5, 3.5, -3.5, -3.5), 7.5, 7.5);
    }
}

} // namespace

// One country of the account: a globe, the country's name and a radio mark.
class CountryCard : public QAbstractButton
{
public:
    CountryCard(const Country& country, QWidget* parent)
        : QAbstractButton(parent)
        , m_code(country.code)
    {
        setObjectName(QStringLiteral("country_") + country.code);
        setText(country.name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(52);
        setAttribute(Qt::WA_Hover);
    }

    QString code() const { return m_code; }
    QSize sizeHint() const override { return { 160, 52 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        paintCard(p, this, on, underMouse());
        const QColor ink = isEnabled() ? color::ink : color::faint;
        const QRectF icon = startRect(this, 14, 20);
        paintIcon(p, Icon::Globe, icon, on ? ink : color::muted);

        const QRectF radio = endRect(this, 15, 18);
        p.setPen(QPen(on ? ink : color::border, 1.6));
        p.setBrush(Qt::white);
        p.drawEllipse(radio.adjusted(0.8, 0.8, -0.8, -0.8));
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(radio.center(), 4.6, 4.6);
        }

        const TextStyle style = ts(14.5, ink, std::nullopt, on ? QFont::DemiBold : QFont::Medium);
        p.setFont(style.font);
        p.setPen(style.color);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal left = rtl ? radio.right() + 8 : icon.right() + 10;
        const qreal right = rtl ? icon.left() - 10 : radio.left() - 8;
        const QRectF textRect(left, 0, qMax<qreal>(0, right - left), height());
        const QString shown = QFontMetrics(style.font).elidedText(text(), Qt::ElideRight, int(textRect.width()));
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, shown);
    }

private:
    QString m_code;
};

// A pharmacy of the account, chosen with one click: its icon, its name and a chevron.
class PharmacyButton : public QAbstractButton
{
public:
    PharmacyButton(const QString& name, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("pharmacyChoice"));
        setText(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(64);
        setAttribute(Qt::WA_Hover);
        m_spinner = new Spinner(18, color::accent, this);
        m_spinner->hide();
    }

    QSize sizeHint() const override { return { 320, 64 }; }

    // The turning ring in place of the chevron while this pharmacy is being linked.
    void setWorking(bool working)
    {
        m_spinner->setVisible(working);
        placeSpinner();
        update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractButton::resizeEvent(e);
        placeSpinner();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintCard(p, this, false, underMouse());
        const QColor ink = isEnabled() ? color::ink : color::faint;

        const QRectF box = startRect(this, 12, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? tint(color::accent, 0.09) : color::side);
        p.drawRoundedRect(box, 9, 9);
        paintIcon(p, Icon::Pharmacy, box.adjusted(9, 9, -9, -9), isEnabled() ? color::accent : color::faint);

        const QRectF chevron = endRect(this, 16, 18);
        if (!m_spinner->isVisible())
            paintIcon(p, Icon::ChevronLeft, chevron, isEnabled() ? color::muted : color::faint);

        const TextStyle style = ts(15, ink, std::nullopt, QFont::DemiBold);
        p.setFont(style.font);
        p.setPen(style.color);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal left = rtl ? chevron.right() + 10 : box.right() + 12;
        const qreal right = rtl ? box.left() - 12 : chevron.left() - 10;
        const QRectF textRect(left, 0, qMax<qreal>(0, right - left), height());
        const QString shown = QFontMetrics(style.font).elidedText(text(), Qt::ElideRight, int(textRect.width()));
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, shown);
    }

private:
    void placeSpinner()
    {
        const QRectF r = endRect(this, 16, 18);
        m_spinner->move(int(r.x()), int(r.y()));
    }

    Spinner* m_spinner = nullptr;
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
        connect(back, &QPushButton::clicked, this, [this] {
            if (m_busy)
                return;
            m_pharmacies.clear();
            setError(QString());
            render();
            m_password->focusInput();
        });
        auto* backRow = new QHBoxLayout;
        backRow->addWidget(back);
        backRow->addStretch(1);
        col->addLayout(backRow);
        auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), m_chooseView);
        esc->setContext(Qt::WidgetWithChildrenShortcut);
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

    connect(&m_desk, &Desk::changed, this, [this] {
        if (m_downloading)
            _progress();
    });
    selectCountry(m_country);
    render();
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
        connect(card, &QAbstractButton::clicked, this, [this, code = c.code] { selectCountry(code); });
        m_cards.append(card);
        cards->addWidget(card);
    }
    col->addLayout(cards);
    col->addSpacing(18);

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
    m_linkButton->setObjectName(QStringLiteral("linkButton"));
    connect(m_linkButton, &QPushButton::clicked, this, [this] { _go(); });
    col->addWidget(m_linkButton);

    col->addSpacing(28);
    auto* divider = new QFrame(form);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(color::line.name()));
    col->addWidget(divider);
    col->addSpacing(20);
    m_sales = new SalesWhatsApp(m_desk, QString(), form);
    col->addWidget(m_sales);
    return form;
}

SetupScreen::View SetupScreen::view() const
{
    if (m_downloading)
        return View::Progress;
    if (!m_pharmacies.isEmpty())
        return View::Choose;
    return View::Form;
}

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
    for (CountryCard* card : m_cards)
        card->setChecked(card->code() == code);
    m_sales->setServer(server());
}

void SetupScreen::_go(const QVariant& slug)
{
    if (m_busy)
        return;
    const QString email = m_email->text();
    const QString password = m_password->text();
    if (email.trimmed().isEmpty() || password.isEmpty()) {
        setError(kMissingInput);
        return;
    }
    if (server().trimmed().isEmpty()) {
        setError(kNoServer);
        return;
    }
    m_chosen = slug;
    setBusy(true);
    setError(QString());
    linkAndDownload(QPointer<SetupScreen>(this), &m_desk, email, server(), password, slug);
}

QCoro::Task<> SetupScreen::linkAndDownload(QPointer<SetupScreen> self, Desk* desk, QString email, QString server,
                                           QString password, QVariant slug)
{
    QString error;
    try {
        const std::optional<QVariantList> choice = co_await desk->link(email, server, password, slug);
        if (choice) {
            if (self) {
                self->m_pharmacies = *choice;
                if (choice->isEmpty())
                    self->m_error = QStringLiteral("لم يُرسل الخادم قائمة الصيدليات. حاول مرة أخرى.");
                self->_choose();
                self->setBusy(false);
                self->render();
            }
            co_return;
        }
        if (!self)
            co_return;
        self->m_downloading = true;
        self->render();
        co_await desk->firstSync();
    } catch (...) {
        error = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isEmpty())
        self->m_downloading = false;
    self->m_error = error;
    self->setBusy(false);
    self->render();
}

void SetupScreen::_choose()
{
    for (PharmacyButton* b : std::as_const(m_choiceButtons))
        b->deleteLater();
    m_choiceButtons.clear();
    for (const QVariant& entry : std::as_const(m_pharmacies)) {
        const QVariantMap pharmacy = entry.toMap();
        const QVariant slug = pharmacy.value(QStringLiteral("slug"));
        QString name = pharmacy.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty())
            name = slug.toString();
        auto* b = new PharmacyButton(name, m_chooseView);
        b->setProperty("slug", slug);
        connect(b, &QAbstractButton::clicked, this, [this, slug] { _go(slug); });
        m_choiceList->addWidget(b);
        m_choiceButtons.append(b);
    }
}

void SetupScreen::_progress()
{
    QString label = m_desk.progressLabel().trimmed();
    while (label.endsWith(QChar(0x2026)) || label.endsWith(QLatin1Char('.')))
        label.chop(1); // the line adds its own ellipsis
    if (label.isEmpty())
        label = QStringLiteral("بيانات الصيدلية");
    m_progressLine->setText(QStringLiteral("ننزّل ") + label + QStringLiteral("… يحدث هذا مرة واحدة فقط."));
    if (const std::optional<double> p = m_desk.progress()) {
        m_progressBar->setRange(0, 1000);
        m_progressBar->setValue(qBound(0, int(*p * 1000 + 0.5), 1000));
        m_progressPercent->setText(QStringLiteral("%1%").arg(qBound(0, int(*p * 100), 100)));
    } else {
        m_progressBar->setRange(0, 0); // moving without a value
        m_progressPercent->clear();
    }
}

void SetupScreen::render()
{
    const View v = view();
    if (v == View::Progress)
        _progress();
    m_formView->setVisible(v == View::Form);
    m_chooseView->setVisible(v == View::Choose);
    m_progressView->setVisible(v == View::Progress);
    for (ErrorBox* box : { m_formError, m_chooseError, m_progressError }) {
        box->setMessage(m_error);
        box->setVisible(!m_error.isEmpty());
    }
    if (v == View::Choose && !m_busy && !m_choiceButtons.isEmpty() && !m_chooseView->isAncestorOf(focusWidget()))
        m_choiceButtons.first()->setFocus(Qt::OtherFocusReason);
}

void SetupScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_linkButton->setBusy(busy);
    for (CountryCard* card : std::as_const(m_cards))
        card->setEnabled(!busy);
    for (PharmacyButton* b : std::as_const(m_choiceButtons)) {
        b->setEnabled(!busy);
        b->setWorking(busy && b->property("slug") == m_chosen);
    }
}

void SetupScreen::setError(const QString& error)
{
    m_error = error;
    render();
}

} // namespace desk
