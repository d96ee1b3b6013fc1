// The setup screen against the development server on loopback: the form's checks,
// the pharmacy choice, the first download, failures, and the sales contact.
#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/password_input.h"
#include "desk/ui/screens/setup/auth_widgets.h"
#include "desk/ui/screens/setup/sales_whatsapp.h"
#include "desk/ui/screens/setup/setup_screen.h"
#include "desk/ui/theme/theme.h"
#include "devserver/dev_server.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::FakePlatform;

namespace {

// Runs the event loop until the predicate holds or the time runs out, and returns whether it held.
// A predicate that is already true passes at once, so waiting for "not busy" means something only
// because the screen turns busy inside the click or key press itself.
bool waitFor(const std::function<bool()>& pred, int ms = 20'000) { return QTest::qWaitFor(pred, ms); }

// One device: its own folders, database and session.
struct Device
{
    // The database is opened in the fake platform's own folder, and the session keeps a pointer to
    // that platform.
    Device() : desk(std::make_unique<Desk>(LocalDb::open(platform.appDataFolder()), &platform)) { }
    ~Device()
    {
        // Background requests of the session end before it goes.
        const QDeadlineTimer deadline(20'000);
        // Replies arrive only through the event loop, so it is pumped here until the session is
        // idle, for 20 seconds at most. The pointer is dereferenced without a check, so a test
        // that resets the session must put another in its place before the device goes.
        while (desk->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Declared before the session, so it is destroyed after it: the session holds its address.
    FakePlatform platform;
    std::unique_ptr<Desk> desk;
};

// A loopback address where nothing listens.
QString closedAddress()
{
    // Listening without a port lets the system choose a free one. Closing the probe then leaves a
    // loopback port that refuses connections, which gives a quick "no server" failure instead of a
    // long timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

class Setup : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { applyDeskTheme(*qApp); }

    // Country addresses are static and outlive a test, so both are set again here each time. The
    // server has to be started first, because its address is read on the next line.
    void SetUp() override
    {
        server.start();
        Desk::setCountryServer(QStringLiteral("sy"), server.baseUrl());
        Desk::setCountryServer(QStringLiteral("ps"), QString());
    }

    // The order matters: the screen goes first, while the session it refers to still exists. Being
    // gone already, it is also not in the list of top-level windows, which would otherwise
    // schedule a second deletion of an object the fixture owns.
    void TearDown() override
    {
        server.clearFaults();
        screen.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        // Deferred deletions normally wait for the event loop to come round. Sending them now
        // clears leftover windows before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SetupScreen& open(const QSize& size = QSize(1200, 800))
    {
        // The new screen is built before the previous one is destroyed, and a reference returned
        // by an earlier call is dangling afterwards. Tests that loop over cases therefore take the
        // reference again in each round.
        screen = std::make_unique<SetupScreen>(*device.desk);
        screen->resize(size);
        screen->show();
        // A real window on screen is needed for simulated clicks and for the focus check. This is
        // an EXPECT because a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return *screen;
    }

    QLineEdit* email() const { return screen->findChild<Field*>(QStringLiteral("setupEmail"))->lineEdit(); }
    PasswordInput* password() const { return screen->findChild<PasswordInput*>(QStringLiteral("setupPassword")); }
    QPushButton* linkButton() const { return screen->findChild<QPushButton*>(QStringLiteral("linkButton")); }

    void fill(const QString& mail, const QString& pass)
    {
        email()->setText(mail);
        password()->setText(pass);
    }

    // The error box of the view on screen, or an empty text when none shows.
    QString shownError() const
    {
        // Each view has its own error box and all of them stay in the widget tree, so the search
        // skips those hidden by themselves or by a parent up to the screen.
        for (ErrorBox* box : screen->findChildren<ErrorBox*>()) {
            if (box->isVisibleTo(screen.get()))
                return box->message();
        }
        return {};
    }

    // The choice buttons on screen, in the order the widget tree gives them. Tests index this list
    // and expect the order in which the workspaces were added.
    QList<QAbstractButton*> choices() const
    {
        QList<QAbstractButton*> out;
        for (auto* b : screen->findChildren<QAbstractButton*>(QStringLiteral("pharmacyChoice"))) {
            if (b->isVisibleTo(screen.get()))
                out.append(b);
        }
        return out;
    }

    // Destruction runs in reverse: the screen, then the device, then the server. The device can
    // therefore still finish its background requests against a running server.
    DevServer server;
    Device device;
    std::unique_ptr<SetupScreen> screen;
};

} // namespace

TEST_F(Setup, MissingEmailOrPasswordAsksForBothWithoutAnyRequest)
{
    struct Case
    {
        const char* email;
        const char* password;
    };
    // Blank counts as missing for the e-mail: the first case has a full password and still fails.
    // The last case has a password of one space, so it is not empty and takes the keyboard path
    // below.
    const Case cases[] = { { "   ", "demo1234" }, { "owner@velmora.test", "" }, { "", "" }, { " \t ", " " } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        // The country's server is a bare listener: any request would show up as a connection.
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        Desk::setCountryServer(QStringLiteral("sy"), QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
        SetupScreen& s = open();
        fill(QString::fromUtf8(c.email), QString::fromUtf8(c.password));
        // The two ways to submit share the cases: an empty password goes through the button, any
        // other through Return in the password field. Both must reach the same check.
        if (QString::fromUtf8(c.password).isEmpty())
            QTest::mouseClick(linkButton(), Qt::LeftButton);
        else
            QTest::keyClick(password()->lineEdit(), Qt::Key_Return);

        EXPECT_EQ(s.error(), QStringLiteral("اكتب البريد الإلكتروني وكلمة المرور."));
        EXPECT_EQ(shownError(), s.error());
        EXPECT_FALSE(s.busy());
        EXPECT_TRUE(linkButton()->isEnabled());
        QCoreApplication::processEvents();
        // A wait of zero only looks for a connection that is already pending. The events processed
        // just before give a wrongly started request the chance to connect.
        EXPECT_FALSE(listener.waitForNewConnection(0));
        EXPECT_EQ(device.desk->api(), nullptr);
        EXPECT_EQ(s.view(), SetupScreen::View::Form);
    }
}

TEST_F(Setup, TwoPharmaciesOfferAChoiceAndBackKeepsTheInputs)
{
    const qint64 noor = server.addWorkspace("al-noor", "صيدلية النور");
    const qint64 amal = server.addWorkspace("al-amal", "صيدلية الأمل");
    // One account owns both workspaces. That makes linking without a chosen pharmacy ambiguous and
    // leads to the choice view.
    const qint64 chain = server.addAccount("laila@chain.test", "ليلى", "chain-pass");
    server.addMember(noor, chain, "owner");
    server.addMember(amal, chain, "owner");

    SetupScreen& s = open();
    // The spaces around the address are deliberate: linking must work in spite of them, while the
    // field must still show them unchanged after going back.
    fill(" laila@chain.test ", "chain-pass");
    QTest::mouseClick(linkButton(), Qt::LeftButton);
    EXPECT_TRUE(s.busy());
    EXPECT_FALSE(linkButton()->isEnabled());
    // The view alone is not enough to wait for, since the buttons are usable only once the screen
    // is no longer busy.
    ASSERT_TRUE(waitFor([&] { return s.view() == SetupScreen::View::Choose && !s.busy(); }));

    QList<QAbstractButton*> list = choices();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->text(), QStringLiteral("صيدلية النور"));
    EXPECT_EQ(list[1]->text(), QStringLiteral("صيدلية الأمل"));
    EXPECT_EQ(device.desk->api(), nullptr); // nothing linked yet

    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("chooseBack")), Qt::LeftButton);
    EXPECT_EQ(s.view(), SetupScreen::View::Form);
    EXPECT_EQ(email()->text(), QStringLiteral(" laila@chain.test "));
    EXPECT_EQ(password()->text(), QStringLiteral("chain-pass"));
    EXPECT_TRUE(email()->isVisibleTo(screen.get()));

    // Again, and this time the second pharmacy: it is linked by its slug and downloaded.
    QTest::keyClick(password()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return s.view() == SetupScreen::View::Choose && !s.busy(); }));
    list = choices();
    ASSERT_EQ(list.size(), 2);
    QTest::mouseClick(list[1], Qt::LeftButton);
    EXPECT_TRUE(s.busy());
    // Clicking one pharmacy also locks the other, so two links cannot be started side by side.
    EXPECT_FALSE(list[0]->isEnabled());
    ASSERT_TRUE(waitFor([&] { return device.desk->stage() == Stage::ready; }));
    EXPECT_EQ(device.desk->wsName(), QStringLiteral("صيدلية الأمل"));
    // The name could match by display alone; the workspace id in the local database proves that
    // the second pharmacy's data was stored.
    EXPECT_EQ(device.desk->db().workspaceId(), amal);
    EXPECT_EQ(device.desk->userName(), QStringLiteral("ليلى"));
}

TEST_F(Setup, DemoAccountDownloadsWithMovingProgressAndEndsReady)
{
    // The demo pharmacy with some history, sent in small pages so that the bar moves several times.
    DevServer demo(DevServerOptions { .demo = true, .big = 60 });
    demo.start();
    demo.setPageSize(30);
    Desk::setCountryServer(QStringLiteral("sy"), demo.baseUrl());
    SetupScreen& s = open();
    auto* bar = screen->findChild<QProgressBar*>(QStringLiteral("setupProgressBar"));
    auto* line = screen->findChild<QLabel*>(QStringLiteral("progressLine"));
    ASSERT_TRUE(bar && line);

    // What the user sees after every change the session announces.
    QList<int> values;
    QStringList lines;
    bool sawDownloadView = false;
    // The screen is the context object, so the connection ends with it. The handler writes to
    // local lists by reference and must not run after they are gone.
    QObject::connect(device.desk.get(), &Desk::changed, screen.get(), [&] {
        if (s.view() != SetupScreen::View::Progress)
            return;
        sawDownloadView = sawDownloadView || (bar->isVisibleTo(screen.get()) && line->isVisibleTo(screen.get()));
        // A maximum of zero is Qt's busy indicator with no measurable position, so such moments
        // give a line of text but no value.
        if (bar->maximum() > 0)
            values.append(bar->value());
        lines.append(line->text());
    });

    fill("owner@velmora.test", "demo1234");
    QTest::mouseClick(linkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return device.desk->stage() == Stage::ready; }, 60'000));

    EXPECT_TRUE(sawDownloadView);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& l : lines) {
        EXPECT_TRUE(l.startsWith(QStringLiteral("ننزّل "))) << l.toStdString();
        EXPECT_TRUE(l.endsWith(QStringLiteral("… يحدث هذا مرة واحدة فقط."))) << l.toStdString();
        // A doubled ellipsis would mean that the name of a step already ended in one before the
        // fixed ending was added.
        EXPECT_FALSE(l.contains(QStringLiteral("……"))) << l.toStdString();
    }
    // The bar only moves forward, and it does move.
    QList<int> distinct;
    // Only neighbouring repeats are dropped: 0, 0, 30, 30, 60 becomes 0, 30, 60, which just meets
    // the minimum of three. The order is checked on the full list, where equal neighbours are
    // allowed but a step back is not.
    for (int v : values) {
        if (distinct.isEmpty() || distinct.last() != v)
            distinct.append(v);
    }
    EXPECT_GE(distinct.size(), 3);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_EQ(device.desk->wsName(), QStringLiteral("صيدلية الشفاء"));
    screen.reset(); // before the server it was talking to
}

