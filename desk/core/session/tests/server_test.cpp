// The session against the development server on loopback: linking, sign-in,
// the sync cycle, revoked links, updates and notices.
#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "devserver/dev_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace desk;
using desk::testing::FakePlatform;

namespace {

using desk::testing::wait;

// Lets background requests of the session (re-check, update check, cycles) end.
void settle(Desk& desk)
{
    const QDeadlineTimer deadline(30'000);
    while (desk.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString errorOf(QCoro::Task<void>&& task)
{
    try {
        wait(std::move(task));
    } catch (const ApiError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// One device: its own folders, database and session.
struct Device
{
    Device() : desk(Desk::boot(platform)) { }
    ~Device()
    {
        settle(*desk);
        desk.reset();
    }
    Desk* operator->() { return desk.get(); }
    LocalDb& db() { return desk->db(); }

    FakePlatform platform;
    std::unique_ptr<Desk> desk;
};

class DeskServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.start();
        ws = server.addWorkspace("al-noor", "صيدلية النور", "SYP",
                                 QJsonObject { { "second_currency", "USD" }, { "rate", 14500 } });
        owner = server.addAccount("mona@noor.test", "منى", "owner-pass");
        server.addMember(ws, owner, "owner");
        assistant = server.addAccount("sara@noor.test", "سارة", "sara-pass");
        server.addMember(ws, assistant, "assistant", { "discount" });
    }
    // Every request answered 503: the client reports it as a retryable, offline failure.
    void goOffline() { server.setFault(DevServer::Fault::ServerError, 503, -1); }

    void linkAndPull(Device& d, const QString& email = "mona@noor.test", const QString& password = "owner-pass")
    {
        ASSERT_FALSE(wait(d->link(email, server.baseUrl(), password)).has_value());
        wait(d->firstSync());
        settle(*d.desk);
    }

    void syncAll(Device& d)
    {
        wait(d->syncNow());
        settle(*d.desk);
    }

    DevServer server;
    qint64 ws = 0;
    qint64 owner = 0;
    qint64 assistant = 0;
};

// Makes one kind of statement of the store fail, as a full disk or a broken
// file would, until dropped.
struct StoreFault
{
    StoreFault(LocalDb& db, const QString& when)
        : m_db(db)
    {
        m_db.exec(QStringLiteral("CREATE TRIGGER store_fault %1 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END").arg(when));
    }
    ~StoreFault() { m_db.exec(QStringLiteral("DROP TRIGGER IF EXISTS store_fault")); }
    LocalDb& m_db;
};

const char* const kLastSyncFails = "BEFORE INSERT ON kv WHEN NEW.k = 'last_sync'";
const char* const kClearingFails = "BEFORE UPDATE OF _dirty ON ph_customers WHEN NEW._dirty = 0";
const char* const kApplyingFails = "BEFORE INSERT ON ph_suppliers";

} // namespace

TEST_F(DeskServer, LinkKeepsTheTokenOutOfTheDatabase)
{
    Device a;
    a.db().insert("ph_customers", { { "name", "من ربط سابق" } }); // unsent data of an earlier link
    ASSERT_FALSE(wait(a->link(" Mona@Noor.test ", server.baseUrl(), "owner-pass")).has_value());

    EXPECT_EQ(a->stage(), Stage::setup); // the first pull makes it ready
    EXPECT_EQ(a->userName(), "منى");
    EXPECT_EQ(a->wsName(), "صيدلية النور");
    EXPECT_EQ(a.db().workspaceId(), ws);
    EXPECT_GT(a->deviceNo(), 0);
    const QVariantMap link = *a.db().getJson("link");
    EXPECT_EQ(link.value("server").toString(), server.baseUrl());
    EXPECT_FALSE(link.contains("token"));
    EXPECT_FALSE(a.platform.secrets.value(Desk::kTokenKey).isEmpty());
    EXPECT_EQ(a->api()->token(), a.platform.secrets.value(Desk::kTokenKey));
    EXPECT_TRUE(a.db().getJson("pw:mona@noor.test"));
    // The earlier link's rows are gone, but a copy was kept first.
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_customers"), 0);
    const QStringList copies = QDir(a->backupFolder()).entryList({ "*-before-link.db" }, QDir::Files);
    EXPECT_EQ(copies.size(), 1);
}

TEST_F(DeskServer, LinkAsksWhichPharmacyWhenTheAccountHasTwo)
{
    const qint64 second = server.addWorkspace("al-amal", "صيدلية الأمل");
    server.addMember(second, owner, "owner");
    Device a;
    const auto choice = wait(a->link("mona@noor.test", server.baseUrl(), "owner-pass"));
    ASSERT_TRUE(choice.has_value());
    ASSERT_EQ(choice->size(), 2);
    QStringList slugs;
    for (const QVariant& p : *choice)
        slugs << p.toMap().value("slug").toString();
    EXPECT_TRUE(slugs.contains("al-amal"));
    EXPECT_FALSE(a->api());

    EXPECT_FALSE(wait(a->link("mona@noor.test", server.baseUrl(), "owner-pass", "al-amal")).has_value());
    EXPECT_EQ(a->wsName(), "صيدلية الأمل");
}

TEST_F(DeskServer, WrongPasswordOnLinkIsTheServersMessage)
{
    Device a;
    try {
        wait(a->link("mona@noor.test", server.baseUrl(), "wrong"));
        FAIL() << "linked with a wrong password";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 422);
    }
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_FALSE(a.db().getJson("link"));
}

TEST_F(DeskServer, FirstSyncShowsProgressAndEndsReady)
{
    {
        Device source;
        linkAndPull(source);
        source.db().tx([&](Tx& tx) {
            for (int k = 0; k < 30; ++k) {
                tx.insert("ph_customers", { { "name", QStringLiteral("زبون %1").arg(k) } });
                tx.insert("ph_suppliers", { { "name", QStringLiteral("مورد %1").arg(k) } });
            }
        });
        syncAll(source);
        ASSERT_EQ(server.rowCount(ws, "ph_customers"), 30);
    }
    server.setPageSize(10);

    Device b;
    ASSERT_FALSE(wait(b->link("sara@noor.test", server.baseUrl(), "sara-pass")).has_value());
    QList<double> progress;
    QStringList labels;
    QObject::connect(b.desk.get(), &Desk::changed, [&] {
        if (b->progress()) {
            progress << *b->progress();
            labels << b->progressLabel();
        }
    });
    // What derives from the rows is made once, over all of them, when the download ends.
    QList<PulledRows> pulled;
    qint64 customersThen = -1;
    b->setPulledRowsJob("test", [&](Tx& tx, const PulledRows& rows) {
        pulled << rows;
        customersThen = qint64(tx.scalar("SELECT COUNT(*) FROM ph_customers"));
    });
    wait(b->firstSync());
    ASSERT_EQ(pulled.size(), 1);
    EXPECT_TRUE(pulled.first().all);
    EXPECT_EQ(customersThen, 30);

    ASSERT_GE(progress.size(), 4);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(labels.first(), "تجهيز البيانات…");
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_EQ(labels.last(), "آخر البيانات");
    for (qsizetype k = 1; k < progress.size(); ++k)
        EXPECT_GE(progress[k], progress[k - 1]);
    EXPECT_FALSE(b->progress().has_value());
    EXPECT_EQ(b->stage(), Stage::ready);
    EXPECT_TRUE(b->loopRunning());
    EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_customers"), 30);
    EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_suppliers"), 30);
    EXPECT_EQ(b->secondCurrency(), "USD");
    EXPECT_EQ(b->members().size(), 2);
    EXPECT_FALSE(b.db().get("cursor").isNull());

    // Later pulls run it after each table's page, with the ids it wrote.
    b->_stopLoop();
    settle(*b.desk);
    pulled.clear();
    Device source;
    linkAndPull(source);
    source.db().insert("ph_customers", { { "id", "late" }, { "name", "زبون جديد" } });
    syncAll(source);
    syncAll(b);
    ASSERT_FALSE(pulled.isEmpty());
    QStringList ids;
    for (const PulledRows& rows : pulled) {
        EXPECT_FALSE(rows.all);
        ids += rows.ids.value("ph_customers");
    }
    EXPECT_TRUE(ids.contains("late")) << ids.join(',').toStdString();
}

TEST_F(DeskServer, SignInOnlineThenOffline)
{
    Device a;
    linkAndPull(a);
    a->lock();

    // First sign-in of the assistant needs the server.
    wait(a->signIn("sara@noor.test", "sara-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
    EXPECT_EQ(a->userRole(), "assistant");
    EXPECT_EQ(a->lastEmail(), "sara@noor.test");
    EXPECT_TRUE(a.db().getJson("pw:sara@noor.test"));
    settle(*a.desk);
    a->lock();

    goOffline();
    wait(a->signIn("  SARA@noor.test ", "sara-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
    settle(*a.desk);
    a->lock();

    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "wrong")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->failedSignIns(), 1);
    EXPECT_EQ(errorOf(a->signIn("new@noor.test", "whatever")),
              "هذا الحساب لم يدخل على هذا الجهاز من قبل، ويلزم الإنترنت لأول دخول.");
    EXPECT_EQ(a->failedSignIns(), 1); // an unknown e-mail offline is not counted
    EXPECT_EQ(a->stage(), Stage::locked);
}

TEST_F(DeskServer, ThrottleAfterFourFreeFailures)
{
    Device a;
    linkAndPull(a);
    a->lock();
    goOffline();
    PinnedClock clock(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));

    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "wrong")), "كلمة المرور غير صحيحة.") << k;
    EXPECT_FALSE(a->signInBlockedUntil() > Clock::now());

    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "wrong")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->signInBlockedUntil(), Clock::now().addSecs(30));
    Clock::advance(9'500); // 20.5 seconds remain
    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "owner-pass")), "محاولات كثيرة. انتظر 21 ثانية.");

    Clock::advance(20'500);
    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "wrong")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->signInBlockedUntil(), Clock::now().addSecs(60));
    Clock::advance(60'000);
    wait(a->signIn("mona@noor.test", "owner-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
    EXPECT_EQ(a->failedSignIns(), 0);
}

TEST_F(DeskServer, ServerAnswersToSignIn)
{
    Device a;
    linkAndPull(a);
    a->lock();
    const qint64 stranger = server.addAccount("omar@other.test", "عمر", "omar-pass");
    (void)stranger;
    EXPECT_EQ(errorOf(a->signIn("omar@other.test", "omar-pass")),
              "هذا الحساب لا يتبع صيدلية النور. هذا الجهاز مربوط بها، ولتشغيله لحساب آخر اضغط «ربط الجهاز بحساب آخر».");
    EXPECT_EQ(a->failedSignIns(), 0);
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "wrong")), "البريد أو كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->failedSignIns(), 1);
}

