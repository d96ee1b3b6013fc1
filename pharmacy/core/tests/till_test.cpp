#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class TillTest : public TradeFixture
{
protected:
    // This till is device 3 of the pharmacy.
    static constexpr int kDevice = 3;

    void SetUp() override
    {
        TradeFixture::SetUp();
        session().setDeviceId(QString::number(kDevice));
        it = addItem(); // 1,000 a pack of 10
        addBatch(desk::s(it["id"]), {}, 1000);
    }

    // A sale as an older build of this till (device 3) would have stored it, or, with
    // another device_id, as another till did.
    void foreignSale(const Row& values)
    {
        Row row { { QStringLiteral("sold_at"), desk::nowUtc() }, { QStringLiteral("returned"), 0 },
                  { QStringLiteral("device_id"), kDevice } };
        for (auto k = values.begin(); k != values.end(); ++k)
            row.insert(k.key(), k.value());
        db().insert(QStringLiteral("ph_sales"), row);
    }

    // A payment or an expense written as this till writes them, without the operations' checks.
    QString ownRow(const QString& table, const Row& values)
    {
        return db().tx([&](desk::Tx& tx) {
            const QString id = tx.insert(table, values);
            ph->_tillOwn(tx, table, id);
            return id;
        });
    }

    static double at(const QVariantMap& figures, const QString& group, const QString& key)
    {
        return desk::n(figures.value(group).toMap().value(key));
    }

    Row it;
};

TEST_F(TillTest, FiguresOfTheFirstPeriodByMethodAndSeller)
{
    advance(-24 * 3600);
    ph->sell({ line(it, 5) }, {}, QStringLiteral("cash"), std::nullopt, 0); // yesterday: not counted
    advance(24 * 3600);

    const QString cash = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    ph->sell({ line(it, 1) }, {}, QStringLiteral("card"), std::nullopt, 0);
    const QString c = addCustomer(QStringLiteral("أحمد"));
    ph->sell({ line(it, 1) }, c, QStringLiteral("cash"), 0, 0); // on credit: paid 0
    ph->payment(c, QStringLiteral("cash"), {}, {}, 300);
    ph->payment({}, QStringLiteral("cash"), {}, addSupplier(QStringLiteral("مستودع")), 100);
    ph->expense(QStringLiteral("نظافة"), {}, {}, 50);
    // Written by an older build of this till: no method, another seller; no seller.
    foreignSale({ { QStringLiteral("total"), 400 }, { QStringLiteral("paid"), 400 }, { QStringLiteral("user_id"), QStringLiteral("u-2") } });
    foreignSale({ { QStringLiteral("total"), 200 }, { QStringLiteral("paid"), 200 }, { QStringLiteral("method"), QStringLiteral("card") } });
    ph->returnItems(cash, { { desk::s(saleLines(cash)[0]["id"]), 5 } });

    const QVariantMap t = ph->till();
    EXPECT_EQ(desk::s(t["from"]), desk::dayRangeUtc(desk::Clock::now()).first);
    EXPECT_EQ(desk::s(t["fromDate"]), dayOffset(0));
    // Method null counts as cash; the credit sale adds its paid 0; the return
    // of half the cash sale handed 500 back out of the drawer.
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), 2000 + 300 - 100 - 50 + 400 - 500);
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("card")), 1000 + 200);
    EXPECT_EQ(t["drawer"].toMap(), (QVariantMap { { QStringLiteral("SYP"), 2550.0 - 500 } }));
    EXPECT_EQ(at(t, QStringLiteral("bySeller"), QStringLiteral("u-1")), 2000 - 500 + 1000 + 1000);
    EXPECT_EQ(at(t, QStringLiteral("bySeller"), QStringLiteral("u-2")), 400);
    EXPECT_EQ(at(t, QStringLiteral("bySeller"), QString()), 200);
    EXPECT_EQ(desk::i(t["count"]), 5);
    EXPECT_EQ(desk::n(t["sales"]), 4100);
    EXPECT_EQ(desk::n(t["returns"]), 500);
    EXPECT_EQ(desk::n(t["expenses"]), 50);
    EXPECT_EQ(desk::n(t["paidOut"]), 100);
    EXPECT_EQ(desk::n(t["collected"]), 300);
    EXPECT_EQ(desk::n(t["opening"]), 0);
}

