// Two tills of one pharmacy through the real pharmacy operations and the
// session, against the development server on loopback: offline sales on both,
// then sync, then the same books everywhere.
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"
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

// Customer balances equal their documents: each sale's open amount (never below 0)
// less the customer's payments.
::testing::AssertionResult balancesConsistent(desk::LocalDb& db)
{
    const qint64 bad = desk::i(db.scalar(
        "SELECT COUNT(*) FROM ph_customers c WHERE ABS(COALESCE(c.balance, 0) - "
        "((SELECT COALESCE(SUM(MAX(0, s.total - s.paid - COALESCE(s.returned, 0))), 0) FROM ph_sales s "
        "WHERE s.customer_id = c.id) - (SELECT COALESCE(SUM(p.amount), 0) FROM ph_payments p "
        "WHERE p.customer_id = c.id))) > 0.001"));
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " customer balances differ from their documents";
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

// The server's figures do not count what a till has not sent yet: a pull that lands
// after a sale made while it was on its way must not bring back the stock that sale
// took (nor the debt it left), or the counter sells the last pack twice.
TEST_F(TwoTills, APullNeverBringsBackStockOrDebtThatUnsentSalesTook)
{
    Till a;
    Till b;
    a.link(server, "mona@noor.test", "owner-pass");
    b.link(server, "adel@noor.test", "manager-pass");
    // Cycles run only when asked, so that each step is seen on its own.
    desk::testing::DeskProbe(*a.desk)._stopLoop();
    desk::testing::DeskProbe(*b.desk)._stopLoop();

    const QString itemId = a.ph->saveItem({ { "name", "بانادول 500" }, { "pack_units", 10 }, { "sell_price", 1000 } });
    a.ph->addStock(a.row("ph_items", itemId), "B-1", "2031-06-30", 30, 600); // 3 packs
    const QString customer = a.db().insert("ph_customers", { { "name", "أبو سامر" } });
    a.sync();
    b.sync();
    ASSERT_EQ(desk::i(b.row("ph_items", itemId).value("stock_units")), 30);

    // The figures of till A agree with its ledger at every announcement of its store.
    QStringList broken;
    QObject::connect(&a.db(), &desk::LocalDb::changed, [&] {
        if (!ledgerConsistent(a.db()) || !balancesConsistent(a.db()))
            broken << QStringLiteral("stock %1, customer %2")
                          .arg(desk::i(a.row("ph_items", itemId).value("stock_units")))
                          .arg(desk::n(a.row("ph_customers", customer).value("balance")));
    });
    const auto onePack = [&](Till& t, const QString& to) {
        return t.ph->sell({ { t.row("ph_items", itemId), "pack", 1, 1000 } }, to, "cash", to.isEmpty() ? std::nullopt : std::optional<double>(0), 0);
    };

    onePack(a, customer); // A: on credit, not sent yet
    onePack(b, {});       // B: sent
    b.sync();
    ASSERT_EQ(server.rowCount(ws, "ph_sales"), 1);

    // A's cycle sends its sale; the pull that follows is slow, and meanwhile A sells the
    // last pack it holds, again on credit.
    server.setFault(DevServer::Fault::Delay, 1500, 1, 1);
    auto cycle = a.desk->syncNow();
    const QDeadlineTimer deadline(20'000);
    while (server.rowCount(ws, "ph_sales") < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(server.rowCount(ws, "ph_sales"), 2);
    ASSERT_TRUE(a.desk->syncRunning());
    onePack(a, customer);
    wait(std::move(cycle));
    a.settle();
    server.clearFaults();
    ASSERT_EQ(a.desk->syncState(), desk::SyncState::idle);

    // The pull brought B's sale and the server's figures, which count A's first sale only.
    ASSERT_EQ(desk::i(a.db().scalar("SELECT COUNT(*) FROM ph_sales")), 3);
    EXPECT_EQ(desk::i(a.row("ph_items", itemId).value("stock_units")), 0);
    EXPECT_EQ(desk::i(a.db().scalar("SELECT SUM(qty_units) FROM ph_batches WHERE item_id = ?", { itemId })), 0);
    EXPECT_DOUBLE_EQ(desk::n(a.row("ph_customers", customer).value("balance")), 2000);
    EXPECT_TRUE(ledgerConsistent(a.db()));
    EXPECT_TRUE(balancesConsistent(a.db()));
    EXPECT_GT(a.db().pending(), 0); // the second sale is still to be sent
    // The counter refuses a pack the ledger does not hold.
    try {
        onePack(a, {});
        ADD_FAILURE() << "a fourth pack was sold out of three";
    } catch (const desk::UserError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("لا يكفي المخزون من بانادول 500"))) << e.message().toStdString();
    }

    a.sync();
    b.sync();
    for (Till* t : { &a, &b }) {
        SCOPED_TRACE(t == &a ? "till A" : "till B");
        EXPECT_EQ(t->db().pending(), 0);
        EXPECT_EQ(desk::i(t->row("ph_items", itemId).value("stock_units")), 0);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT MIN(qty_units) FROM ph_batches WHERE item_id = ?", { itemId })), 0);
        EXPECT_DOUBLE_EQ(desk::n(t->row("ph_customers", customer).value("balance")), 2000);
        EXPECT_TRUE(ledgerConsistent(t->db()));
        EXPECT_TRUE(balancesConsistent(t->db()));
    }
    EXPECT_THROW(onePack(b, {}), desk::UserError);
    EXPECT_EQ(server.storedRow(ws, "ph_items", itemId).value("stock_units").toDouble(), 0);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customer).value("balance").toDouble(), 2000);
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QStringLiteral("; ")).toStdString();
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

