// The sidebar's sync card and user row: what each sync state reads, syncing on a
// click or a key, the avatar's initial and locking from the row inside the shell.
#include "desk/core/api/api.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/ui/app/desk_app.h"
#include "desk/ui/screens/settings/side_bar_footer.h"
#include "desk/ui/screens/settings/sync_card.h"
#include "desk/ui/screens/settings/user_row.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/shell/side_bar.h"
#include "desk/ui/theme/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace desk;
using desk::testing::SignedInDesk;

namespace {

bool waitFor(const std::function<bool()>& pred, int ms = 20'000) { return QTest::qWaitFor(pred, ms); }

// A loopback address where nothing listens: every request is refused at once.
QString refusingServer()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void settle(Desk& desk)
{
    const QDeadlineTimer deadline(20'000);
    while (desk.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

TEST(SyncCardView, EachStateReadsItsStatusColourAndDetail)
{
    const QDateTime at(QDate(2026, 3, 14), QTime(9, 41, 30));
    struct Case
    {
        SyncState state;
        qint64 pending;
        QDateTime lastSync;
        QColor dot;
        QString status;
        QString detail;
    };
    const Case cases[] = {
        { SyncState::idle, 0, {}, QColor("#0F9D7A"), QStringLiteral("متزامن"), QStringLiteral("لم تتم مزامنة بعد") },
        { SyncState::idle, 0, at, QColor("#0F9D7A"), QStringLiteral("متزامن"), QStringLiteral("آخر مزامنة 09:41") },
        { SyncState::syncing, 3, at, QColor("#1E54E6"), QStringLiteral("جارٍ المزامنة…"), QStringLiteral("3 تغييرات بانتظار الإرسال") },
        { SyncState::syncing, 0, {}, QColor("#1E54E6"), QStringLiteral("جارٍ المزامنة…"), QStringLiteral("لم تتم مزامنة بعد") },
        { SyncState::offline, 12, {}, QColor("#D9A400"), QStringLiteral("يعمل بدون إنترنت"), QStringLiteral("12 تغييراً بانتظار الإرسال") },
        { SyncState::offline, 0, at, QColor("#D9A400"), QStringLiteral("يعمل بدون إنترنت"), QStringLiteral("آخر مزامنة 09:41") },
        { SyncState::error, 1, at, QColor("#E03E3E"), QStringLiteral("تعذّرت المزامنة"), QStringLiteral("تغيير واحد بانتظار الإرسال") },
        { SyncState::error, 0, {}, QColor("#E03E3E"), QStringLiteral("تعذّرت المزامنة"), QStringLiteral("لم تتم مزامنة بعد") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString() + " / " + c.detail.toStdString());
        const SyncCard::View v = SyncCard::viewOf(c.state, {}, c.pending, c.lastSync);
        EXPECT_EQ(v.dot, c.dot);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.detail, c.detail);
    }
}

TEST(SyncCardView, HintIsTheSyncErrorOrTheInvitation)
{
    EXPECT_EQ(SyncCard::viewOf(SyncState::idle, {}, 0, {}).hint, QStringLiteral("اضغط للمزامنة الآن"));
    const QString error = QStringLiteral("تعذّرت المزامنة: الخادم لا يستجيب.");
    EXPECT_EQ(SyncCard::viewOf(SyncState::error, error, 0, {}).hint, error);
}

TEST(SyncCard, ClickAndKeysSyncAndTheCardFollowsTheSession)
{
    applyDeskTheme(*qApp);
    const PinnedClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 41)));
    struct Case
    {
        const char* name;
        std::function<void(SyncCard&)> press;
    };
    const Case cases[] = {
        { "click", [](SyncCard& card) { QTest::mouseClick(&card, Qt::LeftButton); } },
        { "Enter", [](SyncCard& card) { QTest::keyClick(&card, Qt::Key_Return); } },
        { "Space", [](SyncCard& card) { QTest::keyClick(&card, Qt::Key_Space); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedInDesk session;
        session->setApi(std::make_unique<Api>(refusingServer(), QStringLiteral("token"), product().version, product().shortName));
        SyncCard card(session.desk());
        card.resize(240, 46);
        card.show();
        ASSERT_EQ(card.objectName(), QStringLiteral("_SyncCard"));
        EXPECT_EQ(card.status(), QStringLiteral("متزامن"));
        EXPECT_EQ(card.detail(), QStringLiteral("لم تتم مزامنة بعد"));
        EXPECT_EQ(card.toolTip(), QStringLiteral("اضغط للمزامنة الآن"));

        card.setFocus();
        c.press(card);
        // The cycle starts at once and the card says so before the answer arrives.
        EXPECT_TRUE(session->syncRunning());
        EXPECT_EQ(card.status(), QStringLiteral("جارٍ المزامنة…"));

        ASSERT_TRUE(waitFor([&] { return !session->busy(); }));
        EXPECT_EQ(session->syncState(), SyncState::offline);
        EXPECT_EQ(card.status(), QStringLiteral("يعمل بدون إنترنت"));
        EXPECT_EQ(card.dotColor(), QColor("#D9A400"));
        EXPECT_EQ(card.detail(), QStringLiteral("آخر مزامنة 09:41"));
        ASSERT_FALSE(session->syncError().isEmpty());
        EXPECT_EQ(card.toolTip(), session->syncError());
        settle(session.desk());
    }
}

TEST(UserRow, AvatarIsTheFirstWholeCharacter)
{
    struct Case
    {
        QString name;
        QString avatar;
    };
    const Case cases[] = {
        { QStringLiteral("منى"), QStringLiteral("م") },
        { QString(), QStringLiteral("؟") },
        { QStringLiteral("   "), QStringLiteral("؟") },
        { QStringLiteral(" سَلمى"), QStringLiteral("سَ") },        // the fatha stays with its letter
        { QStringLiteral("شّادي"), QStringLiteral("شّ") },          // shadda
        { QStringLiteral("e\u0301lise"), QStringLiteral("e\u0301") }, // decomposed é
        { QString::fromUcs4(U"\U0001D400bc"), QString::fromUcs4(U"\U0001D400") }, // a surrogate pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(UserRow::avatarFor(c.name), c.avatar);
    }
}

TEST(UserRow, ShowsTheUserAndFollowsAChange)
{
    applyDeskTheme(*qApp);
    SignedInDesk session(QStringLiteral("manager"));
    UserRow row(session.desk());
    EXPECT_EQ(row.objectName(), QStringLiteral("_UserRow"));
    EXPECT_EQ(row.nameText(), QStringLiteral("أحمد"));
    EXPECT_EQ(row.avatarText(), QStringLiteral("أ"));
    EXPECT_EQ(row.roleText(), session->roleLabel());
    EXPECT_EQ(row.lockButton()->toolTip(), QStringLiteral("قفل البرنامج (تبديل المستخدم)"));

    session->setUser({ { "id", SignedInDesk::kUserId }, { "name", QStringLiteral("سَلمى") } });
    emit session->changed();
    EXPECT_EQ(row.nameText(), QStringLiteral("سَلمى"));
    EXPECT_EQ(row.avatarText(), QStringLiteral("سَ"));
}

TEST(SideBarFooter, LockButtonInTheShellLocksTheSession)
{
    applyDeskTheme(*qApp);
    SignedInDesk session;
    const auto nav = [](Desk&) {
        return QList<NavItem> { { .label = QStringLiteral("الرئيسية"), .page = [](DeskShell&) { return new QWidget; } } };
    };
    DeskApp app(session.desk(), nav, {}, [](Desk&) { return new QWidget; },
        [](Desk& d, QWidget* parent) { return sideBarFooter(d, parent); });
    app.resize(1100, 700);
    app.show();
    DeskShell* shell = app.shell();
    ASSERT_NE(shell, nullptr);
    // Both parts sit in the shell's sidebar, under the bell.
    EXPECT_NE(shell->sideBar()->findChild<SyncCard*>(QStringLiteral("_SyncCard")), nullptr);
    auto* row = shell->sideBar()->findChild<UserRow*>(QStringLiteral("_UserRow"));
    ASSERT_NE(row, nullptr);

    QTest::mouseClick(row->lockButton(), Qt::LeftButton);
    EXPECT_EQ(session->stage(), Stage::locked);
    EXPECT_FALSE(session->signedIn());
    EXPECT_EQ(app.identity(), QStringLiteral("lock"));

    // The footer is the root's input: another root without it shows none.
    session->setUser(SignedInDesk::member(SignedInDesk::kUserId, QStringLiteral("أحمد"), "owner"));
    session->setStage(Stage::ready);
    DeskApp plain(session.desk(), nav, {}, [](Desk&) { return new QWidget; });
    ASSERT_NE(plain.shell(), nullptr);
    EXPECT_EQ(plain.shell()->sideBar()->footer(), nullptr);
    EXPECT_EQ(plain.shell()->sideBar()->findChild<UserRow*>(), nullptr);
}