TEST_F(TillTest, DrawerCountsForeignDocumentsInTheirCurrency)
{
    foreignSale({ { QStringLiteral("total"), 260000 }, { QStringLiteral("paid"), 260000 },
                  { QStringLiteral("paid_foreign"), 20 }, { QStringLiteral("currency"), QStringLiteral("USD") },
                  { QStringLiteral("method"), QStringLiteral("cash") } });
    foreignSale({ { QStringLiteral("total"), 700 }, { QStringLiteral("paid"), 700 }, { QStringLiteral("currency"), QString() } });
    foreignSale({ { QStringLiteral("total"), 999 }, { QStringLiteral("paid"), 999 }, { QStringLiteral("method"), QStringLiteral("card") },
                  { QStringLiteral("currency"), QStringLiteral("USD") }, { QStringLiteral("paid_foreign"), 1 } });
    ownRow(QStringLiteral("ph_payments"), { { QStringLiteral("customer_id"), QStringLiteral("c-1") },
                                            { QStringLiteral("amount"), 130000 }, { QStringLiteral("amount_foreign"), 10 },
                                            { QStringLiteral("currency"), QStringLiteral("USD") },
                                            { QStringLiteral("method"), QStringLiteral("cash") } });
    ownRow(QStringLiteral("ph_expenses"), { { QStringLiteral("amount"), 65000 }, { QStringLiteral("amount_foreign"), 5 },
                                            { QStringLiteral("currency"), QStringLiteral("USD") },
                                            { QStringLiteral("spent_on"), dayOffset(0) },
                                            { QStringLiteral("method"), QStringLiteral("cash") } });

    const QVariantMap t = ph->till();
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("USD")), 20 + 10 - 5);
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("SYP")), 700);
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), 260000 + 700 + 130000 - 65000);
}