TEST_F(Setup, LinkFailuresShowTheServersMessageOnTheForm)
{
    const qint64 ws = server.addWorkspace("al-noor", "صيدلية النور");
    server.addMember(ws, server.addAccount("mona@noor.test", "منى", "owner-pass"), "owner");
    struct Case
    {
        const char* name;
        QString server;
        const char* password;
        QString message;
    };
    // The first case reaches the server and is refused, the second never gets an answer. Both use
    // the same device, so the second also relies on the first having linked nothing.
    const Case cases[] = {
        { "wrong password", server.baseUrl(), "wrong-pass", QStringLiteral("البريد أو كلمة المرور غير صحيحة.") },
        { "no server", closedAddress(), "owner-pass", Api::unreachableMessage() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk::setCountryServer(QStringLiteral("sy"), c.server);
        SetupScreen& s = open();
        fill("mona@noor.test", QString::fromUtf8(c.password));
        QTest::keyClick(password()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !s.busy(); }));
        EXPECT_EQ(s.error(), c.message);
        EXPECT_EQ(shownError(), c.message);
        EXPECT_EQ(s.view(), SetupScreen::View::Form);
        EXPECT_TRUE(linkButton()->isEnabled());
        // The inputs survive a failure, so the user can correct one of them and try again.
        EXPECT_EQ(password()->text(), QString::fromUtf8(c.password));
        EXPECT_EQ(device.desk->stage(), Stage::setup);
    }
}

