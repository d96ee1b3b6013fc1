#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class SaleTest : public TradeFixture
{
};

TEST_F(SaleTest, DeviceNumbersItsSalesInItsOwnBlock)
{
    session().setDeviceId(QStringLiteral("3"));
    const Row it = addItem();
    addBatch(desk::s(it["id"]), dayOffset(100), 100);

    // A sale pulled from device 5 does not move device 3's numbering.
    db().insert(QStringLiteral("ph_sales"), { { QStringLiteral("number"), 500007 }, { QStringLiteral("device_id"), 5 },
                                              { QStringLiteral("total"), 0 }, { QStringLiteral("paid"), 0 } });

    const QString first = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const QString second = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(desk::i(sale(first)["number"]), 300001);
    EXPECT_EQ(desk::i(sale(second)["number"]), 300002);
    EXPECT_EQ(desk::i(sale(first)["device_id"]), 3);

    // A device without number continues after the highest number of all sales.
    session().setDeviceId({});
    const QString third = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(desk::i(sale(third)["number"]), 500008);
    EXPECT_TRUE(sale(third)["device_id"].isNull());
}

TEST_F(SaleTest, FirstSaleWithoutDeviceNumberIsOne)
{
    const Row it = addItem();
    addBatch(desk::s(it["id"]), {}, 10);
    const QString id = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(desk::i(sale(id)["number"]), 1);
}

TEST_F(SaleTest, RefusedSaleUsesNoNumberAndWritesNothing)
{
    session().setDeviceId(QStringLiteral("3"));
    const Row it = addItem();
    addBatch(desk::s(it["id"]), dayOffset(30), 25);
    const QString before = snapshot();
    // The second line sees what the first one took.
    EXPECT_TRUE(refused(QStringLiteral("لا يكفي المخزون من Item 1: المتوفر علبة واحدة و 5 حبات."),
                        [&] { ph->sell({ line(it, 1), line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0); }));
    EXPECT_EQ(snapshot(), before);

    const QString id = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(desk::i(sale(id)["number"]), 300001);
}

TEST_F(SaleTest, WritesTheSaleItsLinesAndMovements)
{
    const Row it = addItem({ { QStringLiteral("strip_units"), 5 } }); // 10 units per pack, 1,000 a pack
    const QString itemId = desk::s(it["id"]);
    const QString early = addBatch(itemId, dayOffset(10), 12, 40);
    const QString late = addBatch(itemId, dayOffset(200), 50, 60);

    const QString id = ph->sell({ line(it, 1), line(it, 3, QStringLiteral("unit")) }, {}, QStringLiteral("card"),
                                std::nullopt, 0);
    const Row s = sale(id);
    EXPECT_EQ(desk::n(s["subtotal"]), 1300);
    EXPECT_EQ(desk::n(s["total"]), 1300);
    EXPECT_EQ(desk::n(s["paid"]), 1300);
    EXPECT_EQ(desk::n(s["discount"]), 0);
    EXPECT_EQ(desk::n(s["returned"]), 0);
    // 10 + 2 units at 40 from the early batch, 1 at 60 from the late one.
    EXPECT_EQ(desk::n(s["cost"]), 12 * 40 + 60);
    EXPECT_EQ(desk::s(s["method"]), QStringLiteral("card"));
    EXPECT_EQ(desk::s(s["currency"]), QStringLiteral("SYP"));
    EXPECT_EQ(desk::s(s["user_id"]), QStringLiteral("u-1"));
    EXPECT_EQ(desk::s(s["sold_at"]), desk::nowUtc());
    EXPECT_TRUE(s["customer_id"].isNull());
    EXPECT_TRUE(s["cost_second"].isNull());
    EXPECT_TRUE(s["rate"].isNull());

    const Rows lines = saleLines(id);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(desk::s(lines[0]["unit"]), QStringLiteral("pack"));
    EXPECT_EQ(desk::i(lines[0]["qty_units"]), 10);
    EXPECT_EQ(desk::n(lines[0]["total"]), 1000);
    EXPECT_EQ(desk::n(lines[0]["cost"]), 400);
    EXPECT_EQ(desk::i(lines[1]["qty"]), 3);
    EXPECT_EQ(desk::i(lines[1]["qty_units"]), 3);
    EXPECT_EQ(desk::n(lines[1]["unit_price"]), 100);
    EXPECT_EQ(desk::n(lines[1]["cost"]), 2 * 40 + 60);
    EXPECT_EQ(desk::i(lines[1]["returned_units"]), 0);

    const Rows moves = db().q(QStringLiteral("SELECT * FROM ph_movements WHERE type = 'sale' AND source_id = ?"),
                              { lines[1]["id"] });
    ASSERT_EQ(moves.size(), 2);
    for (const Row& m : moves)
        EXPECT_EQ(desk::s(m["source_type"]), QStringLiteral("App\\Models\\Pharmacy\\SaleLine"));
    EXPECT_EQ(qtyOf(early), 0);
    EXPECT_EQ(qtyOf(late), 49);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(SaleTest, PaidAndDiscountAreLimited)
{
    const Row it = addItem();
    addBatch(desk::s(it["id"]), {}, 100);

    const QString over = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), 5000, 0);
    EXPECT_EQ(desk::n(sale(over)["total"]), 2000);
    EXPECT_EQ(desk::n(sale(over)["paid"]), 2000); // change is not stored

    const QString free = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 9999);
    EXPECT_EQ(desk::n(sale(free)["discount"]), 2000);
    EXPECT_EQ(desk::n(sale(free)["total"]), 0);
    EXPECT_EQ(desk::n(sale(free)["paid"]), 0);

    const QString c = addCustomer(QStringLiteral("سمير"));
    const QString negative = ph->sell({ line(it, 1) }, c, QStringLiteral("cash"), -5, -300);
    EXPECT_EQ(desk::n(sale(negative)["discount"]), 0);
    EXPECT_EQ(desk::n(sale(negative)["total"]), 1000);
    EXPECT_EQ(desk::n(sale(negative)["paid"]), 0);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), c), 1000);
}