// Two tills in one pharmacy: each drawer counts what was taken, handed back and spent at
// its own device, whatever the other till's rows the pull brought; the pharmacy's sales
// of the span stand beside, as such.
TEST_F(TillTest, ADrawerCountsOnlyWhatItsOwnDeviceTookHandedBackAndSpent)
{
    const QString c = addCustomer(QStringLiteral("أحمد"));
    const QString s = addSupplier(QStringLiteral("مستودع"));
    ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0); // 2,000 here
    ph->payment(c, QStringLiteral("cash"), {}, {}, 300);
    ph->expense(QStringLiteral("cleaning"), {}, {}, 50);

    // What the other till (device 5) recorded, as the pull brings it.
    const QString theirs = QStringLiteral("their-sale");
    foreignSale({ { QStringLiteral("id"), theirs }, { QStringLiteral("total"), 5000 }, { QStringLiteral("subtotal"), 5000 },
                  { QStringLiteral("paid"), 5000 }, { QStringLiteral("method"), QStringLiteral("cash") },
                  { QStringLiteral("device_id"), 5 }, { QStringLiteral("user_id"), QStringLiteral("u-2") } });
    foreignSale({ { QStringLiteral("total"), 700 }, { QStringLiteral("paid"), 700 }, { QStringLiteral("device_id"), QVariant() } });
    db().insert(QStringLiteral("ph_payments"), { { QStringLiteral("customer_id"), c }, { QStringLiteral("amount"), 4000 },
                                                 { QStringLiteral("method"), QStringLiteral("cash") } });
    db().insert(QStringLiteral("ph_payments"), { { QStringLiteral("supplier_id"), s }, { QStringLiteral("amount"), 900 },
                                                 { QStringLiteral("method"), QStringLiteral("cash") } });
    db().insert(QStringLiteral("ph_expenses"), { { QStringLiteral("amount"), 600 }, { QStringLiteral("spent_on"), dayOffset(0) },
                                                 { QStringLiteral("method"), QStringLiteral("cash") } });
    db().tx([&](desk::Tx& tx) { Pharmacy::_recalcBalances(tx, { c }, { s }); }); // as the pull does

    QVariantMap t = ph->till();
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), 2000 + 300 - 50);
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("SYP")), 2000 + 300 - 50);
    EXPECT_EQ(Pharmacy::expectedCash(t), 2000 + 300 - 50);
    EXPECT_EQ(desk::i(t["count"]), 1);
    EXPECT_EQ(desk::n(t["sales"]), 2000);
    EXPECT_EQ(desk::n(t["collected"]), 300);
    EXPECT_EQ(desk::n(t["expenses"]), 50);
    EXPECT_EQ(desk::n(t["paidOut"]), 0);
    EXPECT_FALSE(t["bySeller"].toMap().contains(QStringLiteral("u-2")));
    // The pharmacy's, every till's.
    EXPECT_EQ(desk::n(t["allSales"]), 2000 + 5000 + 700);
    EXPECT_EQ(desk::i(t["allCount"]), 3);

    // Money handed back here for the other till's sale comes out of this drawer.
    const QString lineId = db().insert(QStringLiteral("ph_sale_lines"), { { QStringLiteral("sale_id"), theirs },
                                                                          { QStringLiteral("item_id"), it["id"] },
                                                                          { QStringLiteral("qty_units"), 50 },
                                                                          { QStringLiteral("total"), 5000 },
                                                                          { QStringLiteral("returned_units"), 0 } });
    const QString itemId = desk::s(it["id"]);
    db().tx([&](desk::Tx& tx) {
        tx.insert(QStringLiteral("ph_movements"),
                  { { QStringLiteral("item_id"), itemId },
                    { QStringLiteral("batch_id"), tx.one(QStringLiteral("SELECT id FROM ph_batches WHERE item_id = ?"), { itemId })->value(QStringLiteral("id")) },
                    { QStringLiteral("type"), QStringLiteral("sale") }, { QStringLiteral("qty_units"), -50 },
                    { QStringLiteral("unit_cost"), 5 }, { QStringLiteral("source_id"), lineId } });
        ph->_recalc(tx, itemId);
    });
    EXPECT_DOUBLE_EQ(ph->returnItems(theirs, { { lineId, 10 } }), 1000);
    t = ph->till();
    EXPECT_EQ(Pharmacy::expectedCash(t), 2000 + 300 - 50 - 1000);
    EXPECT_EQ(desk::n(t["sales"]), 2000); // the sale is the other till's
    EXPECT_EQ(desk::n(t["allSales"]), 2000 + 4000 + 700);

    // The closing counts this drawer; what it kept of its own rows goes with the period.
    ph->closeTill(t, {}, 1250, 0);
    const QVariantMap closing = ph->tillLog()[0];
    EXPECT_EQ(desk::n(closing["expected"]), 1250);
    EXPECT_EQ(desk::n(closing["diff"]), 0);
    EXPECT_EQ(desk::n(closing["sales"]), 2000);
    EXPECT_EQ(desk::i(closing["count"]), 1);
    advance(60);
    EXPECT_TRUE(db().getJson(QStringLiteral("till_own")).value_or(QVariantMap())[QStringLiteral("list")].toList().isEmpty());
    ph->payment(c, QStringLiteral("card"), {}, {}, 100);
    t = ph->till();
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("card")), 100);
    EXPECT_EQ(desk::n(t["collected"]), 100);
    EXPECT_EQ(db().getJson(QStringLiteral("till_own")).value_or(QVariantMap())[QStringLiteral("list")].toList().size(), 1);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(TillTest, ClosingStartsTheNextPeriod)
{
    EXPECT_TRUE(ph->tillLog().isEmpty());
    ph->sell({ line(it, 8) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    advance(60);
    const QString beforeClosing = desk::nowUtc();
    advance(60);

    const QVariantMap figures = ph->till();
    ASSERT_EQ(at(figures, QStringLiteral("byMethod"), QStringLiteral("cash")), 8000);
    ph->closeTill(figures, QStringLiteral("نهاية الوردية"), 3000, 1000);
    const QString closedAt = desk::nowUtc();

    const QList<QVariantMap> log = ph->tillLog();
    ASSERT_EQ(log.size(), 1);
    const QVariantMap rec = log[0];
    EXPECT_EQ(desk::s(rec["at"]), closedAt);
    EXPECT_EQ(desk::s(rec["from"]), desk::s(figures["from"]));
    EXPECT_EQ(desk::s(rec["by"]), QStringLiteral("u-1"));
    EXPECT_EQ(desk::s(rec["by_name"]), QStringLiteral("سارة"));
    EXPECT_EQ(desk::n(rec["expected"]), 8000);
    EXPECT_EQ(desk::n(rec["counted"]), 3000);
    EXPECT_EQ(desk::n(rec["diff"]), -5000);
    EXPECT_EQ(desk::n(rec["left"]), 1000);
    EXPECT_EQ(desk::n(rec["sales"]), 8000);
    EXPECT_EQ(desk::i(rec["count"]), 1);
    EXPECT_EQ(desk::s(rec["note"]), QStringLiteral("نهاية الوردية"));
    EXPECT_EQ(db().getJson(QStringLiteral("till_last")).value_or(QVariantMap()), rec);

    // Same day, but before the closing's instant: not in the new period.
    foreignSale({ { QStringLiteral("total"), 800 }, { QStringLiteral("paid"), 800 }, { QStringLiteral("sold_at"), beforeClosing } });
    advance(60);
    ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const QVariantMap next = ph->till();
    EXPECT_EQ(desk::s(next["from"]), closedAt);
    EXPECT_EQ(desk::n(next["opening"]), 1000);
    EXPECT_EQ(desk::i(next["count"]), 1);
    EXPECT_EQ(at(next, QStringLiteral("byMethod"), QStringLiteral("cash")), 1000);

    ph->closeTill(next, {}, 2000, 0);
    EXPECT_EQ(desk::n(ph->tillLog()[0]["expected"]), 2000); // opening 1,000 + cash 1,000
    EXPECT_EQ(desk::n(ph->tillLog()[0]["diff"]), 0);
}

TEST_F(TillTest, CashHandedBackLowersTheDrawerOfThePeriodItIsHandedOutIn)
{
    const QString cash = ph->sell({ line(it, 3) }, {}, QStringLiteral("cash"), std::nullopt, 0);    // 3,000
    const QString card = ph->sell({ line(it, 2) }, {}, QStringLiteral("card"), std::nullopt, 0);    // 2,000
    const QString c = addCustomer(QStringLiteral("أحمد"));
    const QString credit = ph->sell({ line(it, 10) }, c, QStringLiteral("cash"), 3000, 0);         // 10,000, 7,000 open
    const auto lineOf = [&](const QString& saleId) { return desk::s(saleLines(saleId)[0]["id"]); };

    EXPECT_DOUBLE_EQ(ph->returnItems(cash, { { lineOf(cash), 10 } }), 1000); // 1,000 handed back in cash
    EXPECT_DOUBLE_EQ(ph->returnItems(card, { { lineOf(card), 5 } }), 500);   // back on the card
    // A refund within the open debt hands nothing back; beyond it, the excess.
    EXPECT_DOUBLE_EQ(ph->returnItems(credit, { { lineOf(credit), 60 } }), 6000);
    EXPECT_DOUBLE_EQ(ph->returnItems(credit, { { lineOf(credit), 30 } }), 3000); // 1,000 on the debt, 2,000 cash

    QVariantMap t = ph->till();
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), 3000 + 3000 - 1000 - 2000);
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("card")), 2000 - 500);
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("SYP")), 3000 + 3000 - 1000 - 2000);
    EXPECT_EQ(desk::n(t["refunded"]), 1000 + 500 + 2000);
    EXPECT_EQ(desk::n(t["returns"]), 1000 + 500 + 9000);

    // Closed with the drawer as it is: no shortage.
    ph->closeTill(t, {}, 3000, 500);
    EXPECT_EQ(desk::n(ph->tillLog()[0]["expected"]), 3000);
    EXPECT_EQ(desk::n(ph->tillLog()[0]["diff"]), 0);

    // The next period hands back cash for a sale of the closed one: its own drawer pays.
    advance(60);
    EXPECT_DOUBLE_EQ(ph->returnItems(cash, { { lineOf(cash), 5 } }), 500);
    t = ph->till();
    EXPECT_EQ(desk::i(t["count"]), 0);
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), -500);
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("SYP")), -500);
    ph->closeTill(t, {}, 0, 0);
    EXPECT_EQ(desk::n(ph->tillLog()[0]["expected"]), 0); // 500 left - 500 handed back
    EXPECT_EQ(desk::n(ph->tillLog()[0]["diff"]), 0);

    // Nothing of it was written into the synced tables beyond the return itself,
    // and a closed period's refunds are no longer kept.
    advance(60);
    EXPECT_EQ(ph->till()["byMethod"].toMap().value(QStringLiteral("cash")).toDouble(), 0);
    EXPECT_TRUE(db().getJson(QStringLiteral("till_refunds")).value_or(QVariantMap())[QStringLiteral("list")].toList().isEmpty());
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(TillTest, ForeignCashRefundComesOutOfItsOwnCurrency)
{
    // A sale of this till paid in dollars (this program does not take dollars yet).
    foreignSale({ { QStringLiteral("id"), QStringLiteral("usd-sale") }, { QStringLiteral("total"), 26000 },
                  { QStringLiteral("subtotal"), 26000 }, { QStringLiteral("paid"), 26000 },
                  { QStringLiteral("paid_foreign"), 2 }, { QStringLiteral("currency"), QStringLiteral("USD") },
                  { QStringLiteral("method"), QStringLiteral("cash") } });
    const QString lineId = db().insert(QStringLiteral("ph_sale_lines"), { { QStringLiteral("sale_id"), QStringLiteral("usd-sale") },
                                                                          { QStringLiteral("item_id"), it["id"] },
                                                                          { QStringLiteral("qty_units"), 26 },
                                                                          { QStringLiteral("total"), 26000 },
                                                                          { QStringLiteral("returned_units"), 0 } });
    const QString itemId = desk::s(it["id"]);
    db().tx([&](desk::Tx& tx) {
        tx.insert(QStringLiteral("ph_movements"),
                  { { QStringLiteral("item_id"), itemId },
                    { QStringLiteral("batch_id"), tx.one(QStringLiteral("SELECT id FROM ph_batches WHERE item_id = ?"), { itemId })->value(QStringLiteral("id")) },
                    { QStringLiteral("type"), QStringLiteral("sale") },
                    { QStringLiteral("qty_units"), -26 },
                    { QStringLiteral("unit_cost"), 5 },
                    { QStringLiteral("source_id"), lineId } });
        ph->_recalc(tx, itemId);
    });

    EXPECT_DOUBLE_EQ(ph->returnItems(QStringLiteral("usd-sale"), { { lineId, 13 } }), 13000);
    const QVariantMap t = ph->till();
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("USD")), 2 - 1);
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("SYP")), 0);
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), 26000 - 13000);
}

