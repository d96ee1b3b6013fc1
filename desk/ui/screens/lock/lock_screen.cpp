/*
 * Lets a member sign in on a linked device, or moves the device to another account. The
 * constructor builds the form around the remembered e-mail and the session's lock message. Both
 * actions then take the same path: a busy check, setBusy and an emptied error, then a static
 * coroutine that awaits Desk and, if the screen still exists, ends the busy state and shows the
 * resulting error. An empty error means success and hides the error box; m_busy keeps the two
 * actions from overlapping.
 */
#include "desk/ui/screens/lock/lock_screen.h"

#include "desk/core/api/api.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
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
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace desk {

QString LockScreen::linkLine(const Desk& desk)
{
    QString country;
    if (const Api* api = desk.api()) {
        const Country* linked = Desk::countryOfServer(api->server());
        // A server that does not belong to "ps", also one without a known country, is named as
        // Syria.
        country = QStringLiteral(" (") + (linked && linked->code == QLatin1String("ps") ? QStringLiteral("فلسطين") : QStringLiteral("سوريا"))
            + QStringLiteral(")");
    }
    return QStringLiteral("هذا الجهاز مربوط بـ ") + desk.wsName() + country + QStringLiteral(".");
}

LockScreen::LockScreen(Desk& desk, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("lockScreen"));
    // Shown once: the message is the session's until this screen takes it.
    m_error = m_desk.takeLockMessage();
    const QString lastEmail = m_desk.lastEmail();
    m_hasLastEmail = !lastEmail.isEmpty();

    auto* form = new FormColumn;
    form->setObjectName(QStringLiteral("lockForm"));
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(styledLabel(QStringLiteral("تسجيل الدخول"), display(28), form));
    col->addSpacing(8);
    col->addWidget(styledLabel(QStringLiteral("ادخل بحسابك على فيلمورا لتبدأ العمل."), ts(14.5, color::muted, 1.6), form, true));
    col->addSpacing(26);

    // Enter here moves on to the password. The lambda reads m_password through this when it runs,
    // so the password input can be created after this field.
    m_email = new Field({ .label = QStringLiteral("البريد الإلكتروني"),
                          .text = lastEmail,
                          .hint = QStringLiteral("name@pharmacy.com"),
                          .autofocus = !m_hasLastEmail,
                          .onSubmit = [this](const QString&) { m_password->focusInput(); } },
                        form);
    m_email->setObjectName(QStringLiteral("lockEmail"));
    setEmailInput(m_email->lineEdit());
    col->addWidget(m_email);
    col->addSpacing(16);

    m_password = new PasswordInput(QStringLiteral("كلمة المرور"), form);
    m_password->setObjectName(QStringLiteral("lockPassword"));
    connect(m_password, &PasswordInput::submitted, this, [this] { _go(); });
    col->addWidget(m_password);

    col->addSpacing(16);
    // Created even without a message, then hidden, because setError writes to it later.
    m_errorBox = new ErrorBox(m_error, form);
    m_errorBox->setVisible(!m_error.isEmpty());
    col->addWidget(m_errorBox);

    col->addSpacing(18);
    m_signIn = new BusyButton(QStringLiteral("دخول"), form);
    m_signIn->setMinimumHeight(44);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    connect(m_signIn, &QPushButton::clicked, this, [this] { _go(); });
    col->addWidget(m_signIn);

    col->addSpacing(26);
    col->addWidget(new Divider(form));
    col->addSpacing(18);

    auto* linked = styledLabel(linkLine(m_desk), ts(13.5, color::muted, 1.5), form, true);
    linked->setObjectName(QStringLiteral("linkLine"));
    col->addWidget(linked);
    col->addSpacing(6);
    m_relink = iconButton(QStringLiteral("ربط الجهاز بحساب آخر"), Icon::Swap, ButtonKind::Ghost, form);
    m_relink->setObjectName(QStringLiteral("relinkButton"));
    m_relink->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 10px; }"));
    connect(m_relink, &QPushButton::clicked, this, &LockScreen::_relink);
    auto* relinkRow = new QHBoxLayout;
    relinkRow->setContentsMargins(0, 0, 0, 0);
    relinkRow->addWidget(m_relink);
    relinkRow->addStretch(1);
    col->addLayout(relinkRow);

    // Without a server client there is no address to give the sales block, so it is left out and
    // m_sales stays null.
    if (const Api* api = m_desk.api()) {
        col->addSpacing(22);
        m_sales = new SalesWhatsApp(m_desk, api->server(), form);
        col->addWidget(m_sales);
    }

    auto* frame = new SplitScreen({ .form = form,
                                    .headline = m_desk.wsName(),
                                    .features = {
                                        { Icon::WifiOff, QStringLiteral("يعمل بدون إنترنت، ويرسل التغييرات حين يعود الاتصال") },
                                        { Icon::Users, QStringLiteral("كل موظف يدخل بحسابه، وتُسجّل العمليات باسمه") },
                                    } },
                                  this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(frame);
}

