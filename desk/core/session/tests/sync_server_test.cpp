// The sync cycle against the development server on loopback: the push, the pull,
// the answers the protocol allows and those it does not, replaced clients.
#include "desk/core/session/tests/server_fixture.h"

#include "desk/core/util/clock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace desk::testing {

TEST_F(DeskServer, PushSendsFourHundredRowsAPass)
{
    LinkedDevice a(this);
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
    LinkedDevice a(this);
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
    LinkedDevice a(this);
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
    LinkedDevice a(this);
    a->changeWorkspace({ { "phone", "011 222" } });
    a->changeWorkspace({ { "city", "حمص" } });
    EXPECT_TRUE(a->debouncePending());
    syncAll(a);
    EXPECT_FALSE(a.db().getJson("workspace_changes"));
    LinkedDevice b(this);
    EXPECT_EQ(b->workspace().value("phone").toString(), "011 222");
    EXPECT_EQ(b->workspace().value("city").toString(), "حمص");
}

TEST_F(DeskServer, RefusedRowsAreLoggedAndCleared)
{
    LinkedDevice a(this);
    signInAssistant(a);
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
    LinkedDevice a(this);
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
    LinkedDevice a(this);
    LinkedDevice b(this);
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
    LinkedDevice a(this);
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
    LinkedDevice a(this);
    LinkedDevice b(this);
    sendSuppliers(b, 10);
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

// What the protocol allows is taken: a push answered "{}", later pages without
// `cursor`. A page that is no JSON object still stores nothing.
TEST_F(DeskServer, APushAnsweredWithAnEmptyObjectIsStored)
{
    LinkedDevice a(this);
    a.db().insert("ph_customers", { { "name", "زبون" } });
    server.setFault(DevServer::Fault::EmptyPushAnswer, 0, 1);
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(a.db().pending(), 0);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 1);
}

TEST_F(DeskServer, LaterPagesWithoutCursorArePulled)
{
    LinkedDevice a(this);
    LinkedDevice b(this);
    sendSuppliers(b, 10);
    server.setPageSize(4);
    server.setFault(DevServer::Fault::NoCursor, 0, -1);
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_suppliers"), 10);
    EXPECT_EQ(a.db().get("cursor").toString().toLongLong(), server.currentSeq());
}

TEST_F(DeskServer, TwoDevicesSeeEachOthersOfflineWork)
{
    LinkedDevice a(this);
    LinkedDevice b(this, "sara@noor.test", "sara-pass");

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

// Two tills whose clocks are an hour apart edit one customer: the server keeps
// the row with the later stamp, and the till whose later edit was not taken
// says so in its log. Nothing is lost without a log line.
TEST_F(DeskServer, TwoTillsWithClocksAnHourApartEditOneCustomer)
{
    Device slow;
    Device right;
    linkTwoTills(slow, right);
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

// The running cycle is cleared whatever fails inside it: the next request
// starts a new cycle instead of joining one that never ends.
TEST_F(DeskServer, AStoreFailureInACycleNeverLeavesSyncStuck)
{
    LinkedDevice a(this);
    LinkedDevice b(this);
    a.probe()._stopLoop();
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

// The session's client replaced while its requests run (as unlink and a new
// link do): those requests end, so nothing stays busy for ever, and their late
// answers are not taken.
TEST_F(DeskServer, RequestsOfAReplacedClientEnd)
{
    LinkedDevice a(this);
    a.probe()._stopLoop();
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
    LinkedDevice a(this);
    a.probe()._stopLoop();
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
    wait(DeskProbe(*desk)._pull());
    QStringList keys;
    for (const auto& [key, label] : desk->paymentMethods())
        keys << key;
    EXPECT_EQ(keys, (QStringList { "wallet", "cash", "card" }));
}

} // namespace desk::testing