TEST_F(DeskServer, ChangedPasswordLocksTheUserOutThroughTheRecheck)
{
    Device a;
    linkAndPull(a);
    a->lock();
    server.addAccount("mona@noor.test", "منى", "new-pass");

    wait(a->signIn("mona@noor.test", "owner-pass")); // the remembered hash lets her in at once
    EXPECT_EQ(a->stage(), Stage::ready);
    settle(*a.desk);
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_EQ(a->takeLockMessage(), "تغيّرت كلمة المرور على الموقع. ادخل بكلمة المرور الجديدة.");
    EXPECT_FALSE(a.db().getJson("pw:mona@noor.test"));

    wait(a->signIn("mona@noor.test", "new-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
}

TEST_F(DeskServer, DeactivationLocksThroughThePull)
{
    Device a;
    linkAndPull(a);
    a->lock();
    wait(a->signIn("sara@noor.test", "sara-pass"));
    settle(*a.desk);
    server.setMemberActive(ws, assistant, false);
    syncAll(a);
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_EQ(a->takeLockMessage(), "أُوقف دخولك إلى صيدلية النور. راجع الصيدلي المسؤول.");
    EXPECT_FALSE(a.db().getJson("pw:sara@noor.test"));
}

TEST_F(DeskServer, RevokedLinkReturnsToSetupAndKeepsTheData)
{
    Device a;
    linkAndPull(a);
    Api other(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy");
    wait(other.post("unpair", {}));
    a.db().insert("ph_customers", { { "name", "لم يُرسل" } });

    syncAll(a);
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(a->syncState(), SyncState::error);
    EXPECT_EQ(a->syncError(), "انتهى ربط هذا الجهاز من الموقع. اربطه من جديد.");
    EXPECT_FALSE(a.db().getJson("link"));
    EXPECT_FALSE(a.platform.secrets.contains(Desk::kTokenKey));
    EXPECT_FALSE(a->loopRunning());
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_customers"), 1);

    // Linking again erases what was never sent.
    linkAndPull(a);
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_customers WHERE _dirty > 0"), 0);
}

TEST_F(DeskServer, RevokedLinkDuringSignIn)
{
    Device a;
    linkAndPull(a);
    a->lock();
    Api other(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy");
    wait(other.post("unpair", {}));
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "sara-pass")), "انتهى ربط هذا الجهاز. سجّل الدخول من جديد.");
    EXPECT_EQ(a->stage(), Stage::setup);
}

TEST_F(DeskServer, UnlinkWithoutNetworkStillWipes)
{
    Device a;
    linkAndPull(a);
    goOffline();
    a.db().insert("ph_customers", { { "name", "زبون" } });
    wait(a->unlink());
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(a->api(), nullptr);
    EXPECT_TRUE(a->user().isEmpty());
    EXPECT_TRUE(a->workspace().isEmpty());
    EXPECT_EQ(a.db().pending(), 0);
    EXPECT_FALSE(a.db().getJson("link"));
    EXPECT_FALSE(a.platform.secrets.contains(Desk::kTokenKey));
}

TEST_F(DeskServer, RelinkFromLockRefusesWhileChangesAreUnsent)
{
    Device a;
    linkAndPull(a);
    a->lock();
    goOffline();
    a.db().tx([](Tx& tx) {
        for (int k = 0; k < 3; ++k)
            tx.insert("ph_customers", { { "name", "زبون" } });
    });
    EXPECT_EQ(wait(a->relinkFromLock()),
              std::optional<QString>("على هذا الجهاز 3 تغييرات لم تُرسل بعد. ادخل بحساب صيدلية النور وزامن أولاً (يلزم الإنترنت)."));
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_TRUE(a.db().getJson("link"));

    server.clearFaults();
    EXPECT_FALSE(wait(a->relinkFromLock()).has_value());
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 3);
}

