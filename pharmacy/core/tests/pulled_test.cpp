#include "trade_fixture.h"

#include "desk/core/platform/testing/desk_probe.h"

#include <QJsonArray>
#include <QJsonObject>

namespace pharmacy::test {
namespace {

// Rows arriving from the server carry its figures, which do not count what this device
// has not sent yet: after every pulled page, stock and balances are the ledger's again.
class Pulled : public TradeFixture
{
protected:
    desk::testing::DeskProbe probe() { return desk::testing::DeskProbe(session()); }

    void SetUp() override
    {
        TradeFixture::SetUp();
        it = addItem();
        itemId = desk::s(it["id"]);
        batchId = addBatch(itemId, {}, 100);
        customer = addCustomer(QStringLiteral("أبو سامر"));
        supplier = addSupplier(QStringLiteral("مستودع الشام"));
    }

    // A row as the server would send it: the local row with some columns replaced.
    QVariantMap served(const QString& table, const QString& id, const QVariantMap& values)
    {
        QVariantMap row = db().find(table, id).value_or(Row());
        row.remove(QStringLiteral("_dirty"));
        for (auto k = values.begin(); k != values.end(); ++k)
            row.insert(k.key(), k.value());
        return row;
    }

    double balance(const QString& table, const QString& id) { return balanceOf(table, id); }

    Row it;
    QString itemId, batchId, customer, supplier;
};

TEST_F(Pulled, ServerFiguresGiveWayToTheLedgerHere)
{
    // Sold here on credit, not sent: the server still counts 100 units and no debt.
    ph->sell({ line(it, 3) }, customer, QStringLiteral("cash"), 1000, 0);
    ASSERT_EQ(stockOf(itemId), 70);
    ASSERT_EQ(balance(QStringLiteral("ph_customers"), customer), 2000);

    probe()._apply(QStringLiteral("ph_items"), { served(QStringLiteral("ph_items"), itemId, { { "stock_units", 100 } }) }, {});
    probe()._apply(QStringLiteral("ph_batches"), { served(QStringLiteral("ph_batches"), batchId, { { "qty_units", 100 } }) }, {});
    probe()._apply(QStringLiteral("ph_customers"), { served(QStringLiteral("ph_customers"), customer, { { "balance", 0 } }) }, {});
    EXPECT_EQ(stockOf(itemId), 70);
    EXPECT_EQ(qtyOf(batchId), 70);
    EXPECT_EQ(balance(QStringLiteral("ph_customers"), customer), 2000);

    // Another till's sale of the same batch, its payment and a supplier's invoice and
    // payment arrive as rows of their own tables.
    const QVariantMap movement { { "id", "m-other" }, { "item_id", itemId }, { "batch_id", batchId }, { "type", "sale" },
                                 { "qty_units", -10 }, { "unit_cost", 5 } };
    probe()._apply(QStringLiteral("ph_movements"), { movement }, {});
    EXPECT_EQ(stockOf(itemId), 60);
    EXPECT_EQ(qtyOf(batchId), 60);
    const QVariantList payments {
        QVariantMap { { "id", "p-customer" }, { "customer_id", customer }, { "amount", 500 }, { "method", "cash" } },
        QVariantMap { { "id", "p-supplier" }, { "supplier_id", supplier }, { "amount", 300 }, { "method", "cash" } },
    };
    probe()._apply(QStringLiteral("ph_payments"), payments, {});
    probe()._apply(QStringLiteral("ph_purchases"),
                     { QVariantMap { { "id", "u-1" }, { "supplier_id", supplier }, { "total", 5000 }, { "discount", 200 },
                                     { "paid", 1000 }, { "balance", 999 } } },
                     {});
    EXPECT_EQ(balance(QStringLiteral("ph_customers"), customer), 1500);
    EXPECT_EQ(balance(QStringLiteral("ph_suppliers"), supplier), 5000 - 200 - 1000 - 300);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());

    // The server takes them back: what they counted goes with them.
    probe()._context(QJsonObject { { "deletions", QJsonArray { QJsonObject { { "table_name", "ph_movements" }, { "row_id", "m-other" } },
                                                                 QJsonObject { { "table_name", "ph_payments" }, { "row_id", "p-customer" } },
                                                                 QJsonObject { { "table_name", "ph_purchases" }, { "row_id", "u-1" } } } } });
    EXPECT_EQ(stockOf(itemId), 70);
    EXPECT_EQ(qtyOf(batchId), 70);
    EXPECT_EQ(balance(QStringLiteral("ph_customers"), customer), 2000);
    EXPECT_EQ(balance(QStringLiteral("ph_suppliers"), supplier), -300);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());
}

// A row changed here and not sent takes only the server's figures; they too give way.
TEST_F(Pulled, ADirtyRowTakesTheLedgersFigureToo)
{
    db().update(QStringLiteral("ph_items"), itemId, { { "shelf", "A3" } });
    ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    probe()._apply(QStringLiteral("ph_items"),
                     { served(QStringLiteral("ph_items"), itemId, { { "stock_units", 100 }, { "shelf", "B1" } }) }, {});
    EXPECT_EQ(desk::s(item(itemId)["shelf"]), QStringLiteral("A3"));
    EXPECT_EQ(stockOf(itemId), 90);
}

// What the end of a first download runs: every figure of the store, by the same rules
// as one item's _recalc and one customer's balance.
TEST_F(Pulled, EverythingAgreesWithTheOneByOneRules)
{
    const Row other = addItem();
    const QString otherId = desk::s(other["id"]);
    const QString dated = addBatch(otherId, dayOffset(40), 25);
    addBatch(otherId, {}, 7);
    addMovement(otherId, {}, QStringLiteral("adjustment"), -2); // a movement without batch
    const Row empty = addItem();                                   // no movements at all
    ph->sell({ line(it, 2), line(other, 1) }, customer, QStringLiteral("cash"), 0, 0);
    ph->payment(customer, QStringLiteral("cash"), {}, {}, 700);
    ph->receive({ purchase(it, 4, 900) }, QStringLiteral("F-1"), supplier, 100, 500);
    const QString wanted = snapshot();

    db().exec(QStringLiteral("UPDATE ph_items SET stock_units = 999"));
    db().exec(QStringLiteral("UPDATE ph_batches SET qty_units = -5"));
    db().exec(QStringLiteral("UPDATE ph_customers SET balance = 1"));
    db().exec(QStringLiteral("UPDATE ph_suppliers SET balance = NULL"));
    desk::PulledRows all;
    all.all = true;
    db().tx([&](desk::Tx& tx) { Pharmacy::_reconcilePulled(tx, all); });
    EXPECT_EQ(snapshot(), wanted);
    EXPECT_EQ(stockOf(desk::s(empty["id"])), 0);
    EXPECT_EQ(qtyOf(dated), 25 - 10);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());
}

} // namespace
} // namespace pharmacy::test
