// The first download after a link: its progress, its failures and retries, the
// store's indexes, and a restart in the middle of it.
#include "desk/core/session/tests/server_fixture.h"

#include <QTest>

namespace desk::testing {

TEST_F(DeskServer, FirstSyncShowsProgressAndEndsReady)
{
    {
        LinkedDevice source(this);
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
    b.probe()._stopLoop();
    settle(*b.desk);
    pulled.clear();
    LinkedDevice source(this);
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

// A first download that fails halfway keeps what it has, tries again by itself
// (and on request) without a new link, and ends ready.
TEST_F(DeskServer, AFailedFirstDownloadResumesWithoutANewLink)
{
    {
        LinkedDevice source(this);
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
    b.probe()._firstSyncRetryFired();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->stage() == Stage::ready; }, 20'000));
    EXPECT_FALSE(b->firstSyncPending());
    EXPECT_FALSE(b->firstSyncRetryArmed());
    EXPECT_TRUE(b->firstSyncError().isEmpty());
    EXPECT_EQ(b->deviceId(), device);
    EXPECT_EQ(b->api()->token(), token);
    EXPECT_EQ(b.db().scalar("SELECT COUNT(*) FROM ph_customers"), 12);
    EXPECT_FALSE(b.db().getJson("first_sync"));
}

namespace {

// The store's indexes (name and definition), as a start makes them.
QStringList indexesOf(LocalDb& db)
{
    QStringList out;
    for (const Row& r : db.q("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"))
        out << s(r.value("name")) + ": " + s(r.value("sql"));
    return out;
}

} // namespace

// A first download into empty tables builds their secondary indexes once at its end;
// however it ends, the store then has every index a start makes, and the rows.
TEST_F(DeskServer, AFirstDownloadEndsWithEveryIndexHoweverItEnds)
{
    {
        LinkedDevice source(this);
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

} // namespace desk::testing