TEST_F(DeskServer, PushSendsFourHundredRowsAPass)
{
    Device a;
    linkAndPull(a);
    a.db().tx([](Tx& tx) {
        for (int k = 0; k < 401; ++k)
            tx.insert("ph_customers", { { "name", QStringLiteral("زبون %1").arg(k) } });
    });
    syncAll(a);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 401);
    EXPECT_EQ(a.db().pending(), 0);
    EXPECT_EQ(a->pending(), 0);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_TRUE(a->lastSync().isValid());
    EXPECT_FALSE(a.db().get("last_sync").isNull());
}

TEST_F(DeskServer, RowWrittenWhileItsPushIsUnderWayStaysDirty)
{
    Device a;
    linkAndPull(a);
    PinnedClock clock(QDateTime::currentDateTime()); // both writes carry the same stamp
    const QString id = a.db().insert("ph_customers", { { "name", "قبل" } });
    server.setFault(DevServer::Fault::Delay, 300, 1);
    auto cycle = a->syncNow();
    a.db().update("ph_customers", id, { { "name", "بعد" } });
    wait(std::move(cycle));
    EXPECT_EQ(a.db().find("ph_customers", id)->value("_dirty").toLongLong(), 1);
    server.clearFaults();
    syncAll(a);
    EXPECT_EQ(server.storedRow(ws, "ph_customers", id).value("name").toString(), "بعد");
    EXPECT_EQ(a.db().pending(), 0);
}

TEST_F(DeskServer, SyncNowDuringACycleJoinsIt)
{
    Device a;
    linkAndPull(a);
    server.setFault(DevServer::Fault::Delay, 200, 1);
    auto first = a->syncNow();
    EXPECT_TRUE(a->syncRunning());
    auto second = a->syncNow();
    auto third = a->syncNow();
    wait(std::move(third));
    EXPECT_FALSE(a->syncRunning()); // the joiners woke with the end of the one cycle
    wait(std::move(first));
    wait(std::move(second));
}

TEST_F(DeskServer, WorkspaceEditsTravelWithTheNextPush)
{
    Device a;
    linkAndPull(a);
    a->changeWorkspace({ { "phone", "011 222" } });
    a->changeWorkspace({ { "city", "حمص" } });
    EXPECT_TRUE(a->debouncePending());
    syncAll(a);
    EXPECT_FALSE(a.db().getJson("workspace_changes"));
    Device b;
    linkAndPull(b);
    EXPECT_EQ(b->workspace().value("phone").toString(), "011 222");
    EXPECT_EQ(b->workspace().value("city").toString(), "حمص");
}

TEST_F(DeskServer, RefusedRowsAreLoggedAndCleared)
{
    Device a;
    linkAndPull(a);
    a->lock();
    wait(a->signIn("sara@noor.test", "sara-pass"));
    settle(*a.desk);
    const QString id = a.db().insert("ph_expenses", { { "amount", 500 }, { "user_id", assistant } });
    syncAll(a);
    ASSERT_FALSE(a->syncLog().isEmpty());
    const QVariantMap entry = a->syncLog().first().toMap();
    EXPECT_EQ(entry.value("type").toString(), "rejected");
    EXPECT_EQ(entry.value("text").toString(), "لم يُقبل سجل من المصاريف: ليس من صلاحيات هذا المستخدم");
    EXPECT_EQ(entry.value("table").toString(), "ph_expenses");
    EXPECT_EQ(entry.value("id").toString(), id);
    EXPECT_EQ(a.db().pending(), 0);
    EXPECT_EQ(server.rowCount(ws, "ph_expenses"), 0);
}

TEST_F(DeskServer, ServerBusyIsOfflineAndNotLogged)
{
    Device a;
    linkAndPull(a);
    a.db().insert("ph_customers", { { "name", "زبون" } });

    server.setFault(DevServer::Fault::ServerError, 503, 1);
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::offline);
    EXPECT_EQ(a->syncError(), "الخادم مشغول حالياً. سنعيد المحاولة تلقائياً.");
    EXPECT_TRUE(a->syncLog().isEmpty());
    EXPECT_EQ(a->pending(), 1);

    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_TRUE(a->syncError().isEmpty());
    EXPECT_EQ(a->pending(), 0);
}

TEST_F(DeskServer, PulledRowsAreNoLocalChangeAndJobsRunAfterSuccess)
{
    Device a;
    Device b;
    linkAndPull(a);
    linkAndPull(b);
    QStringList ran;
    b->addAfterSync([&] { ran << "first"; throw std::runtime_error("a failing job"); });
    b->addAfterSync([&] { ran << "second"; });
    int announced = 0;
    QObject::connect(&b.db(), &LocalDb::changed, [&] { ++announced; });

    a.db().insert("ph_customers", { { "name", "من الجهاز أ" } });
    syncAll(a);
    syncAll(b);
    EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_customers"), 1);
    EXPECT_EQ(announced, 1); // one announcement for the whole pull
    EXPECT_FALSE(b->debouncePending());
    EXPECT_EQ(ran, (QStringList { "first", "second" }));

    goOffline();
    syncAll(b);
    EXPECT_EQ(ran.size(), 2); // not after a failed cycle
}

TEST_F(DeskServer, AnAnswerThatIsNoJsonNeverClearsRows)
{
    Device a;
    linkAndPull(a);
    const QString id = a.db().insert("ph_customers", { { "name", "زبون" } });
    server.setFault(DevServer::Fault::NotJson, 0, 1); // a gateway page with status 200
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::offline);
    EXPECT_EQ(a.db().find("ph_customers", id)->value("_dirty").toLongLong(), 1);
    syncAll(a);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 1);
    EXPECT_EQ(a.db().pending(), 0);
}

