// The lock screen against the development server on loopback: the lock message,
// the remembered e-mail, signing in and its failures, and relinking.
#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/store_probe.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/screens/lock/lock_screen.h"
#include "desk/ui/kit/password_input.h"
#include "desk/ui/screens/setup/auth_widgets.h"
#include "desk/ui/screens/setup/sales_whatsapp.h"
#include "desk/ui/theme/theme.h"
#include "devserver/dev_server.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::FakePlatform;

namespace {

bool waitFor(const std::function<bool()>& pred, int ms = 20'000) { return QTest::qWaitFor(pred, ms); }

struct Device
{
    Device() : desk(std::make_unique<Desk>(LocalDb::open(platform.appDataFolder()), &platform)) { }
    ~Device()
    {
        const QDeadlineTimer deadline(20'000);
        while (desk->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    FakePlatform platform;
    std::unique_ptr<Desk> desk;
};

QDialog* openConfirm()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == QLatin1String("deskConfirm") && d->isVisible())
            return d;
    }
    return nullptr;
}

class Lock : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { applyDeskTheme(*qApp); }

    void SetUp() override
    {
        server.start();
        Desk::setCountryServer(QStringLiteral("sy"), server.baseUrl());
        Desk::setCountryServer(QStringLiteral("ps"), QString());
        ws = server.addWorkspace("al-noor", "صيدلية النور");
        server.addMember(ws, server.addAccount("mona@noor.test", "منى", "owner-pass"), "owner");
        server.addMember(ws, server.addAccount("sara@noor.test", "سارة", "sara-pass"), "assistant", { "discount" });
        // Linked as the owner, then locked: the owner's password is remembered here.
        ASSERT_FALSE(QCoro::waitFor(device.desk->link("mona@noor.test", server.baseUrl(), "owner-pass")).has_value());
        device.desk->lock();
    }

    void TearDown() override
    {
        server.clearFaults();
        screen.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    LockScreen& open()
    {
        screen = std::make_unique<LockScreen>(*device.desk);
        screen->resize(1200, 800);
        screen->show();
        screen->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        return *screen;
    }

    QLineEdit* email() const { return screen->findChild<Field*>(QStringLiteral("lockEmail"))->lineEdit(); }
    QLineEdit* password() const { return screen->findChild<PasswordInput*>(QStringLiteral("lockPassword"))->lineEdit(); }
    QPushButton* signInButton() const { return screen->findChild<QPushButton*>(QStringLiteral("signInButton")); }
    QPushButton* relinkButton() const { return screen->findChild<QPushButton*>(QStringLiteral("relinkButton")); }
    ErrorBox* errorBox() const { return screen->findChild<ErrorBox*>(); }
    QString shownError() const { return errorBox()->isVisibleTo(screen.get()) ? errorBox()->message() : QString(); }

    DevServer server;
    qint64 ws = 0;
    Device device;
    std::unique_ptr<LockScreen> screen;
};

} // namespace

TEST_F(Lock, LockOutMessageShowsOnce)
{
    // The password changes on the server; the device still knows the old one, signs in
    // with it, and the background re-check locks the user out with a message.
    server.addAccount("mona@noor.test", "منى", "new-pass");
    QCoro::waitFor(device.desk->signIn("mona@noor.test", "owner-pass"));
    ASSERT_TRUE(waitFor([&] { return device.desk->stage() == Stage::locked && !device.desk->busy(); }));
    const QString message = QStringLiteral("تغيّرت كلمة المرور على الموقع. ادخل بكلمة المرور الجديدة.");
    ASSERT_EQ(device.desk->lockMessage(), message);

    LockScreen& first = open();
    EXPECT_EQ(first.error(), message);
    EXPECT_EQ(shownError(), message);
    EXPECT_TRUE(device.desk->lockMessage().isEmpty());

    // Leaving the lock stage and coming back: the screen is new, the message is gone.
    LockScreen& second = open();
    EXPECT_TRUE(second.error().isEmpty());
    EXPECT_TRUE(shownError().isEmpty());
}

TEST_F(Lock, RememberedEmailIsFilledAndTheFocusStartsInThePassword)
{
    struct Case
    {
        const char* lastEmail; // nullptr: nobody signed in here yet
        bool focusOnPassword;
    };
    for (const Case& c : { Case { "sara@noor.test", true }, Case { nullptr, false } }) {
        SCOPED_TRACE(c.lastEmail ? c.lastEmail : "none");
        device.desk->db().put("last_email", c.lastEmail ? QVariant(QString::fromUtf8(c.lastEmail)) : QVariant());
        open();
        EXPECT_EQ(email()->text(), QString::fromUtf8(c.lastEmail ? c.lastEmail : ""));
        QLineEdit* expected = c.focusOnPassword ? password() : email();
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == expected; }, 3000));
    }
}

TEST_F(Lock, SignInWithEnterGoesToReady)
{
    open();
    email()->setText(" MONA@noor.test ");
    QTest::keyClick(email(), Qt::Key_Return); // Enter in the e-mail moves on to the password
    EXPECT_EQ(QApplication::focusWidget(), password());
    QTest::keyClicks(password(), "owner-pass");
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return device.desk->stage() == Stage::ready; }));
    EXPECT_EQ(device.desk->userName(), QStringLiteral("منى"));
}

