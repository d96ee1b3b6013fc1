#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class ReturnTest : public TradeFixture
{
protected:
    QString lineOf(const QString& saleId, int index = 0) { return desk::s(saleLines(saleId).value(index)["id"]); }
};

TEST_F(ReturnTest, RefundIsTheReturnedShareScaledByTheDiscount)
{
    const Row it = addItem(); // 10 units per pack at 1,000
    const QString itemId = desk::s(it["id"]);
    addBatch(itemId, dayOffset(90), 50, 30);
    const QString id = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 200);
    ASSERT_EQ(desk::n(sale(id)["total"]), 1800);

    EXPECT_DOUBLE_EQ(ph->returnItems(id, { { lineOf(id), 5 } }), 450);
    const Row s = sale(id);
    EXPECT_EQ(desk::n(s["returned"]), 450);
    EXPECT_EQ(desk::n(s["cost"]), 15 * 30);
    EXPECT_EQ(desk::i(saleLines(id)[0]["returned_units"]), 5);
    EXPECT_EQ(stockOf(itemId), 35);
    EXPECT_EQ(desk::i(s["_dirty"]), 1);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(ReturnTest, NeverReturnsMoreThanIsLeft)
{
    const Row it = addItem();
    const QString itemId = desk::s(it["id"]);
    addBatch(itemId, {}, 50);
    const QString id = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);

    EXPECT_DOUBLE_EQ(ph->returnItems(id, { { lineOf(id), 3 } }), 300);
    EXPECT_DOUBLE_EQ(ph->returnItems(id, { { lineOf(id), 100 } }), 700);
    EXPECT_DOUBLE_EQ(ph->returnItems(id, { { lineOf(id), 4 } }), 0); // fully returned already
    EXPECT_DOUBLE_EQ(ph->returnItems(id, {}), 0);
    EXPECT_EQ(desk::i(saleLines(id)[0]["returned_units"]), 10);
    EXPECT_EQ(desk::n(sale(id)["returned"]), desk::n(sale(id)["total"]));
    EXPECT_EQ(desk::n(sale(id)["cost"]), 0);
    EXPECT_EQ(stockOf(itemId), 50);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(ReturnTest, PartialReturnsGoBackToTheBatchesTheUnitsCameFrom)
{
    const Row it = addItem({ { QStringLiteral("pack_units"), 1 } });
    const QString itemId = desk::s(it["id"]);
    const QString a = addBatch(itemId, dayOffset(10), 10, 5);
    const QString b = addBatch(itemId, dayOffset(40), 20, 7);
    const QString id = ph->sell({ line(it, 15) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    ASSERT_EQ(qtyOf(a), 0);
    ASSERT_EQ(qtyOf(b), 15);

    ph->returnItems(id, { { lineOf(id), 8 } });
    advance(3600);
    ph->returnItems(id, { { lineOf(id), 7 } });

    EXPECT_EQ(moved(a, QStringLiteral("return")), 10);
    EXPECT_EQ(moved(b, QStringLiteral("return")), 5);
    EXPECT_EQ(qtyOf(a), 10);
    EXPECT_EQ(qtyOf(b), 20);
    for (const Row& m : db().q(QStringLiteral("SELECT * FROM ph_movements WHERE type = 'return'")))
        EXPECT_EQ(desk::n(m["unit_cost"]), desk::s(m["batch_id"]) == a ? 5 : 7);
    EXPECT_EQ(desk::n(sale(id)["cost"]), 0);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(ReturnTest, AssistantsReturnOnlyTodaysSales)
{
    const Row it = addItem();
    addBatch(desk::s(it["id"]), {}, 100);
    advance(-24 * 3600);
    const QString yesterday = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    advance(24 * 3600);
    const QString today = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);

    signIn(QStringLiteral("assistant"));
    EXPECT_DOUBLE_EQ(ph->returnItems(today, { { lineOf(today), 1 } }), 100);
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("مرتجع فاتورة من يوم سابق يسجّله الصيدلي المسؤول."),
                        [&] { ph->returnItems(yesterday, { { lineOf(yesterday), 1 } }); }));
    EXPECT_EQ(snapshot(), before);

    signIn(QStringLiteral("manager"));
    EXPECT_DOUBLE_EQ(ph->returnItems(yesterday, { { lineOf(yesterday), 1 } }), 100);
}