TEST_F(DeskServer, APullPageThatIsNoJsonKeepsTheCursor)
{
    Device a;
    Device b;
    linkAndPull(a);
    linkAndPull(b);
    b.db().tx([](Tx& tx) {
        for (int k = 0; k < 10; ++k)
            tx.insert("ph_suppliers", { { "name", QStringLiteral("مورد %1").arg(k) } });
    });
    syncAll(b);
    server.setPageSize(4);
    const QString before = a.db().get("cursor").toString();

    server.setFault(DevServer::Fault::NotJson, 0, 1, 1); // the second page is a gateway page
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::offline);
    EXPECT_EQ(a.db().get("cursor").toString(), before);

    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_suppliers"), 10);
}

TEST_F(DeskServer, TwoDevicesSeeEachOthersOfflineWork)
{
    Device a;
    Device b;
    linkAndPull(a);
    linkAndPull(b, "sara@noor.test", "sara-pass");

    goOffline();
    auto sell = [](Device& d, const QString& who) {
        return d.db().tx([&](Tx& tx) {
            const QString customer = tx.insert("ph_customers", { { "name", who } });
            const QString sale = tx.insert("ph_sales", { { "customer_id", customer }, { "total", 1500 }, { "paid", 1500 } });
            tx.insert("ph_sale_lines", { { "sale_id", sale }, { "qty_units", 2 } });
            return sale;
        });
    };
    const QString saleA = sell(a, "زبون أ");
    const QString saleB = sell(b, "زبون ب");
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::offline);
    server.clearFaults();

    syncAll(a);
    syncAll(b);
    syncAll(a);
    for (Device* d : { &a, &b }) {
        EXPECT_TRUE(d->db().find("ph_sales", saleA));
        EXPECT_TRUE(d->db().find("ph_sales", saleB));
        EXPECT_EQ(d->db().scalar("SELECT COUNT(*) FROM ph_sale_lines"), 2);
        EXPECT_EQ(d->db().pending(), 0);
    }
    EXPECT_EQ(server.rowCount(ws, "ph_sales"), 2);
}

// Seeded faults of every kind, on the push or on any page of the pull, while
// local writes keep coming and a second till keeps sending sales with their
// lines and deleting some: in the end every row reached the server exactly
// once, nothing is dirty, the first till holds every row (and every line, and
// no line of a deleted sale) of the second, and no failed pull moved the cursor.
// Besides the faults of the network: answers the protocol allows ("{}" to a
// push, later pages without `cursor`) and a store that fails inside the cycle.
TEST_F(DeskServer, FaultSuite)
{
    Device a;
    Device b;
    linkAndPull(a);
    linkAndPull(b, "sara@noor.test", "sara-pass");
    // Only the cycles below run, each one pass of push and pull.
    a->_stopLoop();
    b->_stopLoop();
    server.setPageSize(4); // the other till's rows arrive over several pages

    enum class Kind { Network, LastSyncFails, ClearingFails, ApplyingFails };
    struct Fault
    {
        DevServer::Fault server;
        Kind kind;
    };
    const Fault faults[] = {
        { DevServer::Fault::None, Kind::Network },          { DevServer::Fault::Refuse, Kind::Network },
        { DevServer::Fault::Delay, Kind::Network },         { DevServer::Fault::ServerError, Kind::Network },
        { DevServer::Fault::DropPushAnswer, Kind::Network }, { DevServer::Fault::NotJson, Kind::Network },
        { DevServer::Fault::EmptyPushAnswer, Kind::Network }, { DevServer::Fault::NoCursor, Kind::Network },
        { DevServer::Fault::None, Kind::LastSyncFails },    { DevServer::Fault::None, Kind::ClearingFails },
        { DevServer::Fault::None, Kind::ApplyingFails },
    };

    QRandomGenerator random(20260315);
    QStringList written;
    QStringList fromB;
    QStringList salesOfB;
    int failedCycles = 0;
    int cursorMoves = 0;
    int deletedSales = 0;
    for (int cycle = 0; cycle < 330; ++cycle) {
        if (random.bounded(3) == 0) {
            for (int k = 1 + random.bounded(6); k > 0; --k)
                fromB << b.db().insert("ph_suppliers", { { "name", QStringLiteral("مورد %1").arg(fromB.size()) } });
            if (random.bounded(2) == 0) {
                salesOfB << b.db().tx([&](Tx& tx) {
                    const QString sale = tx.insert("ph_sales", { { "total", 100 }, { "paid", 100 } });
                    for (int k = 1 + random.bounded(3); k > 0; --k)
                        tx.insert("ph_sale_lines", { { "sale_id", sale }, { "qty_units", k } });
                    return sale;
                });
            }
            if (salesOfB.size() > 2 && random.bounded(3) == 0) {
                // Deleted on the other till: its lines go with it there and on the server.
                const QString gone = salesOfB.takeAt(random.bounded(int(salesOfB.size())));
                b.db().exec("DELETE FROM ph_sale_lines WHERE sale_id = ?", { gone });
                b.db().exec("DELETE FROM ph_sales WHERE id = ?", { gone });
                b.db().exec("INSERT INTO _deletions (table_name, row_id) VALUES ('ph_sales', ?)", { gone });
                ++deletedSales;
            }
            syncAll(b);
            ASSERT_EQ(b.db().pending(), 0) << cycle;
        }
        const qsizetype sentByB = fromB.size();

        const Fault fault = faults[random.bounded(int(std::size(faults)))];
        // The fault strikes the push, the first page or a later page of the pull.
        const int after = fault.server == DevServer::Fault::DropPushAnswer ? 0 : random.bounded(4);
        if (fault.server == DevServer::Fault::Refuse)
            server.setFault(fault.server);
        else if (fault.server == DevServer::Fault::ServerError)
            server.setFault(fault.server, 502, 1, after);
        else if (fault.server == DevServer::Fault::Delay)
            server.setFault(fault.server, 30, 1, after);
        else if (fault.server == DevServer::Fault::NoCursor)
            server.setFault(fault.server, 0, -1);
        else if (fault.server != DevServer::Fault::None)
            server.setFault(fault.server, 0, 1, after);
        std::optional<StoreFault> store;
        if (fault.kind == Kind::LastSyncFails)
            store.emplace(a.db(), kLastSyncFails);
        else if (fault.kind == Kind::ClearingFails)
            store.emplace(a.db(), kClearingFails);
        else if (fault.kind == Kind::ApplyingFails)
            store.emplace(a.db(), kApplyingFails);

        const qint64 before = a.db().get("cursor").toString().toLongLong();
        const QVariant newest = a->syncLog().value(0);
        auto run = a->syncNow();
        // Writes while the push is in flight.
        for (int k = random.bounded(3); k > 0; --k)
            written << a.db().insert("ph_customers", { { "name", QStringLiteral("زبون %1").arg(written.size()) } });
        if (!written.isEmpty() && random.bounded(4) == 0)
            a.db().update("ph_customers", written[random.bounded(int(written.size()))], { { "notes", QString::number(cycle) } });
        wait(std::move(run));
        ASSERT_FALSE(a->syncRunning()) << cycle;
        store.reset();
        server.clearFaults();

        const qint64 cursor = a.db().get("cursor").toString().toLongLong();
        EXPECT_LE(cursor, server.currentSeq()) << cycle;
        if (fault.server == DevServer::Fault::Refuse) {
            EXPECT_EQ(a->syncState(), SyncState::offline) << cycle;
            EXPECT_EQ(a->syncLog().value(0), newest) << cycle; // offline failures are not logged
        }
        if (fault.server == DevServer::Fault::EmptyPushAnswer || fault.server == DevServer::Fault::NoCursor) {
            EXPECT_EQ(a->syncState(), SyncState::idle) << cycle;
        }
        if (a->syncState() != SyncState::idle) {
            ++failedCycles;
            // A cycle that failed only in recording its end has pulled everything.
            if (fault.kind != Kind::LastSyncFails) {
                EXPECT_EQ(cursor, before) << "a failed cycle moved the cursor, cycle " << cycle;
            }
        } else {
            EXPECT_GE(cursor, before) << cycle;
            cursorMoves += cursor > before;
            // A pull that ended holds everything the other till had sent.
            EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_suppliers"), sentByB) << cycle;
            EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_sale_lines"), server.rowCount(ws, "ph_sale_lines")) << cycle;
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(failedCycles, 0);
    EXPECT_GT(cursorMoves, 0);
    EXPECT_GT(deletedSales, 0);

    syncAll(a);
    syncAll(a);
    EXPECT_EQ(a.db().pending(), 0);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(QSet<QString>(written.begin(), written.end()).size(), written.size());
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_customers"), written.size());
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), written.size());
    for (const QString& id : written) {
        const Row local = *a.db().find("ph_customers", id);
        const QJsonObject stored = server.storedRow(ws, "ph_customers", id);
        ASSERT_FALSE(stored.isEmpty()) << id.toStdString();
        EXPECT_EQ(stored.value("notes").toString(), local.value("notes").toString()) << id.toStdString();
    }
    EXPECT_EQ(server.rowCount(ws, "ph_suppliers"), fromB.size());
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_suppliers"), fromB.size());
    for (const QString& id : fromB)
        EXPECT_TRUE(a.db().find("ph_suppliers", id)) << id.toStdString();
    // The line tables agree with the server, sale by sale.
    EXPECT_EQ(server.rowCount(ws, "ph_sales"), salesOfB.size());
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_sales"), salesOfB.size());
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_sale_lines"), server.rowCount(ws, "ph_sale_lines"));
    for (const QString& sale : salesOfB)
        EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_sale_lines WHERE sale_id = ?", { sale }),
                  server.storedLines(ws, "ph_sale_lines", sale).size())
            << sale.toStdString();
}