TEST_F(TillTest, ClosingEndsAtTheInstantItsFiguresWereComputed)
{
    ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    advance(60);
    const QVariantMap figures = ph->till();
    EXPECT_EQ(desk::s(figures["to"]), desk::nowUtc());

    // Recorded while the closing dialog was open: after the figures, before the closing.
    advance(30);
    ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    advance(30);
    ph->closeTill(figures, {}, 2000, 0);
    EXPECT_EQ(desk::s(ph->tillLog()[0]["at"]), desk::s(figures["to"]));
    EXPECT_EQ(desk::n(ph->tillLog()[0]["expected"]), 2000);

    // It falls into the next period, not into none.
    const QVariantMap next = ph->till();
    EXPECT_EQ(desk::s(next["from"]), desk::s(figures["to"]));
    EXPECT_EQ(desk::i(next["count"]), 1);
    EXPECT_EQ(at(next, QStringLiteral("byMethod"), QStringLiteral("cash")), 1000);

    // Figures computed before that closing cannot close the till a second time.
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("أُغلق الصندوق بعد حساب هذه الأرقام. راجع الأرقام الجديدة ثم أغلق."),
                        [&] { ph->closeTill(figures, {}, 2000, 0); }));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(TillTest, EverySaleOfTheClosingSecondCountsInExactlyOnePeriod)
{
    // The clock is pinned: every row below shares one second with the figures.
    ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const QVariantMap figures = ph->till();
    ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0); // after the figures
    ph->closeTill(figures, {}, 1000, 0);
    EXPECT_EQ(desk::i(ph->tillLog()[0]["count"]), 1);

    ph->sell({ line(it, 4) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const QVariantMap next = ph->till();
    EXPECT_EQ(desk::i(next["count"]), 2);
    EXPECT_EQ(at(next, QStringLiteral("byMethod"), QStringLiteral("cash")), 2000 + 4000);
    ph->closeTill(next, {}, 6000, 0);

    advance(1);
    ph->sell({ line(it, 8) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const QVariantMap third = ph->till();
    EXPECT_EQ(desk::i(third["count"]), 1);
    EXPECT_EQ(at(third, QStringLiteral("byMethod"), QStringLiteral("cash")), 8000);
}

TEST_F(TillTest, LogKeepsTheHundredNewestClosings)
{
    db().putJson(QStringLiteral("till_log"), QVariantMap()); // a log without list counts as empty
    EXPECT_TRUE(ph->tillLog().isEmpty());
    for (int k = 1; k <= 101; ++k) {
        advance(1);
        ph->closeTill(ph->till(), QString::number(k), 0, 0);
    }
    const QList<QVariantMap> log = ph->tillLog();
    ASSERT_EQ(log.size(), 100);
    EXPECT_EQ(desk::s(log.first()["note"]), QStringLiteral("101"));
    EXPECT_EQ(desk::s(log.last()["note"]), QStringLiteral("2"));
}

} // namespace
} // namespace pharmacy::test
