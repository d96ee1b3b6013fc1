#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class PurchaseTest : public TradeFixture
{
protected:
    Row purchaseRow(const QString& id) { return db().find(QStringLiteral("ph_purchases"), id).value_or(Row()); }
    Rows purchaseLines(const QString& id)
    {
        return db().q(QStringLiteral("SELECT * FROM ph_purchase_lines WHERE purchase_id = ? ORDER BY rowid"), { id });
    }
};

TEST_F(PurchaseTest, BonusPacksSpreadTheCost)
{
    const Row it = addItem(); // 10 units per pack
    const QString itemId = desk::s(it["id"]);
    const QString id = ph->receive({ purchase(it, 10, 1000, 2, QStringLiteral("B1"), dayOffset(365), 1500) },
                                   QStringLiteral("INV-7"), {}, 0, 0);

    const Row p = purchaseRow(id);
    EXPECT_EQ(desk::n(p["total"]), 10000);
    EXPECT_EQ(desk::s(p["reference"]), QStringLiteral("INV-7"));
    EXPECT_EQ(desk::s(p["purchased_on"]), dayOffset(0));
    EXPECT_EQ(desk::s(p["currency"]), QStringLiteral("SYP"));
    EXPECT_EQ(desk::s(p["user_id"]), QStringLiteral("u-1"));
    EXPECT_TRUE(p["supplier_id"].isNull());
    EXPECT_TRUE(p["method"].isNull());

    const Rows lines = purchaseLines(id);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(desk::n(lines[0]["total"]), 10000);
    EXPECT_EQ(desk::i(lines[0]["bonus_packs"]), 2);
    EXPECT_EQ(desk::s(lines[0]["batch_no"]), QStringLiteral("B1"));

    const QString batchId = desk::s(lines[0]["batch_id"]);
    EXPECT_EQ(qtyOf(batchId), 120);
    EXPECT_DOUBLE_EQ(desk::n(batch(batchId)["unit_cost"]), 10000.0 / 120);
    const Rows moves = movements(itemId);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(desk::s(moves[0]["type"]), QStringLiteral("purchase"));
    EXPECT_EQ(desk::s(moves[0]["source_type"]), QStringLiteral("App\\Models\\Pharmacy\\Purchase"));
    EXPECT_EQ(desk::s(moves[0]["source_id"]), id);

    const Row after = item(itemId);
    EXPECT_EQ(desk::n(after["cost_price"]), 1000);
    EXPECT_EQ(desk::n(after["sell_price"]), 1500);
    EXPECT_EQ(desk::i(after["stock_units"]), 120);
    EXPECT_EQ(desk::i(after["_dirty"]), 1);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(PurchaseTest, FreePacksOnlyCostNothing)
{
    const Row it = addItem();
    const QString id = ph->receive({ purchase(it, 0, 800, 3) }, {}, {}, 0, 0);
    EXPECT_EQ(desk::n(purchaseRow(id)["total"]), 0);
    const QString batchId = desk::s(purchaseLines(id)[0]["batch_id"]);
    EXPECT_EQ(qtyOf(batchId), 30);
    EXPECT_EQ(desk::n(batch(batchId)["unit_cost"]), 0);
}

TEST_F(PurchaseTest, SameBatchMergesWithAQuantityWeightedCost)
{
    const Row it = addItem({ { QStringLiteral("pack_units"), 1 } });
    const QString itemId = desk::s(it["id"]);
    const QString held = addBatch(itemId, dayOffset(100), 10, 5, QStringLiteral("L1"));
    const QString empty = addBatch(itemId, dayOffset(200), 0, 9, QStringLiteral("L2"));

    ph->receive({ purchase(it, 30, 7, 0, QStringLiteral("L1"), dayOffset(100)),
                  purchase(it, 4, 3, 0, QStringLiteral("L2"), dayOffset(200)) },
                {}, {}, 0, 0);
    EXPECT_EQ(qtyOf(held), 40);
    EXPECT_DOUBLE_EQ(desk::n(batch(held)["unit_cost"]), 6.5);
    EXPECT_EQ(qtyOf(empty), 4);
    EXPECT_DOUBLE_EQ(desk::n(batch(empty)["unit_cost"]), 3);
    EXPECT_EQ(rows(QStringLiteral("ph_batches")), 2);
    // The later line of the same item sets the pack cost; sell price 0 keeps the price.
    EXPECT_EQ(desk::n(item(itemId)["cost_price"]), 3);
    EXPECT_EQ(desk::n(item(itemId)["sell_price"]), 1000);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(PurchaseTest, DiscountPaidAndSupplierBalance)
{
    const Row it = addItem();
    const QString supplier = addSupplier(QStringLiteral("مستودع الشام"));

    const QString id = ph->receive({ purchase(it, 10, 1000) }, QStringLiteral("F-1"), supplier, 500, 2000);
    EXPECT_EQ(desk::s(purchaseRow(id)["method"]), QStringLiteral("cash"));
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 7500);

    const QString over = ph->receive({ purchase(it, 1, 1000) }, {}, supplier, 5000, -10);
    EXPECT_EQ(desk::n(purchaseRow(over)["discount"]), 1000);
    EXPECT_EQ(desk::n(purchaseRow(over)["paid"]), 0);
    EXPECT_TRUE(purchaseRow(over)["method"].isNull());
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 7500);

    // Paying more than the invoice lowers what the pharmacy owes.
    ph->receive({ purchase(it, 1, 1000) }, {}, supplier, 0, 3000);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 5500);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(PurchaseTest, NegativeCountsAreTakenAsNone)
{
    const Row it = addItem();
    const QString id = ph->receive({ purchase(it, -5, 1000, 10) }, {}, {}, 0, 0);
    EXPECT_EQ(desk::n(purchaseRow(id)["total"]), 0);
    EXPECT_EQ(stockOf(desk::s(it["id"])), 100);
    EXPECT_TRUE(refused(QStringLiteral("أضف صنفاً واحداً على الأقل إلى الفاتورة."),
                        [&] { ph->receive({ purchase(it, -5, 1000, -2) }, {}, {}, 0, 0); }));
}