TEST_F(DeskServer, UpdateOfferAndInstallation)
{
    Device a;
    linkAndPull(a);
    server.publishVersion("3.6.1", "إصلاحات");
    wait(a->checkUpdate());
    ASSERT_TRUE(a->updateOffer());
    EXPECT_EQ(a->updateOffer()->value("version").toString(), "3.6.1");

    QList<double> progress;
    QObject::connect(a.desk.get(), &Desk::changed, [&] {
        if (a->updateProgress())
            progress << *a->updateProgress();
    });
    wait(a->installUpdate());
    ASSERT_EQ(a.platform.started.size(), 1) << a->syncError().toStdString();
    const QString installer = a.platform.tempFolder() + "/Velmora-Pharmacy-3.6.1.exe";
    EXPECT_EQ(a.platform.started[0].program, installer);
    EXPECT_EQ(a.platform.started[0].args, (QStringList { "/SILENT", "/NOCANCEL", "/SUPPRESSMSGBOXES" }));
    EXPECT_EQ(a.platform.quitCalls, 1);
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_FALSE(QDir(a->backupFolder()).entryList({ "*-before-update.db" }, QDir::Files).isEmpty());
}

TEST_F(DeskServer, OldVersionsAreNotOffered)
{
    Device a;
    linkAndPull(a);
    server.publishVersion("3.6.0");
    wait(a->checkUpdate());
    EXPECT_FALSE(a->updateOffer());
}

TEST_F(DeskServer, InstallerFailingItsDigestStartsNothing)
{
    Device a;
    linkAndPull(a);
    server.publishVersion("3.7.0");
    wait(a->checkUpdate());
    ASSERT_TRUE(a->updateOffer());
    for (const QVariant& digest : { QVariant(QString(64, 'a')), QVariant() }) {
        QVariantMap offer = *a->updateOffer();
        offer.insert("sha256", digest);
        a->setUpdateOffer(offer);
        wait(a->installUpdate());
        EXPECT_EQ(a->syncError(), "تعذّر التحديث: ملف التحديث غير سليم، حاول مرة أخرى.");
        EXPECT_FALSE(a->updateProgress());
        EXPECT_TRUE(a.platform.started.isEmpty());
        EXPECT_EQ(a.platform.quitCalls, 0);
        EXPECT_TRUE(QDir(a->backupFolder()).entryList({ "*-before-update.db" }, QDir::Files).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(a.platform.tempFolder() + "/Velmora-Pharmacy-3.7.0.exe"));
    }
}

TEST_F(DeskServer, Notices)
{
    Device a;
    for (int k = 0; k < 10; ++k)
        server.addNotice(ws, QStringLiteral("قديم %1").arg(k), "");
    linkAndPull(a); // the first load marks them seen
    EXPECT_TRUE(a.platform.notifications.isEmpty());
    EXPECT_EQ(a->unread(), 10);
    EXPECT_EQ(a.db().getJson("toasted")->value("ids").toList().size(), 10);

    server.addNotice(ws, "طلبية جديدة", "وصلت الطلبية", "order");
    server.addNotice(ws, "عرض", "خصم 10%", "offer");
    wait(a->loadNotices());
    ASSERT_EQ(a.platform.notifications.size(), 2);
    QStringList titles { a.platform.notifications[0].title, a.platform.notifications[1].title };
    titles.sort();
    EXPECT_EQ(titles, (QStringList { "طلبية جديدة", "عرض" }));

    a.platform.notifications.clear();
    for (int k = 1; k <= 5; ++k)
        server.addNotice(ws, QStringLiteral("جديد %1").arg(k), "");
    wait(a->loadNotices());
    ASSERT_EQ(a.platform.notifications.size(), 1);
    EXPECT_EQ(a.platform.notifications[0].title, "5 تنبيهات جديدة");
    EXPECT_EQ(a.platform.notifications[0].body, a->notices().first().toMap().value("title").toString());

    a.platform.notifications.clear();
    wait(a->readNotices());
    EXPECT_EQ(a->unread(), 0);
    EXPECT_TRUE(a.platform.notifications.isEmpty());

    a.platform.click("notices");
    EXPECT_TRUE(a->notificationClicked());
}