// Goods received from a supplier, part of the batch given back to it: the return's rows
// reach the server once each, whatever the number of syncs, and the server's stock and
// balance, computed from the rows it holds, are the till's; a second till pulls the same.
TEST_F(TwoTills, AReturnToTheSupplierReachesTheServerOnceAndAgreesEverywhere)
{
    Till a;
    Till b;
    a.link(server, "mona@noor.test", "owner-pass");
    b.link(server, "adel@noor.test", "manager-pass");

    const QString itemId = a.ph->saveItem({ { "name", "بانادول 500" }, { "pack_units", 10 }, { "sell_price", 1000 } });
    const QString supplier = a.db().insert("ph_suppliers", { { "name", "مستودع الرازي" }, { "balance", 0 } });
    // 10 packs at 600 and 2 free: 120 units at 50 each, 6,000 owed.
    const QString purchase =
        a.ph->receive({ { .item = a.row("ph_items", itemId), .packs = 10, .bonus = 2, .cost = 600, .batch = "L-9", .expiry = "06/2031" } },
                      "F-12", supplier, 0, 0);
    a.sync();
    const QString batch = desk::s(a.db().one("SELECT batch_id FROM ph_purchase_lines WHERE purchase_id = ?", { purchase })->value("batch_id"));
    ASSERT_EQ(desk::s(a.row("ph_batches", batch).value("expires_on")), "2031-06-28");
    ASSERT_DOUBLE_EQ(server.storedRow(ws, "ph_suppliers", supplier).value("balance").toDouble(), 6000);
    const int movementsBefore = server.rowCount(ws, "ph_movements");
    const int paymentsBefore = server.rowCount(ws, "ph_payments");

    const QString payment = a.ph->returnToSupplier(batch, 30, supplier, "damaged");
    const QString movement = desk::s(a.db().one("SELECT id FROM ph_movements WHERE source_id = ?", { payment })->value("id"));
    a.sync();
    a.sync();
    b.sync();

    // Exactly the two new rows, each once, as the till wrote them.
    EXPECT_EQ(server.rowCount(ws, "ph_movements"), movementsBefore + 1);
    EXPECT_EQ(server.rowCount(ws, "ph_payments"), paymentsBefore + 1);
    const QJsonObject storedMove = server.storedRow(ws, "ph_movements", movement);
    EXPECT_EQ(storedMove.value("type").toString(), "supplier_return");
    EXPECT_EQ(storedMove.value("qty_units").toDouble(), -30);
    EXPECT_EQ(storedMove.value("batch_id").toString(), batch);
    EXPECT_EQ(storedMove.value("source_id").toString(), payment);
    const QJsonObject storedPayment = server.storedRow(ws, "ph_payments", payment);
    EXPECT_EQ(storedPayment.value("method").toString(), "supplier_return");
    EXPECT_DOUBLE_EQ(storedPayment.value("amount").toDouble(), 1500);
    EXPECT_EQ(storedPayment.value("supplier_id").toString(), supplier);
    // The invoice is as it was received.
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_purchases", purchase).value("total").toDouble(), 6000);

    EXPECT_EQ(server.storedRow(ws, "ph_batches", batch).value("qty_units").toDouble(), 90);
    EXPECT_EQ(server.storedRow(ws, "ph_items", itemId).value("stock_units").toDouble(), 90);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_suppliers", supplier).value("balance").toDouble(), 4500);
    for (Till* t : { &a, &b }) {
        SCOPED_TRACE(t == &a ? "till A" : "till B");
        EXPECT_EQ(t->db().pending(), 0);
        EXPECT_EQ(desk::i(t->row("ph_batches", batch).value("qty_units")), 90);
        EXPECT_EQ(desk::i(t->row("ph_items", itemId).value("stock_units")), 90);
        EXPECT_DOUBLE_EQ(desk::n(t->row("ph_suppliers", supplier).value("balance")), 4500);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(*) FROM ph_payments WHERE method = 'supplier_return'")), 1);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(*) FROM ph_movements WHERE type = 'supplier_return'")), 1);
        EXPECT_TRUE(ledgerConsistent(t->db()));
    }
}