TEST_F(Lock, WrongPasswordShowsTheMessageAndKeepsTheInputs)
{
    struct Case
    {
        const char* name;
        bool online;
        const char* email;
        QString message;
    };
    const Case cases[] = {
        { "online", true, "mona@noor.test", QStringLiteral("البريد أو كلمة المرور غير صحيحة.") },
        { "offline, known here", false, "mona@noor.test", QStringLiteral("كلمة المرور غير صحيحة.") },
        { "offline, never here", false, "sara@noor.test",
          QStringLiteral("هذا الحساب لم يدخل على هذا الجهاز من قبل، ويلزم الإنترنت لأول دخول.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.online)
            server.stop();
        LockScreen& s = open();
        email()->setText(QString::fromUtf8(c.email));
        password()->setText(QStringLiteral("not-the-password"));
        QTest::mouseClick(signInButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !s.busy(); }));
        EXPECT_EQ(s.error(), c.message);
        EXPECT_EQ(shownError(), c.message);
        EXPECT_EQ(email()->text(), QString::fromUtf8(c.email));
        EXPECT_EQ(password()->text(), QStringLiteral("not-the-password"));
        EXPECT_TRUE(signInButton()->isEnabled());
        EXPECT_EQ(device.desk->stage(), Stage::locked);
    }
}

TEST_F(Lock, RelinkAsksFirstAndCancellingChangesNothing)
{
    LockScreen& s = open();
    QTest::mouseClick(relinkButton(), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = openConfirm()) != nullptr; }, 3000));
    const QList<QLabel*> texts = dialog->findChildren<QLabel*>();
    const auto hasText = [&](const QString& wanted) {
        return std::any_of(texts.begin(), texts.end(), [&](QLabel* l) { return l->text().contains(wanted); });
    };
    EXPECT_TRUE(hasText(QStringLiteral("ربط الجهاز بحساب آخر؟")));
    EXPECT_TRUE(hasText(QStringLiteral("تُمسح بيانات صيدلية النور من هذا الجهاز (تبقى محفوظة على حسابها)")));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("متابعة"));

    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return openConfirm() == nullptr; }, 3000));
    QTest::qWait(0);
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(device.desk->stage(), Stage::locked);
    EXPECT_NE(device.desk->api(), nullptr);
    EXPECT_TRUE(device.desk->db().getJson("link").has_value());
    EXPECT_TRUE(device.desk->db().getJson("pw:mona@noor.test").has_value());
}

TEST_F(Lock, RelinkIsRefusedWhileChangesAreUnsentAndDoneWhenNone)
{
    // Offline with three unsent rows: refused with their count, nothing wiped.
    for (int k = 0; k < 3; ++k)
        device.desk->db().insert("ph_customers", { { "name", QStringLiteral("زبون %1").arg(k) } });
    server.stop();
    LockScreen& s = open();
    QTest::mouseClick(relinkButton(), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = openConfirm()) != nullptr; }, 3000));
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return); // Enter confirms
    ASSERT_TRUE(waitFor([&] { return !s.busy() && !s.error().isEmpty(); }));
    EXPECT_EQ(s.error(), QStringLiteral("على هذا الجهاز 3 تغييرات لم تُرسل بعد. ادخل بحساب صيدلية النور وزامن أولاً (يلزم الإنترنت)."));
    EXPECT_EQ(shownError(), s.error());
    EXPECT_EQ(device.desk->stage(), Stage::locked);
    EXPECT_EQ(device.desk->db().pending(), 3);
    EXPECT_TRUE(relinkButton()->isEnabled());

    // With nothing unsent the device is unlinked and goes back to setup.
    desk::testing::markRowsSent(device.desk->db());
    QTest::mouseClick(relinkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return (dialog = openConfirm()) != nullptr; }, 3000));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return device.desk->stage() == Stage::setup; }));
    EXPECT_EQ(device.desk->api(), nullptr);
    EXPECT_FALSE(device.desk->db().getJson("link").has_value());
}

TEST_F(Lock, LinkLineNamesTheWorkspaceAndTheCountryOfItsServer)
{
    open();
    auto* line = screen->findChild<QLabel*>(QStringLiteral("linkLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(LockScreen::linkLine(*device.desk), QStringLiteral("هذا الجهاز مربوط بـ صيدلية النور (سوريا)."));
    EXPECT_TRUE(line->text().contains(LockScreen::linkLine(*device.desk))); // shown with its line height
    EXPECT_NE(screen->findChild<SalesWhatsApp*>(), nullptr);
    EXPECT_EQ(screen->findChild<SalesWhatsApp*>()->server(), server.baseUrl());

    // The same server as the second country's: Palestine.
    Desk::setCountryServer(QStringLiteral("sy"), QStringLiteral("http://127.0.0.1:1"));
    Desk::setCountryServer(QStringLiteral("ps"), server.baseUrl() + QStringLiteral("/"));
    EXPECT_EQ(LockScreen::linkLine(*device.desk), QStringLiteral("هذا الجهاز مربوط بـ صيدلية النور (فلسطين)."));

    // Without a server client: no country and no sales block.
    Device unlinked;
    unlinked.desk->setWorkspace({ { "id", 7 }, { "name", QStringLiteral("صيدلية الأمل") } });
    EXPECT_EQ(LockScreen::linkLine(*unlinked.desk), QStringLiteral("هذا الجهاز مربوط بـ صيدلية الأمل."));
    LockScreen bare(*unlinked.desk);
    EXPECT_EQ(bare.findChild<SalesWhatsApp*>(), nullptr);
}

TEST_F(Lock, NothingOfTheFormIsCutOff)
{
    device.desk->db().put("last_email", QStringLiteral("mona@noor.test"));
    screen = std::make_unique<LockScreen>(*device.desk);
    screen->resize(1366, 820);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    auto* form = screen->findChild<FormColumn*>();
    ASSERT_NE(form, nullptr);
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(screen.get()) || qobject_cast<QLineEdit*>(w->parentWidget()))
            continue;
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}