TEST_F(DeskServer, ToastedKeepsTheNewestFourHundred)
{
    Device a;
    linkAndPull(a);
    QVariantList ids;
    for (int k = 0; k < 400; ++k)
        ids << QStringLiteral("old-%1").arg(k);
    a.db().putJson("toasted", QVariantMap { { "ids", ids } });
    for (int k = 0; k < 3; ++k)
        server.addNotice(ws, QStringLiteral("جديد %1").arg(k), "");
    wait(a->loadNotices());
    EXPECT_EQ(a.platform.notifications.size(), 3);
    const QVariantList kept = a.db().getJson("toasted")->value("ids").toList();
    ASSERT_EQ(kept.size(), 400);
    EXPECT_EQ(kept.first().toString(), "old-3");
}

TEST(DeskAlerts, OncePerKeyAndCapped)
{
    FakePlatform platform;
    auto desk = Desk::boot(platform);
    desk->alert("low:1", "نفد الصنف", "بنادول");
    desk->alert("low:1", "نفد الصنف", "بنادول");
    EXPECT_EQ(platform.notifications.size(), 1);

    QVariantList keys;
    for (int k = 0; k < 500; ++k)
        keys << QStringLiteral("k%1").arg(k);
    desk->db().putJson("alerted", QVariantMap { { "keys", keys } });
    desk->alert("new", "تنبيه", "");
    const QVariantList kept = desk->db().getJson("alerted")->value("keys").toList();
    EXPECT_EQ(kept.size(), 500);
    EXPECT_EQ(kept.first().toString(), "k1");
    EXPECT_EQ(kept.last().toString(), "new");
}

TEST(DeskAlerts, RecordedEvenWithoutNotifications)
{
    FakePlatform platform;
    platform.notificationsWork = false;
    auto desk = Desk::boot(platform);
    desk->alert("low:2", "نفد الصنف", "");
    EXPECT_TRUE(platform.notifications.isEmpty());
    EXPECT_EQ(desk->db().getJson("alerted")->value("keys").toList().size(), 1);
}

// ---- Failures the sync, link and sign-in must survive ----------------------


// The running cycle is cleared whatever fails inside it: the next request
// starts a new cycle instead of joining one that never ends.
TEST_F(DeskServer, AStoreFailureInACycleNeverLeavesSyncStuck)
{
    Device a;
    Device b;
    linkAndPull(a);
    linkAndPull(b);
    a->_stopLoop();
    for (const char* when : { kLastSyncFails, kClearingFails, kApplyingFails }) {
        SCOPED_TRACE(when);
        a.db().insert("ph_customers", { { "name", "زبون" } });
        b.db().insert("ph_suppliers", { { "name", "مورد" } });
        syncAll(b);
        {
            StoreFault fault(a.db(), QString::fromLatin1(when));
            EXPECT_NO_THROW(wait(a->syncNow()));
            ASSERT_FALSE(a->syncRunning()); // or every later request would join it for ever
            EXPECT_EQ(a->syncState(), SyncState::error);
            EXPECT_TRUE(a->syncError().startsWith("تعذّرت المزامنة: ")) << a->syncError().toStdString();
            ASSERT_FALSE(a->syncLog().isEmpty());
            const QVariantMap entry = a->syncLog().first().toMap();
            EXPECT_EQ(entry.value("type").toString(), "error");
            // The user reads the store's sentence; its own words stay in the entry beside.
            EXPECT_EQ(a->syncError(), "تعذّرت المزامنة: " + entry.value("text").toString());
            EXPECT_FALSE(entry.value("text").toString().contains("disk I/O error"));
            EXPECT_TRUE(entry.value("text").toString().startsWith("تعذّر تنفيذ العملية على قاعدة بيانات الجهاز"))
                << entry.value("text").toString().toStdString();
            EXPECT_TRUE(entry.value("detail").toString().contains("disk I/O error")) << entry.value("detail").toString().toStdString();
        }
        syncAll(a);
        EXPECT_EQ(a->syncState(), SyncState::idle);
        EXPECT_EQ(a.db().pending(), 0);
        EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_suppliers"), server.rowCount(ws, "ph_suppliers"));
    }
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 3);
}

TEST_F(DeskServer, AStoreFailureWhileTheLinkIsRevokedStillLeavesSetup)
{
    Device a;
    linkAndPull(a);
    Api other(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy");
    wait(other.post("unpair", {}));
    {
        StoreFault fault(a.db(), "BEFORE DELETE ON kv WHEN OLD.k = 'link'");
        EXPECT_NO_THROW(wait(a->syncNow()));
    }
    EXPECT_FALSE(a->syncRunning());
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(a->syncError(), "انتهى ربط هذا الجهاز من الموقع. اربطه من جديد.");
    EXPECT_FALSE(a->loopRunning());
}

// A 2xx answer to "verify" that names no user (a portal page) signs nobody in
// and remembers no password.
TEST_F(DeskServer, AVerifyAnswerWithoutUserSignsNobodyIn)
{
    Device a;
    linkAndPull(a);
    a->lock();
    server.setFault(DevServer::Fault::NotJson, 0, 1);
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "any password")),
              "هذا الحساب لم يدخل على هذا الجهاز من قبل، ويلزم الإنترنت لأول دخول.");
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_TRUE(a->user().isEmpty());
    EXPECT_FALSE(a.db().getJson("pw:sara@noor.test"));
    EXPECT_NE(a->lastEmail(), "sara@noor.test");

    // A known e-mail with a password that is not the remembered one: a wrong password, counted.
    server.setFault(DevServer::Fault::NotJson, 0, 1);
    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "any password")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->failedSignIns(), 1);
    EXPECT_EQ(a->stage(), Stage::locked);
}