// A wrong payment and a wrong expense put right on one till: each reversing row reaches the
// server once, whatever the number of syncs, the cancelled rows stay as they were, and the
// server's balance, computed from the rows it holds, is the till's; a second till pulls the same.
TEST_F(TwoTills, AReversedPaymentAndExpenseReachTheServerOnceAndAgreeEverywhere)
{
    Till a;
    Till b;
    a.link(server, "mona@noor.test", "owner-pass");
    b.link(server, "adel@noor.test", "manager-pass");

    const QString customer = a.db().insert("ph_customers", { { "name", "أبو سامر" }, { "balance", 0 } });
    const QString itemId = a.ph->saveItem({ { "name", "بانادول 500" }, { "pack_units", 1 }, { "sell_price", 1000 } });
    a.ph->addStock(a.row("ph_items", itemId), "L-1", "2031-06-28", 50, 500);
    a.ph->sell({ { a.row("ph_items", itemId), "pack", 5, 1000 } }, customer, "cash", 0, 0); // 5,000 owed
    const QString paid = a.ph->payment(customer, "cash", "دفعة", {}, 3000);
    const QString spent = a.ph->expense("electricity", {}, {}, 750);
    a.sync();
    ASSERT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customer).value("balance").toDouble(), 2000);
    const int paymentsBefore = server.rowCount(ws, "ph_payments");
    const int expensesBefore = server.rowCount(ws, "ph_expenses");

    const QString paymentReversal = a.ph->reversePayment(paid, "سُجّلت مرتين");
    const QString expenseReversal = a.ph->reverseExpense(spent, "دفعها المالك");
    a.sync();
    a.sync();
    b.sync();

    // Exactly the two new rows, each once, as the till wrote them; the cancelled ones untouched.
    EXPECT_EQ(server.rowCount(ws, "ph_payments"), paymentsBefore + 1);
    EXPECT_EQ(server.rowCount(ws, "ph_expenses"), expensesBefore + 1);
    const QJsonObject storedReversal = server.storedRow(ws, "ph_payments", paymentReversal);
    EXPECT_DOUBLE_EQ(storedReversal.value("amount").toDouble(), -3000);
    EXPECT_EQ(storedReversal.value("customer_id").toString(), customer);
    EXPECT_EQ(storedReversal.value("method").toString(), "cash");
    EXPECT_EQ(storedReversal.value("note").toString(), "سُجّلت مرتين");
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_payments", paid).value("amount").toDouble(), 3000);
    const QJsonObject storedExpense = server.storedRow(ws, "ph_expenses", expenseReversal);
    EXPECT_DOUBLE_EQ(storedExpense.value("amount").toDouble(), -750);
    EXPECT_EQ(storedExpense.value("reference").toString(), spent);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_expenses", spent).value("amount").toDouble(), 750);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customer).value("balance").toDouble(), 5000);
    for (Till* t : { &a, &b }) {
        SCOPED_TRACE(t == &a ? "till A" : "till B");
        EXPECT_EQ(t->db().pending(), 0);
        EXPECT_DOUBLE_EQ(desk::n(t->row("ph_customers", customer).value("balance")), 5000);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(*) FROM ph_payments WHERE amount < 0")), 1);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(*) FROM ph_expenses WHERE amount < 0")), 1);
        EXPECT_EQ(pharmacy::Pharmacy::reversedAmong(t->db(), "ph_payments", { paid }).size(), 1);
        EXPECT_TRUE(balancesConsistent(t->db()));
    }
    // The other till cannot cancel it a second time.
    EXPECT_EQ(b.ph->reversalRefusal("ph_payments", paid), "أُلغيت هذه الدفعة من قبل.");
}

