// The sync cycle under seeded faults of the network, the server and the store, while
// two tills keep writing.
#include "desk/core/session/tests/server_fixture.h"

#include <QRandomGenerator>
#include <QSet>
#include <optional>

namespace desk::testing {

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
    // Only the cycles below run, each one pass of push and pull.
    linkTwoTills(a, b);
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

} // namespace desk::testing