// A download that fails halfway keeps the link and its view: the session tries
// again by itself, and "إعادة المحاولة" does at once, without a new device.
TEST_F(Setup, FailedDownloadStaysAndResumesWithoutANewLink)
{
    const qint64 ws = server.addWorkspace("al-noor", "صيدلية النور");
    server.addMember(ws, server.addAccount("mona@noor.test", "منى", "owner-pass"), "owner");
    SetupScreen& s = open();

    // The server fails every request once the device is linked.
    bool faulted = false;
    // The session has an api object only once it is linked, so its first appearance marks the
    // moment between link and download. Setting the fault earlier would fail the link and leave
    // the form on screen. The flag makes this happen once.
    auto c = QObject::connect(device.desk.get(), &Desk::changed, [&] {
        if (!faulted && device.desk->api()) {
            faulted = true;
            server.setFault(DevServer::Fault::ServerError, 503);
        }
    });
    fill("mona@noor.test", "owner-pass");
    QTest::mouseClick(linkButton(), Qt::LeftButton);
    // Waiting for the fault as well rules out an idle moment before the link. The handler is then
    // disconnected because it refers to locals of this test.
    ASSERT_TRUE(waitFor([&] { return faulted && !s.busy(); }));
    QObject::disconnect(c);

    const QString busyServer = QStringLiteral("الخادم مشغول حالياً. سنعيد المحاولة تلقائياً.");
    EXPECT_EQ(s.view(), SetupScreen::View::Progress);
    EXPECT_EQ(shownError(), busyServer);
    // The automatic attempt is already scheduled while the button is offered, so both ways out of
    // the failure exist at the same time.
    EXPECT_TRUE(device.desk->firstSyncRetryArmed());
    EXPECT_EQ(device.desk->stage(), Stage::setup);
    // Kept for the comparison at the end: a second link would register another device and change
    // this id.
    const QString linkedDevice = device.desk->deviceId();
    auto* retry = screen->findChild<QPushButton*>(QStringLiteral("retryDownload"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(screen.get()));
    EXPECT_TRUE(retry->hasFocus()); // the keyboard reaches it at once

    server.clearFaults();
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return device.desk->stage() == Stage::ready; }));
    EXPECT_EQ(device.desk->deviceId(), linkedDevice);
}