// "06/2027" as typed sorted before today: the whole batch counted as expired and the
// counter refused to sell it. Every line's expiry is read as the day it means.
TEST_F(PurchaseTest, ALineExpiryIsStoredAsTheDayItMeansOrRefused)
{
    const Row it = addItem();
    const QString itemId = desk::s(it["id"]);
    const QString id = ph->receive({ purchase(it, 2, 1000, 0, QStringLiteral("A1"), QStringLiteral("06/2027")),
                                     purchase(it, 1, 1000, 0, QStringLiteral("A2"), QStringLiteral("15/07/2027")),
                                     purchase(it, 1, 1000, 0, QStringLiteral("A3"), QStringLiteral("٢٠٢٧/٠٨")) },
                                   {}, {}, 0, 0);
    const Rows lines = purchaseLines(id);
    ASSERT_EQ(lines.size(), 3);
    const QStringList days { QStringLiteral("2027-06-28"), QStringLiteral("2027-07-15"), QStringLiteral("2027-08-28") };
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(desk::s(lines[k]["expires_on"]), days[k]);
        EXPECT_EQ(desk::s(batch(desk::s(lines[k]["batch_id"]))["expires_on"]), days[k]);
    }
    EXPECT_EQ(ph->sellable(itemId), 40);

    // What does not read as a date is refused, and nothing is written.
    for (const char* typed : { "2027/6", "6-2027", "13/2027", "31/02/2027", "June 2027", "27" }) {
        SCOPED_TRACE(typed);
        const QString before = snapshot();
        EXPECT_TRUE(refused(QStringLiteral("اكتب تاريخ الانتهاء هكذا: 2027-06"), [&] {
            ph->receive({ purchase(it, 1, 1000), purchase(it, 1, 1000, 0, {}, QString::fromUtf8(typed)) }, {}, {}, 0, 0);
        }));
        EXPECT_EQ(snapshot(), before);
    }
}

} // namespace
} // namespace pharmacy::test