// Both tills cancel the same payment while offline: they write the same row, so the server
// keeps one reversal and the customer owes the payment once again, not twice.
TEST_F(TwoTills, TheSamePaymentCancelledOnTwoOfflineTillsIsCancelledOnce)
{
    Till a;
    Till b;
    a.link(server, "mona@noor.test", "owner-pass");
    b.link(server, "adel@noor.test", "manager-pass");
    const QString customer = a.db().insert("ph_customers", { { "name", "أبو سامر" }, { "balance", 0 } });
    const QString paid = a.ph->payment(customer, "cash", {}, {}, 3000);
    a.sync();
    b.sync();
    ASSERT_DOUBLE_EQ(desk::n(b.row("ph_customers", customer).value("balance")), -3000);
    const int paymentsBefore = server.rowCount(ws, "ph_payments");

    goOffline();
    a.ph->reversePayment(paid, "من الصندوق الأول");
    // A second later, so that the second till's row is the newer one.
    const QDeadlineTimer later(1100);
    while (!later.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    b.ph->reversePayment(paid, "من الصندوق الثاني");
    server.clearFaults();
    b.sync();
    a.sync();
    b.sync();
    a.sync();

    EXPECT_EQ(server.rowCount(ws, "ph_payments"), paymentsBefore + 1);
    EXPECT_EQ(server.storedRow(ws, "ph_payments", pharmacy::Pharmacy::reversalId(paid)).value("note").toString(), "من الصندوق الثاني");
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customer).value("balance").toDouble(), 0);
    for (Till* t : { &a, &b }) {
        SCOPED_TRACE(t == &a ? "till A" : "till B");
        EXPECT_EQ(t->db().pending(), 0);
        EXPECT_EQ(desk::i(t->db().scalar("SELECT COUNT(*) FROM ph_payments WHERE amount < 0")), 1);
        EXPECT_EQ(desk::s(t->row("ph_payments", pharmacy::Pharmacy::reversalId(paid)).value("note")), "من الصندوق الثاني");
        EXPECT_DOUBLE_EQ(desk::n(t->row("ph_customers", customer).value("balance")), 0);
        EXPECT_TRUE(balancesConsistent(t->db()));
    }
}