// Closing the program during the first download: the next start shows the same
// download, which goes on by itself and ends at the lock screen.
TEST_F(Setup, ARestartDuringTheDownloadShowsTheDownloadAgain)
{
    const qint64 ws = server.addWorkspace("al-noor", "صيدلية النور");
    server.addMember(ws, server.addAccount("mona@noor.test", "منى", "owner-pass"), "owner");
    ASSERT_FALSE(QCoro::waitFor(device.desk->link("mona@noor.test", server.baseUrl(), "owner-pass")).has_value());
    // The fault is limited to a single use. Nothing clears it later in this test, so the download
    // after the restart can succeed only if it has worn off by itself.
    server.setFault(DevServer::Fault::ServerError, 503, 1);
    // The failed attempt throws, and the exception is swallowed here because only the pending
    // state matters. The lambda is kept in a variable because a coroutine lambda reads its
    // captures from the closure object, which must live until the coroutine ends.
    auto attempt = [&]() -> QCoro::Task<void> {
        try {
            co_await device.desk->firstSync();
        } catch (...) {
        }
    };
    QCoro::waitFor(attempt());
    ASSERT_TRUE(device.desk->firstSyncPending());
    // The old session is destroyed first. Assigning directly would boot the new one while the old
    // still had the same folder and database open.
    device.desk.reset();
    device.desk = Desk::boot(device.platform);
    ASSERT_EQ(device.desk->stage(), Stage::setup);

    SetupScreen& s = open();
    // No click or input came before this: the view follows from the pending download that the
    // session found at boot.
    EXPECT_EQ(s.view(), SetupScreen::View::Progress);
    ASSERT_TRUE(waitFor([&] { return device.desk->stage() == Stage::locked; }));
    EXPECT_EQ(device.desk->lastEmail(), "mona@noor.test");
}

