// Two tills of one pharmacy through the real pharmacy operations and the
// session, against the development server on loopback: offline sales on both,
// then sync, then the same books everywhere.
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/util.h"
#include "devserver/dev_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <memory>

using desk::DevServer;
using desk::Row;
using desk::testing::wait;

namespace {

// One till: its own folders, database, session and pharmacy operations.
struct Till
{
    Till() : desk(desk::Desk::boot(platform)) { }
    ~Till()
    {
        settle();
        ph.reset();
        desk.reset();
    }

    // Lets background requests of the session (re-check, update check, cycles) end.
    void settle()
    {
        const QDeadlineTimer deadline(30'000);
        while (desk->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    void link(DevServer& server, const QString& email, const QString& password)
    {
        ASSERT_FALSE(wait(desk->link(email, server.baseUrl(), password)).has_value());
        wait(desk->firstSync());
        settle();
        ASSERT_EQ(desk->stage(), desk::Stage::ready);
        ph = std::make_unique<pharmacy::Pharmacy>(*desk);
    }

    void sync()
    {
        wait(desk->syncNow());
        settle();
    }

    desk::LocalDb& db() { return desk->db(); }
    Row row(const QString& table, const QString& id) { return db().find(table, id).value_or(Row()); }

    desk::testing::FakePlatform platform;
    std::unique_ptr<desk::Desk> desk;
    std::unique_ptr<pharmacy::Pharmacy> ph;
};

class TwoTills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.start();
        ws = server.addWorkspace("al-noor", "صيدلية النور", "SYP");
        const qint64 owner = server.addAccount("mona@noor.test", "منى", "owner-pass");
        server.addMember(ws, owner, "owner");
        const qint64 manager = server.addAccount("adel@noor.test", "عادل", "manager-pass");
        server.addMember(ws, manager, "manager");
    }

    // Every request answered 503: both tills work offline.
    void goOffline() { server.setFault(DevServer::Fault::ServerError, 503, -1); }

    DevServer server;
    qint64 ws = 0;
};

// Batch qty_units and item stock_units equal the sums of their movements.
::testing::AssertionResult ledgerConsistent(desk::LocalDb& db)
{
    const qint64 bad = desk::i(db.scalar(
        "SELECT (SELECT COUNT(*) FROM ph_batches b WHERE COALESCE(b.qty_units, 0) <> "
        "(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m WHERE m.batch_id = b.id)) + "
        "(SELECT COUNT(*) FROM ph_items i WHERE COALESCE(i.stock_units, 0) <> "
        "(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m WHERE m.item_id = i.id))"));
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " batch or item figures differ from their movements";
}

// The reports of a till from its summary of days equal those added up from its rows, over
// several periods, before and after the days noted are made again.
::testing::AssertionResult reportsAsRows(Till& t)
{
    for (const bool made : { false, true }) {
        if (made)
            t.ph->refreshReportDays();
        for (const int days : { 1, 7, 30, 90, 365 }) {
            const pharmacy::Pharmacy::ReportPeriod p = pharmacy::Pharmacy::reportPeriod(days);
            const pharmacy::Pharmacy::Report x = pharmacy::Pharmacy::report(t.db(), p);
            const pharmacy::Pharmacy::Report y = pharmacy::Pharmacy::reportFromRows(t.db(), p);
            QStringList bx, by;
            for (const Row& r : x.best)
                bx << desk::s(r.value("name")) + " " + QString::number(desk::n(r.value("t")), 'f', 4) + " " + desk::s(r.value("u"));
            for (const Row& r : y.best)
                by << desk::s(r.value("name")) + " " + QString::number(desk::n(r.value("t")), 'f', 4) + " " + desk::s(r.value("u"));
            if (x.count != y.count || std::abs(x.sales - y.sales) > 1e-6 || std::abs(x.cost - y.cost) > 1e-6
                || std::abs(x.discounts - y.discounts) > 1e-6 || bx != by)
                return ::testing::AssertionFailure()
                    << days << " days" << (made ? " (summary made)" : "") << ": " << x.count << " sales for " << x.sales << " ["
                    << bx.join(", ").toStdString() << "] instead of " << y.count << " for " << y.sales << " ["
                    << by.join(", ").toStdString() << "]";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(TwoTills, ReportsFollowRowsPulledFromAnotherTillThatChangePastDays)
{
    Till a;
    Till b;
    a.link(server, "mona@noor.test", "owner-pass");
    b.link(server, "adel@noor.test", "manager-pass");
    const QString first = b.ph->saveItem({ { "name", "بانادول" }, { "pack_units", 10 }, { "sell_price", 1000 } });
    const QString second = b.ph->saveItem({ { "name", "بروفين" }, { "pack_units", 10 }, { "sell_price", 2500 } });
    b.ph->addStock(b.row("ph_items", first), "B-1", "2031-06-30", 500, 600);
    b.ph->addStock(b.row("ph_items", second), "B-2", "2031-06-30", 500, 900);
    b.sync();
    a.sync();
    a.ph->refreshReportDays();
    ASSERT_TRUE(reportsAsRows(a));

    // Till B sells today, and records a sale weeks back (a till whose clock was behind).
    const auto line = [&](const QString& item, qint64 packs) {
        return pharmacy::Pharmacy::CartLine { b.row("ph_items", item), "pack", packs, desk::n(b.row("ph_items", item).value("sell_price")) };
    };
    b.ph->sell({ line(first, 2) }, {}, "cash", std::nullopt, 0);
    const QString old = b.ph->sell({ line(second, 3), line(first, 1) }, {}, "cash", std::nullopt, 0);
    b.db().update("ph_sales", old, { { "sold_at", desk::toUtcText(desk::Clock::now().addDays(-40)) } });
    b.sync();
    a.sync();
    ASSERT_EQ(desk::i(a.db().scalar("SELECT COUNT(*) FROM ph_sales")), 2);
    EXPECT_TRUE(reportsAsRows(a));

    // Till B takes back part of that old sale: the pulled sale and its lines change that day.
    const desk::Rows lines = b.db().q("SELECT id FROM ph_sale_lines WHERE sale_id = ? ORDER BY rowid", { old });
    b.ph->returnItems(old, { { desk::s(lines[0].value("id")), 20 } });
    b.sync();
    a.sync();
    ASSERT_EQ(desk::i(a.db().scalar("SELECT SUM(returned_units) FROM ph_sale_lines")), 20);
    EXPECT_TRUE(reportsAsRows(a));
    EXPECT_EQ(desk::i(a.db().scalar("SELECT COUNT(*) FROM ph_report_stale")), 0);
}

TEST_F(TwoTills, OfflineSalesOnBothTillsMeetWithTheSameBooks)
{
    Till a;
    Till b;
    a.link(server, "mona@noor.test", "owner-pass");
    b.link(server, "adel@noor.test", "manager-pass");
    ASSERT_GT(a.desk->deviceNo(), 0);
    ASSERT_GT(b.desk->deviceNo(), 0);
    ASSERT_NE(a.desk->deviceNo(), b.desk->deviceNo());

    // Till A puts the stock and the customer in place, and both tills have them.
    const QString itemId = a.ph->saveItem({ { "name", "بانادول 500" }, { "pack_units", 10 }, { "sell_price", 1000 } });
    a.ph->addStock(a.row("ph_items", itemId), "B-1", "2031-06-30", 200, 600); // 20 packs
    const QString customer = a.db().insert("ph_customers", { { "name", "أبو سامر" } });
    a.sync();
    b.sync();
    ASSERT_EQ(desk::i(b.row("ph_items", itemId).value("stock_units")), 200);
    ASSERT_FALSE(b.row("ph_customers", customer).isEmpty());

    goOffline();
    const auto cart = [](Till& t, const QString& item, qint64 packs) {
        return QList<pharmacy::Pharmacy::CartLine> { { t.row("ph_items", item), "pack", packs, 1000 } };
    };
    const QString saleA = a.ph->sell(cart(a, itemId, 3), customer, "cash", 1000, 0);  // 2,000 on credit
    const QString saleB = b.ph->sell(cart(b, itemId, 2), customer, "cash", 500, 0);   // 1,500 on credit
    b.ph->payment(customer, "cash", "دفعة", {}, 700);
    a.sync();
    b.sync();
    ASSERT_EQ(a.desk->syncState(), desk::SyncState::offline);
    ASSERT_EQ(server.rowCount(ws, "ph_sales"), 0);

    server.clearFaults();
    a.sync();
    b.sync();
    a.sync();

    const qint64 numberA = a.desk->deviceNo() * 100000 + 1;
    const qint64 numberB = b.desk->deviceNo() * 100000 + 1;
    const double balance = 2000 + 1500 - 700;
    for (Till* t : { &a, &b }) {
        SCOPED_TRACE(t == &a ? "till A" : "till B");
        EXPECT_EQ(t->db().pending(), 0);
        EXPECT_EQ(desk::i(t->row("ph_sales", saleA).value("number")), numberA);
        EXPECT_EQ(desk::i(t->row("ph_sales", saleA).value("device_id")), a.desk->deviceNo());
        EXPECT_EQ(desk::i(t->row("ph_sales", saleB).value("number")), numberB);
        EXPECT_EQ(desk::i(t->row("ph_sales", saleB).value("device_id")), b.desk->deviceNo());
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(*) FROM ph_sales")), 2);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(DISTINCT number) FROM ph_sales")), 2);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(*) FROM ph_sale_lines")), 2);
        EXPECT_EQ(desk::i(t->row("ph_items", itemId).value("stock_units")), 150);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT SUM(qty_units) FROM ph_batches WHERE item_id = ?", { itemId })), 150);
        EXPECT_DOUBLE_EQ(desk::n(t->row("ph_customers", customer).value("balance")), balance);
        EXPECT_TRUE(ledgerConsistent(t->db()));
    }
    EXPECT_EQ(server.rowCount(ws, "ph_sales"), 2);
    EXPECT_EQ(server.storedRow(ws, "ph_sales", saleA).value("number").toInteger(), numberA);
    EXPECT_EQ(server.storedRow(ws, "ph_sales", saleB).value("number").toInteger(), numberB);
    EXPECT_EQ(server.storedRow(ws, "ph_items", itemId).value("stock_units").toDouble(), 150);
    const desk::Rows batches = a.db().q("SELECT id FROM ph_batches WHERE item_id = ?", { itemId });
    ASSERT_EQ(batches.size(), 1);
    const QString batch = desk::s(batches.first().value("id"));
    EXPECT_EQ(server.storedRow(ws, "ph_batches", batch).value("qty_units").toDouble(), 150);
    EXPECT_EQ(desk::i(b.row("ph_batches", batch).value("qty_units")), 150);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customer).value("balance").toDouble(), balance);

    // Each till goes on in its own block, whatever it pulled from the other.
    goOffline();
    const QString nextA = a.ph->sell(cart(a, itemId, 1), customer, "cash", std::nullopt, 0);
    const QString nextB = b.ph->sell(cart(b, itemId, 1), customer, "cash", std::nullopt, 0);
    EXPECT_EQ(desk::i(a.row("ph_sales", nextA).value("number")), numberA + 1);
    EXPECT_EQ(desk::i(b.row("ph_sales", nextB).value("number")), numberB + 1);
}