TEST_F(SaleTest, RemainderUpToAThousandthCountsAsPaid)
{
    const Row it = addItem();
    addBatch(desk::s(it["id"]), {}, 100);
    const QString id = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), 1999.999, 0);
    EXPECT_NEAR(desk::n(sale(id)["paid"]), 1999.999, 1e-9);
    EXPECT_TRUE(refused(QStringLiteral("اختر الزبون لتسجيل الباقي ديناً عليه."),
                        [&] { ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), 1999.998, 0); }));
}

TEST_F(SaleTest, LinesOfOneItemInDifferentUnitsShareTheBatches)
{
    const Row it = addItem({ { QStringLiteral("strip_units"), 5 } });
    const QString itemId = desk::s(it["id"]);
    const QString a = addBatch(itemId, dayOffset(5), 15);
    const QString b = addBatch(itemId, dayOffset(50), 10);

    // The strip line sees that the pack line already took 10 of the 25 units.
    EXPECT_TRUE(refused(QStringLiteral("لا يكفي المخزون من Item 1: المتوفر علبة واحدة و 5 حبات."), [&] {
        ph->sell({ line(it, 1), line(it, 4, QStringLiteral("strip")) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    }));
    EXPECT_EQ(qtyOf(a), 15);

    ph->sell({ line(it, 1), line(it, 2, QStringLiteral("strip")) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(qtyOf(a), 0);
    EXPECT_EQ(qtyOf(b), 5);
    EXPECT_EQ(stockOf(itemId), 5);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(SaleTest, ExpiredBatchesAreNotSellable)
{
    const Row it = addItem();
    const QString itemId = desk::s(it["id"]);
    addBatch(itemId, dayOffset(-1), 40);
    const QString today = addBatch(itemId, dayOffset(0), 5);
    EXPECT_TRUE(refused(QStringLiteral("لا يكفي المخزون من Item 1: المتوفر 5 حبات."),
                        [&] { ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0); }));
    ph->sell({ line(it, 5, QStringLiteral("unit")) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(qtyOf(today), 0);
    EXPECT_EQ(stockOf(itemId), 40);
}

TEST_F(SaleTest, CreditLimitBindsAssistantsButNotManagers)
{
    const Row it = addItem({ { QStringLiteral("pack_units"), 1 }, { QStringLiteral("sell_price"), 5000 } });
    addBatch(desk::s(it["id"]), {}, 100);
    const QString ahmad = addCustomer(QStringLiteral("أحمد"), 50000);

    ph->sell({ line(it, 9) }, ahmad, QStringLiteral("cash"), 0, 0); // owner: 45,000 on credit
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), ahmad), 45000);

    signIn(QStringLiteral("assistant"));
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("يتجاوز سقف دين أحمد (50,000 ل.س). عليه الآن 45,000 ل.س: يوافق الصيدلي المسؤول."),
                        [&] { ph->sell({ line(it, 2) }, ahmad, QStringLiteral("cash"), 0, 0); }));
    EXPECT_EQ(snapshot(), before);
    // Within the limit the assistant may sell on credit.
    ph->sell({ line(it, 1) }, ahmad, QStringLiteral("cash"), 0, 0);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), ahmad), 50000);

    signIn(QStringLiteral("manager"));
    ph->sell({ line(it, 2) }, ahmad, QStringLiteral("cash"), 0, 0);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), ahmad), 60000);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(SaleTest, OverTheCreditLimit)
{
    const auto customer = [](QVariant balance, QVariant limit) {
        return Row { { QStringLiteral("balance"), balance }, { QStringLiteral("credit_limit"), limit } };
    };
    const struct
    {
        const char* name;
        Row customer;
        double owed;
        bool over;
    } cases[] = {
        { "within", customer(45000, 50000), 5000, false },
        { "over by one", customer(45000, 50000), 5001, true },
        { "within a thousandth", customer(45000, 50000), 5000.0005, false },
        { "no limit", customer(45000, 0), 1e9, false },
        { "no limit written", customer(45000, QVariant()), 1e9, false },
        { "over already, nothing more owed", customer(60000, 50000), 0, false },
        { "over already, more owed", customer(60000, 50000), 1, true },
        { "in credit", customer(-20000, 10000), 25000, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pharmacy::overCreditLimit(c.customer, c.owed), c.over) << c.name;
}

TEST_F(SaleTest, PrescriptionOnlyItemsOfASale)
{
    addDrug({ { QStringLiteral("id"), QStringLiteral("d-aug") }, { QStringLiteral("name"), QStringLiteral("Augmentin") },
              { QStringLiteral("rx_only"), 1 } });
    addDrug({ { QStringLiteral("id"), QStringLiteral("d-pan") }, { QStringLiteral("name"), QStringLiteral("Panadol") },
              { QStringLiteral("rx_only"), 0 } });
    const Row own = addItem({ { QStringLiteral("name"), QStringLiteral("Concor") }, { QStringLiteral("strength"), QStringLiteral("5 mg") },
                              { QStringLiteral("rx_only"), 1 } });
    const Row plain = addItem({ { QStringLiteral("name"), QStringLiteral("Zyrtec") } });
    Row fromDrug = addItem({ { QStringLiteral("name"), QStringLiteral("Augmentin") }, { QStringLiteral("drug_id"), QStringLiteral("d-aug") } });
    Row unmarked = addItem({ { QStringLiteral("name"), QStringLiteral("Augmentin Duo") }, { QStringLiteral("drug_id"), QStringLiteral("d-aug") } });
    const Row overTheCounter = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") }, { QStringLiteral("drug_id"), QStringLiteral("d-pan") } });
    // An item pulled without a mark of its own takes its drug's; one the pharmacist marked keeps it.
    db().exec(QStringLiteral("UPDATE ph_items SET rx_only = NULL WHERE id = ?"), { fromDrug["id"] });
    db().exec(QStringLiteral("UPDATE ph_items SET rx_only = 0 WHERE id = ?"), { unmarked["id"] });
    fromDrug = item(desk::s(fromDrug["id"]));
    unmarked = item(desk::s(unmarked["id"]));

    EXPECT_TRUE(ph->prescriptionOnly(own));
    EXPECT_FALSE(ph->prescriptionOnly(plain));
    EXPECT_TRUE(ph->prescriptionOnly(fromDrug));
    EXPECT_FALSE(ph->prescriptionOnly(unmarked));
    EXPECT_FALSE(ph->prescriptionOnly(overTheCounter));

    for (const Row& r : { own, plain, fromDrug, unmarked, overTheCounter })
        addBatch(desk::s(r["id"]), {}, 100);
    const QString id = ph->sell({ line(plain, 1), line(own, 1), line(fromDrug, 1), line(unmarked, 1),
                                  line(own, 2, QStringLiteral("unit")), line(overTheCounter, 1) },
                                {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(ph->prescriptionItems(id), (QStringList { QStringLiteral("Concor 5 mg"), QStringLiteral("Augmentin") }));
}

TEST_F(SaleTest, SecondCurrencyCostFollowsTheBatchRates)
{
    setRate(12000);
    const Row it = addItem({ { QStringLiteral("pack_units"), 1 } });
    const QString itemId = desk::s(it["id"]);
    addBatch(itemId, dayOffset(10), 3, 5000, {}, 10000);
    addBatch(itemId, dayOffset(20), 5, 6000); // no rate: adds nothing
    const QString id = ph->sell({ line(it, 5) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_DOUBLE_EQ(desk::n(sale(id)["cost_second"]), 1.5);
    EXPECT_EQ(desk::n(sale(id)["rate"]), 12000);
    EXPECT_EQ(desk::n(sale(id)["cost"]), 3 * 5000 + 2 * 6000);

}

TEST_F(SaleTest, CreditSaleRaisesTheCustomerBalance)
{
    const Row it = addItem();
    addBatch(desk::s(it["id"]), {}, 100);
    const QString c = addCustomer(QStringLiteral("سمير"));
    ph->sell({ line(it, 3) }, c, QStringLiteral("cash"), 1000, 500);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), c), 1500);
    EXPECT_TRUE(documentsConsistent());
}

} // namespace
} // namespace pharmacy::test