void LockScreen::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Only the first show moves the focus; hiding and showing the screen again leaves the focus
    // alone.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (m_hasLastEmail) {
        // After the window has settled, so that the focus is not taken back.
        QTimer::singleShot(0, this, [this] { m_password->focusInput(); });
    }
}

void LockScreen::_go()
{
    // The button and Enter in the password both lead here, and setBusy leaves the inputs enabled,
    // so this check is what stops a second sign-in.
    if (m_busy)
        return;
    setBusy(true);
    setError(QString());
    // Both texts go on as typed. The task is not awaited: this returns while the sign-in goes on,
    // and the coroutine itself reports the outcome.
    signInTask(QPointer<LockScreen>(this), &m_desk, m_email->text(), m_password->text());
}

// Static, with the texts passed by value, because the coroutine can outlive the screen and its
// inputs; self turns null when the screen is destroyed. desk is a plain pointer, so the Desk has
// to outlive the sign-in.
QCoro::Task<> LockScreen::signInTask(QPointer<LockScreen> self, Desk* desk, QString email, QString password)
{
    QString error;
    try {
        co_await desk->signIn(email, password);
    } catch (...) {
        error = failureText(std::current_exception());
    }
    // The screen may have been destroyed during the await, so its members are off limits before
    // this check.
    if (!self)
        co_return;
    self->setBusy(false);
    self->setError(error);
    // After a failure the typed password is kept and gets the focus for another try.
    if (!error.isEmpty())
        self->m_password->focusInput();
}

void LockScreen::_relink()
{
    if (m_busy)
        return;
    const QString name = m_desk.wsName();
    QPointer<LockScreen> self(this);
    confirm(this, QStringLiteral("ربط الجهاز بحساب آخر؟"),
            QStringLiteral("تُمسح بيانات ") + name
                + QStringLiteral(" من هذا الجهاز (تبقى محفوظة على حسابها)، ثم تختار البلد وتدخل بالحساب الآخر."),
            QStringLiteral("متابعة"), false, [self](bool yes) {
                // Checked again because the screen may have gone, or a sign-in may have started,
                // while the question was open.
                if (!yes || !self || self->m_busy)
                    return;
                self->setBusy(true);
                self->setError(QString());
                relinkTask(self, &self->m_desk);
            });
}

QCoro::Task<> LockScreen::relinkTask(QPointer<LockScreen> self, Desk* desk)
{
    QString error;
    try {
        // A returned text is a refusal and no value means the relink went through; a refusal and
        // an exception thus end in the same error string.
        error = (co_await desk->relinkFromLock()).value_or(QString());
    } catch (...) {
        error = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    self->setBusy(false);
    self->setError(error);
}

void LockScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_signIn->setBusy(busy);
    m_relink->setEnabled(!busy);
}

void LockScreen::setError(const QString& error)
{
    m_error = error;
    m_errorBox->setMessage(error);
    m_errorBox->setVisible(!error.isEmpty());
}

} // namespace desk