TEST_F(Setup, CountryCardsChooseTheServerOfTheSalesButton)
{
    // The address serves only as a recognisable text for the comparison below; the test never
    // presses the sales button.
    Desk::setCountryServer(QStringLiteral("ps"), QStringLiteral("http://127.0.0.2:9"));
    SetupScreen& s = open();
    auto* sales = screen->findChild<SalesWhatsApp*>();
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(s.country(), QStringLiteral("sy"));
    EXPECT_EQ(sales->server(), server.baseUrl());

    auto* ps = screen->findChild<QAbstractButton*>(QStringLiteral("country_ps"));
    auto* sy = screen->findChild<QAbstractButton*>(QStringLiteral("country_sy"));
    ASSERT_TRUE(ps && sy);
    EXPECT_EQ(ps->text(), QStringLiteral("فلسطين"));
    QTest::mouseClick(ps, Qt::LeftButton);
    EXPECT_EQ(s.country(), QStringLiteral("ps"));
    EXPECT_TRUE(ps->isChecked());
    EXPECT_FALSE(sy->isChecked());
    EXPECT_EQ(sales->server(), QStringLiteral("http://127.0.0.2:9"));

    // The eye shows and hides the password.
    PasswordInput* pw = password();
    EXPECT_EQ(pw->lineEdit()->echoMode(), QLineEdit::Password);
    pw->eye()->trigger();
    EXPECT_EQ(pw->lineEdit()->echoMode(), QLineEdit::Normal);
    pw->eye()->trigger();
    EXPECT_EQ(pw->lineEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(Setup, CountryWithoutServerSaysSoInsteadOfCallingNowhere)
{
    SetupScreen& s = open();
    // SetUp left this country with an empty address. The error must appear within the click, so
    // the checks follow without any wait.
    s.selectCountry(QStringLiteral("ps")); // this build has no server for it
    fill("mona@noor.test", "owner-pass");
    QTest::mouseClick(linkButton(), Qt::LeftButton);
    EXPECT_FALSE(s.busy());
    EXPECT_TRUE(s.error().contains(QStringLiteral("لا يوجد خادم لهذا البلد")));
}

// ---- Sales contact --------------------------------------------------------------

namespace {

// The last path segment: for "/963944000111" the slash is at 0 and the text from 1 on is returned.
// Without a slash the search gives -1, and the whole path comes back.
QString numberOf(const QString& url)
{
    const QString path = QUrl(url).path();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString textOf(const QString& url)
{
    // Full decoding turns percent codes back into characters, so the result compares directly with
    // the Arabic text, including its trailing space.
    return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
}

} // namespace

TEST(SalesContact, ButtonOpensTheChatThroughThePlatform)
{
    applyDeskTheme(*qApp);
    // The number is given with a plus sign and spaces, while the link must carry digits only:
    // "+963 944 000 111" becomes 963944000111.
    DevServer dev(DevServerOptions { .whatsapp = QStringLiteral("+963 944 000 111") });
    dev.start();
    Device device;
    SalesWhatsApp block(*device.desk, dev.baseUrl());
    block.resize(380, 100);
    block.show();
    QSignalSpy opened(&block, &SalesWhatsApp::opened);
    QTest::mouseClick(block.button(), Qt::LeftButton);
    EXPECT_TRUE(block.busy());
    EXPECT_FALSE(block.button()->isEnabled());
    QTest::mouseClick(block.button(), Qt::LeftButton); // ignored while looking the number up
    ASSERT_TRUE(waitFor([&] { return !device.platform.openedUrls.isEmpty(); }));
    // The address is recorded before the block has finished its work. One more turn of the event
    // loop lets it enable the button and emit its signal, and would also reveal a second opening.
    QTest::qWait(0);
    ASSERT_EQ(device.platform.openedUrls.size(), 1);
    EXPECT_EQ(numberOf(device.platform.openedUrls.first()), QStringLiteral("963944000111"));
    EXPECT_EQ(textOf(device.platform.openedUrls.first()), QStringLiteral("مرحباً، أريد الاشتراك في فيلمورا للصيدليات. "));
    EXPECT_TRUE(block.button()->isEnabled());
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(Setup, InputsAndButtonsGetTheirFullHeightInEveryView)
{
    // A wrapped line above the inputs once made the frame measure the form too short.
    const qint64 noor = server.addWorkspace("al-noor", "صيدلية النور");
    const qint64 amal = server.addWorkspace("al-amal", "صيدلية الأمل");
    const qint64 chain = server.addAccount("laila@chain.test", "ليلى", "chain-pass");
    server.addMember(noor, chain, "owner");
    server.addMember(amal, chain, "owner");
    // A wide and a narrow window, as the text wraps differently in each. No pharmacy is picked in
    // the first round, so the device stays unlinked and the second starts at the form again.
    for (const QSize size : { QSize(1366, 820), QSize(640, 820) }) {
        SCOPED_TRACE(size.width());
        SetupScreen& s = open(size);
        // Every control of the form lies wholly inside its parent: nothing is cut off.
        const auto check = [&] {
            // Layout changes are applied through posted events, so sizes are read only after the
            // loop has turned.
            QTest::qWait(0);
            auto* form = screen->findChild<FormColumn*>();
            ASSERT_NE(form, nullptr);
            for (QWidget* w : form->findChildren<QWidget*>()) {
                // Widgets of the hidden views have no meaningful size, and the parts inside a line
                // edit are placed by the line edit itself.
                if (!w->isVisibleTo(screen.get()) || qobject_cast<QLineEdit*>(w->parentWidget()))
                    continue;
                // Geometry is in the parent's coordinates, so it compares directly with the
                // parent's rectangle. A control 36 high at y 10 in a parent 40 high would reach 46
                // and fail.
                EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                    << w->metaObject()->className() << " " << w->objectName().toStdString() << " height "
                    << w->height() << " in " << w->parentWidget()->height();
            }
        };
        check();
        fill("laila@chain.test", "chain-pass");
        QTest::mouseClick(linkButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return s.view() == SetupScreen::View::Choose && !s.busy(); }));
        check();
    }
}