// "pair" answered 200 with something that is no link erases nothing.
TEST_F(DeskServer, APairAnswerThatIsNoLinkErasesNothing)
{
    Device a;
    linkAndPull(a);
    const QString token = a->api()->token();
    const QVariantMap link = *a.db().getJson("link");
    a.db().insert("ph_customers", { { "name", "لم يُرسل" } });
    server.setFault(DevServer::Fault::NotJson, 0, 1);
    try {
        wait(a->link("mona@noor.test", server.baseUrl(), "owner-pass"));
        FAIL() << "linked on a page that is no link";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.message(), Api::connectFailedMessage());
        EXPECT_TRUE(e.offline());
    }
    EXPECT_EQ(*a.db().getJson("link"), link);
    EXPECT_EQ(a->api()->token(), token);
    EXPECT_EQ(a.platform.secrets.value(Desk::kTokenKey), token);
    EXPECT_EQ(a.db().pending(), 1);
    EXPECT_EQ(a->stage(), Stage::ready);
    syncAll(a);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 1);
}

// A credential store that does not answer at start never unlinks the device;
// once it answers, the unsent rows go out.
TEST_F(DeskServer, AKeychainThatDoesNotAnswerAtStartNeverUnlinks)
{
    Device a;
    linkAndPull(a);
    a.db().insert("ph_customers", { { "name", "لم يُرسل" } });
    settle(*a.desk);
    a.desk.reset();
    a.platform.secretsWork = false;
    a.desk = Desk::boot(a.platform);

    EXPECT_EQ(a->stage(), Stage::locked);
    wait(a->signIn("mona@noor.test", "owner-pass")); // the remembered password still works
    settle(*a.desk);
    syncAll(a);
    EXPECT_EQ(a->stage(), Stage::ready);
    EXPECT_TRUE(a.db().getJson("link"));
    EXPECT_EQ(a->syncState(), SyncState::offline);
    EXPECT_EQ(a->syncError(), Api::noTokenMessage());
    EXPECT_EQ(a.db().pending(), 1);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 0);
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "sara-pass")), Api::noTokenMessage());

    a.platform.secretsWork = true;
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 1);
    EXPECT_EQ(a.db().pending(), 0);
}

// What the protocol allows is taken: a push answered "{}", later pages without
// `cursor`. A page that is no JSON object still stores nothing.
TEST_F(DeskServer, APushAnsweredWithAnEmptyObjectIsStored)
{
    Device a;
    linkAndPull(a);
    a.db().insert("ph_customers", { { "name", "زبون" } });
    server.setFault(DevServer::Fault::EmptyPushAnswer, 0, 1);
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(a.db().pending(), 0);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 1);
}

TEST_F(DeskServer, LaterPagesWithoutCursorArePulled)
{
    Device a;
    Device b;
    linkAndPull(a);
    linkAndPull(b);
    b.db().tx([](Tx& tx) {
        for (int k = 0; k < 10; ++k)
            tx.insert("ph_suppliers", { { "name", QStringLiteral("مورد %1").arg(k) } });
    });
    syncAll(b);
    server.setPageSize(4);
    server.setFault(DevServer::Fault::NoCursor, 0, -1);
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_suppliers"), 10);
    EXPECT_EQ(a.db().get("cursor").toString().toLongLong(), server.currentSeq());
}

// Two tills whose clocks are an hour apart edit one customer: the server keeps
// the row with the later stamp, and the till whose later edit was not taken
// says so in its log. Nothing is lost without a log line.
TEST_F(DeskServer, TwoTillsWithClocksAnHourApartEditOneCustomer)
{
    Device slow;
    Device right;
    linkAndPull(slow);
    linkAndPull(right, "sara@noor.test", "sara-pass");
    slow->_stopLoop();
    right->_stopLoop();
    const QDateTime now = QDateTime::currentDateTime();
    PinnedClock clock(now);

    const QString id = right.db().insert("ph_customers", { { "name", "زبون" }, { "phone", "1" } });
    syncAll(right);
    syncAll(slow);

    // Five minutes later the slow till (an hour behind) changes the phone...
    Clock::pin(now.addSecs(5 * 60 - 3600));
    slow.db().update("ph_customers", id, { { "phone", "2" } });
    syncAll(slow);
    const QVariantList log = slow->syncLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first().toMap().value("type").toString(), "rejected");
    EXPECT_EQ(log.first().toMap().value("text").toString(), "لم يقبل الخادم سجلاً من الزبائن");
    EXPECT_EQ(log.first().toMap().value("table").toString(), "ph_customers");
    EXPECT_EQ(log.first().toMap().value("id").toString(), id);
    // ...and both tills end with what the server kept.
    EXPECT_EQ(server.storedRow(ws, "ph_customers", id).value("phone").toString(), "1");
    EXPECT_EQ(slow.db().find("ph_customers", id)->value("phone").toString(), "1");

    // Ten minutes later the right till changes it: its stamp is the later one, nothing to report.
    Clock::pin(now.addSecs(10 * 60));
    right.db().update("ph_customers", id, { { "phone", "3" } });
    syncAll(right);
    syncAll(slow);
    EXPECT_TRUE(right->syncLog().isEmpty());
    EXPECT_EQ(slow.db().find("ph_customers", id)->value("phone").toString(), "3");
}