TEST_F(ReturnTest, ReturnOnCreditSaleLowersTheBalance)
{
    setRate(10000);
    const Row it = addItem({ { QStringLiteral("pack_units"), 1 }, { QStringLiteral("sell_price"), 1000 } });
    addBatch(desk::s(it["id"]), {}, 10, 5000, {}, 10000);
    const QString c = addCustomer(QStringLiteral("ليلى"));
    const QString id = ph->sell({ line(it, 4) }, c, QStringLiteral("cash"), 1000, 0);
    ASSERT_EQ(balanceOf(QStringLiteral("ph_customers"), c), 3000);
    ASSERT_DOUBLE_EQ(desk::n(sale(id)["cost_second"]), 2);

    EXPECT_DOUBLE_EQ(ph->returnItems(id, { { lineOf(id), 1 } }), 1000);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), c), 2000);
    EXPECT_DOUBLE_EQ(desk::n(sale(id)["cost_second"]), 1.5);
    // Once returned reaches total - paid the sale counts 0, never a credit.
    ph->returnItems(id, { { lineOf(id), 3 } });
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), c), 0);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(ReturnTest, RoundedSharesNeverReturnMoreThanTheTotal)
{
    // Three lines of 1 each with a discount of 1: every line's share is 0.67,
    // which whole-pound rounding of `returned` would otherwise push to 3 > 2.
    Rows items;
    QList<CartLine> cart;
    for (int k = 0; k < 3; ++k) {
        items << addItem({ { QStringLiteral("pack_units"), 1 }, { QStringLiteral("sell_price"), 1 } });
        addBatch(desk::s(items.last()["id"]), {}, 5);
        cart << line(items.last(), 1);
    }
    const QString id = ph->sell(cart, {}, QStringLiteral("cash"), std::nullopt, 1);
    ASSERT_EQ(desk::n(sale(id)["total"]), 2);
    for (int k = 0; k < 3; ++k)
        ph->returnItems(id, { { lineOf(id, k), 1 } });
    EXPECT_LE(desk::n(sale(id)["returned"]), 2);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(ReturnTest, ALineWhoseMovementsHaveNotArrivedIsRefusedNotRefunded)
{
    const Row it = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") } }); // 10 units a pack
    const QString itemId = desk::s(it["id"]);
    const QString b = addBatch(itemId, {}, 20);
    // A sale from another till: its lines arrived, only 6 of its 10 units' movements did.
    const QString id = db().insert(QStringLiteral("ph_sales"), { { QStringLiteral("total"), 1000 },
                                                                 { QStringLiteral("subtotal"), 1000 },
                                                                 { QStringLiteral("paid"), 1000 },
                                                                 { QStringLiteral("returned"), 0 },
                                                                 { QStringLiteral("cost"), 50 },
                                                                 { QStringLiteral("sold_at"), desk::nowUtc() } });
    const QString lineId = db().insert(QStringLiteral("ph_sale_lines"), { { QStringLiteral("sale_id"), id },
                                                                          { QStringLiteral("item_id"), itemId },
                                                                          { QStringLiteral("qty"), 1 },
                                                                          { QStringLiteral("qty_units"), 10 },
                                                                          { QStringLiteral("total"), 1000 },
                                                                          { QStringLiteral("returned_units"), 0 } });
    db().tx([&](desk::Tx& tx) {
        tx.insert(QStringLiteral("ph_movements"), { { QStringLiteral("item_id"), itemId },
                                                    { QStringLiteral("batch_id"), b },
                                                    { QStringLiteral("type"), QStringLiteral("sale") },
                                                    { QStringLiteral("qty_units"), -6 },
                                                    { QStringLiteral("unit_cost"), 5 },
                                                    { QStringLiteral("source_id"), lineId } });
        ph->_recalc(tx, itemId);
    });
    ASSERT_EQ(stockOf(itemId), 14);

    const QString missing = QStringLiteral("لا يمكن إرجاع Panadol الآن: حركات بيعه لم تصل إلى هذا الجهاز بعد. زامن ثم أعد المحاولة.");
    const QString before = snapshot();
    EXPECT_TRUE(refused(missing, [&] { ph->returnItems(id, { { lineId, 8 } }); }));
    EXPECT_EQ(snapshot(), before);

    // What the movements cover can be returned, and only that is refunded.
    EXPECT_DOUBLE_EQ(ph->returnItems(id, { { lineId, 6 } }), 600);
    EXPECT_EQ(stockOf(itemId), 20);
    EXPECT_EQ(desk::i(saleLines(id)[0]["returned_units"]), 6);
    EXPECT_TRUE(refused(missing, [&] { ph->returnItems(id, { { lineId, 1 } }); }));

    // A line with no movement at all: nothing can go back, nothing is refunded.
    const Row other = addItem({ { QStringLiteral("name"), QStringLiteral("Brufen") } });
    const QString bare = db().insert(QStringLiteral("ph_sale_lines"), { { QStringLiteral("sale_id"), id },
                                                                        { QStringLiteral("item_id"), other["id"] },
                                                                        { QStringLiteral("qty"), 1 },
                                                                        { QStringLiteral("qty_units"), 10 },
                                                                        { QStringLiteral("total"), 500 },
                                                                        { QStringLiteral("returned_units"), 0 } });
    const QString again = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("لا يمكن إرجاع Brufen الآن: حركات بيعه لم تصل إلى هذا الجهاز بعد. زامن ثم أعد المحاولة."),
                        [&] { ph->returnItems(id, { { bare, 10 } }); }));
    EXPECT_EQ(snapshot(), again);
    EXPECT_DOUBLE_EQ(desk::n(sale(id)["returned"]), 600);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(ReturnTest, QuantitiesInTheLinesUnitAsItWasSold)
{
    // A box of 24 tablets in strips of 12 at 24,000; sold as one box and as two strips.
    const Row it = addItem({ { QStringLiteral("name"), QStringLiteral("Augmentin") }, { QStringLiteral("pack_units"), 24 },
                             { QStringLiteral("strip_units"), 12 }, { QStringLiteral("sell_price"), 24000 } });
    const QString itemId = desk::s(it["id"]);
    addBatch(itemId, dayOffset(200), 240, 500);
    const QString id = ph->sell({ line(it, 1), line(it, 2, QStringLiteral("strip")) }, {}, QStringLiteral("cash"),
                                std::nullopt, 0);
    const QString box = lineOf(id, 0);
    const QString strips = lineOf(id, 1);
    const Rows lines = ph->saleLines(id);

    // The line's own unit first, then the item's others.
    EXPECT_EQ(Pharmacy::returnUnits(lines[0]),
              (Labels { { QStringLiteral("pack"), QStringLiteral("علبة") }, { QStringLiteral("strip"), QStringLiteral("شريط") },
                        { QStringLiteral("unit"), QStringLiteral("حبة") } }));
    EXPECT_EQ(Pharmacy::returnUnits(lines[1]).first().first, QStringLiteral("strip"));

    // The box goes back as "1 علبة": 24 tablets into stock, its whole price back.
    EXPECT_DOUBLE_EQ(ph->returnSaleUnits(id, { { box, { QStringLiteral("pack"), 1 } } }), 24000);
    EXPECT_EQ(desk::i(saleLines(id)[0]["returned_units"]), 24);
    // A strip of the two, then 6 tablets of the other.
    EXPECT_DOUBLE_EQ(ph->returnSaleUnits(id, { { strips, { QStringLiteral("strip"), 1 } } }), 12000);
    EXPECT_DOUBLE_EQ(ph->returnSaleUnits(id, { { strips, { QStringLiteral("unit"), 6 } } }), 6000);
    EXPECT_EQ(desk::i(saleLines(id)[1]["returned_units"]), 18);
    EXPECT_EQ(stockOf(itemId), 240 - 48 + 42);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(ReturnTest, ALineSoldInThePackOfItsDayGoesBackInThatPack)
{
    const Row it = addItem({ { QStringLiteral("pack_units"), 24 }, { QStringLiteral("sell_price"), 24000 } });
    const QString itemId = desk::s(it["id"]);
    addBatch(itemId, {}, 100);
    const QString id = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    // The maker's box holds 20 now.
    ph->saveItem({ { QStringLiteral("pack_units"), 20 } }, itemId);
    const Row sold = ph->saleLines(id).first();
    EXPECT_EQ(Pharmacy::returnUnitsPer(sold, QStringLiteral("pack")), 24);
    EXPECT_EQ(Pharmacy::returnUnitsPer(sold, QStringLiteral("unit")), 1);
    EXPECT_DOUBLE_EQ(ph->returnSaleUnits(id, { { lineOf(id), { QStringLiteral("pack"), 1 } } }), 24000);
    EXPECT_EQ(desk::i(saleLines(id)[0]["returned_units"]), 24);
}

TEST_F(ReturnTest, QuantitiesInUnitsAreRefusedWhenTheyExceedWhatIsLeft)
{
    const Row it = addItem({ { QStringLiteral("name"), QStringLiteral("Brufen") }, { QStringLiteral("pack_units"), 24 },
                             { QStringLiteral("strip_units"), 12 }, { QStringLiteral("sell_price"), 2400 } });
    addBatch(desk::s(it["id"]), {}, 100);
    const QString id = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const QString sold = lineOf(id);
    ASSERT_DOUBLE_EQ(ph->returnItems(id, { { sold, 30 } }), 3000); // 18 tablets left

    const struct
    {
        const char* name;
        QMap<QString, Pharmacy::SaleQty> asked;
        QString refusal;
    } cases[] = {
        { "a box more than is left", { { sold, { QStringLiteral("pack"), 1 } } }, QStringLiteral("بقي من Brufen في هذه الفاتورة 18 حبة فقط.") },
        { "two strips of one and a half", { { sold, { QStringLiteral("strip"), 2 } } }, QStringLiteral("بقي من Brufen في هذه الفاتورة 18 حبة فقط.") },
        { "a unit the item is not sold in", { { sold, { QStringLiteral("carton"), 1 } } }, QStringLiteral("لا يُرجع Brufen بهذه الوحدة.") },
        { "a line of another sale", { { QStringLiteral("no-such-line"), { QStringLiteral("unit"), 1 } } },
          QStringLiteral("هذا الصنف ليس من أصناف هذه الفاتورة.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = snapshot();
        EXPECT_TRUE(refused(c.refusal, [&] { ph->returnSaleUnits(id, c.asked); }));
        EXPECT_EQ(snapshot(), before);
    }
    // Who may return comes before what: an assistant of another day hears that first.
    advance(24 * 3600);
    signIn(QStringLiteral("assistant"));
    EXPECT_TRUE(refused(QStringLiteral("مرتجع فاتورة من يوم سابق يسجّله الصيدلي المسؤول."),
                        [&] { ph->returnSaleUnits(id, { { sold, { QStringLiteral("pack"), 5 } } }); }));
    signIn(QStringLiteral("owner"));
    EXPECT_DOUBLE_EQ(ph->returnSaleUnits(id, { { sold, { QStringLiteral("strip"), 1 } } }), 1200);
    EXPECT_DOUBLE_EQ(ph->returnSaleUnits(id, { { sold, { QStringLiteral("unit"), 6 } } }), 600);
    EXPECT_TRUE(refused(QStringLiteral("أُرجع كل ما بيع من Brufen في هذه الفاتورة."),
                        [&] { ph->returnSaleUnits(id, { { sold, { QStringLiteral("unit"), 1 } } }); }));
}

} // namespace
} // namespace pharmacy::test