// The session's client replaced while its requests run (as unlink and a new
// link do): those requests end, so nothing stays busy for ever, and their late
// answers are not taken.
TEST_F(DeskServer, RequestsOfAReplacedClientEnd)
{
    Device a;
    linkAndPull(a);
    a->_stopLoop();
    server.setFault(DevServer::Fault::Delay, 1500, 1);
    auto load = a->loadNotices(); // held up by the server
    a->setApi(std::make_unique<Api>(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy"));
    settle(*a.desk);
    ASSERT_FALSE(a->busy());
    wait(std::move(load));
    server.addNotice(ws, "بعد الاستبدال", "");
    wait(a->loadNotices());
    EXPECT_EQ(a->notices().size(), 1);
}

// A cycle under way when the client is replaced ends without a trace: no
// offline state, no log line, no "last sync" of a link that is gone.
TEST_F(DeskServer, ACycleOfAReplacedClientChangesNothing)
{
    Device a;
    linkAndPull(a);
    a->_stopLoop();
    const QDateTime last = a->lastSync();
    server.setFault(DevServer::Fault::Delay, 1500, 1);
    auto cycle = a->syncNow(); // its pull is held up by the server
    a->setApi(std::make_unique<Api>(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->syncRunning(); }, 10'000));
    wait(std::move(cycle));
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_TRUE(a->syncError().isEmpty());
    EXPECT_TRUE(a->syncLog().isEmpty());
    EXPECT_EQ(a->lastSync(), last);
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_GT(a->lastSync(), last);
}

// Linking again tells the server to forget the device of the earlier link.
TEST_F(DeskServer, ASecondLinkUnpairsTheFirst)
{
    Device a;
    linkAndPull(a);
    const QString first = a->api()->token();
    linkAndPull(a);
    EXPECT_NE(a->api()->token(), first);
    Api earlier(server.baseUrl(), first, "3.6.0", "Pharmacy");
    try {
        wait(earlier.get("notices"));
        FAIL() << "the first device is still accepted";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
}

// The lock screen after the first link offers the e-mail that linked it.
TEST_F(DeskServer, LinkRemembersTheEmail)
{
    Device a;
    linkAndPull(a, " mona@noor.test ");
    EXPECT_EQ(a->lastEmail(), "mona@noor.test");
}

// A first download that fails halfway keeps what it has, tries again by itself
// (and on request) without a new link, and ends ready.
TEST_F(DeskServer, AFailedFirstDownloadResumesWithoutANewLink)
{
    {
        Device source;
        linkAndPull(source);
        source.db().tx([&](Tx& tx) {
            for (int k = 0; k < 12; ++k)
                tx.insert("ph_customers", { { "name", QStringLiteral("زبون %1").arg(k) } });
        });
        syncAll(source);
    }
    server.setPageSize(4);
    Device b;
    ASSERT_FALSE(wait(b->link("mona@noor.test", server.baseUrl(), "owner-pass")).has_value());
    const QString device = b->deviceId();
    const QString token = b->api()->token();
    server.setFault(DevServer::Fault::ServerError, 503, 1, 1); // the second page
    EXPECT_EQ(errorOf(b->firstSync()), "الخادم مشغول حالياً. سنعيد المحاولة تلقائياً.");
    EXPECT_EQ(b->stage(), Stage::setup);
    EXPECT_TRUE(b->firstSyncPending());
    EXPECT_EQ(b->firstSyncError(), "الخادم مشغول حالياً. سنعيد المحاولة تلقائياً.");
    EXPECT_TRUE(b->firstSyncRetryArmed());
    EXPECT_FALSE(b->progress().has_value());

    // The promised retry: the timer's turn, run here at once.
    b->_firstSyncRetryFired();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->stage() == Stage::ready; }, 20'000));
    EXPECT_FALSE(b->firstSyncPending());
    EXPECT_FALSE(b->firstSyncRetryArmed());
    EXPECT_TRUE(b->firstSyncError().isEmpty());
    EXPECT_EQ(b->deviceId(), device);
    EXPECT_EQ(b->api()->token(), token);
    EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_customers"), 12);
    EXPECT_FALSE(b.db().getJson("first_sync"));
}

// The store's indexes (name and definition), as a start makes them.
QStringList indexesOf(LocalDb& db)
{
    QStringList out;
    for (const Row& r : db.q("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"))
        out << s(r.value("name")) + ": " + s(r.value("sql"));
    return out;
}

// A first download into empty tables builds their secondary indexes once at its end;
// however it ends, the store then has every index a start makes, and the rows.
TEST_F(DeskServer, AFirstDownloadEndsWithEveryIndexHoweverItEnds)
{
    {
        Device source;
        linkAndPull(source);
        source.db().tx([&](Tx& tx) {
            for (int k = 0; k < 12; ++k) {
                const QString customer = tx.insert("ph_customers", { { "name", QStringLiteral("زبون %1").arg(k) } });
                const QString sale = tx.insert("ph_sales", { { "number", k + 1 }, { "customer_id", customer },
                                                             { "total", 1000 }, { "sold_at", "2026-12-01 10:00:00" } });
                for (int l = 0; l < 2; ++l)
                    tx.insert("ph_sale_lines", { { "sale_id", sale }, { "qty_units", l + 1 } });
            }
        });
        syncAll(source);
        ASSERT_EQ(server.rowCount(ws, "ph_sales"), 12);
    }
    server.setPageSize(6);

    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "a page fails" : "the whole download");
        Device b;
        const QStringList atStart = indexesOf(b.db());
        ASSERT_FALSE(atStart.isEmpty());
        ASSERT_FALSE(wait(b->link("mona@noor.test", server.baseUrl(), "owner-pass")).has_value());
        bool droppedMeanwhile = false;
        QObject::connect(b.desk.get(), &Desk::changed, [&] {
            if (b->progress() && *b->progress() > 0)
                droppedMeanwhile = droppedMeanwhile || indexesOf(b.db()).size() < atStart.size();
        });
        if (fails) {
            server.setFault(DevServer::Fault::ServerError, 503, 1, 3); // the fourth page
            EXPECT_EQ(errorOf(b->firstSync()), "الخادم مشغول حالياً. سنعيد المحاولة تلقائياً.");
            server.clearFaults();
            EXPECT_GT(b.db().scalar("SELECT COUNT(*) FROM ph_sales"), 0);
            EXPECT_EQ(indexesOf(b.db()), atStart);
            // The retry finds rows already here: it keeps the indexes as they are.
            wait(b->firstSync());
        } else {
            wait(b->firstSync());
        }
        EXPECT_TRUE(droppedMeanwhile);
        EXPECT_EQ(b->stage(), Stage::ready);
        EXPECT_EQ(indexesOf(b.db()), atStart);
        EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_customers"), 12);
        EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_sales"), 12);
        EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_sale_lines"), 24);
        EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_sale_lines l JOIN ph_sales s ON s.id = l.sale_id"), 24);
    }
}

// Closing the program during the first download leads, at the next start, to
// the same download, which ends at the lock screen (nobody is signed in yet).
TEST_F(DeskServer, ARestartDuringTheFirstDownloadLeadsBackToIt)
{
    Device a;
    ASSERT_FALSE(wait(a->link("mona@noor.test", server.baseUrl(), "owner-pass")).has_value());
    server.setFault(DevServer::Fault::ServerError, 503, 1);
    errorOf(a->firstSync());
    server.clearFaults();
    settle(*a.desk);
    a.desk.reset();
    a.desk = Desk::boot(a.platform);

    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_TRUE(a->firstSyncPending());
    wait(a->firstSync());
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_EQ(a->lastEmail(), "mona@noor.test");
    EXPECT_EQ(a->members().size(), 2);
    wait(a->signIn("mona@noor.test", "owner-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
}

namespace {

// A server that answers every request with one fixed page, as written.
class FixedPage : public QTcpServer
{
public:
    explicit FixedPage(QByteArray body)
        : m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    QByteArray m_body;
};

} // namespace

// The payment methods are offered in the server's order, not in the sorted
// order of a parsed JSON object.
TEST(DeskPull, PaymentMethodsInTheServersOrder)
{
    FixedPage server(R"({"cursor":"9","account":{"payment_methods":{"wallet":"محفظة","cash":"نقداً","card":"بطاقة"}}})");
    FakePlatform platform;
    auto desk = Desk::boot(platform);
    desk->setApi(std::make_unique<Api>(server.base(), "tok", "3.6.0", "Pharmacy"));
    desk->setStage(Stage::locked);
    wait(desk->_pull());
    QStringList keys;
    for (const auto& [key, label] : desk->paymentMethods())
        keys << key;
    EXPECT_EQ(keys, (QStringList { "wallet", "cash", "card" }));
}
