#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class TillTest : public TradeFixture
{
protected:
    void SetUp() override
    {
        TradeFixture::SetUp();
        it = addItem(); // 1,000 a pack of 10
        addBatch(desk::s(it["id"]), {}, 1000);
    }

    // A sale as another device or an older build would have stored it.
    void foreignSale(const Row& values)
    {
        Row row { { QStringLiteral("sold_at"), desk::nowUtc() }, { QStringLiteral("returned"), 0 } };
        for (auto k = values.begin(); k != values.end(); ++k)
            row.insert(k.key(), k.value());
        db().insert(QStringLiteral("ph_sales"), row);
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
    foreignSale({ { QStringLiteral("total"), 400 }, { QStringLiteral("paid"), 400 }, { QStringLiteral("user_id"), QStringLiteral("u-2") } });
    foreignSale({ { QStringLiteral("total"), 200 }, { QStringLiteral("paid"), 200 }, { QStringLiteral("method"), QStringLiteral("card") } });
    ph->returnItems(cash, { { desk::s(saleLines(cash)[0]["id"]), 5 } });

    const QVariantMap t = ph->till();
    EXPECT_EQ(desk::s(t["from"]), desk::dayRangeUtc(desk::Clock::now()).first);
    EXPECT_EQ(desk::s(t["fromDate"]), dayOffset(0));
    // Method null counts as cash; the credit sale adds its paid 0.
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), 2000 + 300 - 100 - 50 + 400);
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("card")), 1000 + 200);
    EXPECT_EQ(t["drawer"].toMap(), (QVariantMap { { QStringLiteral("SYP"), 2550.0 } }));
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
    db().insert(QStringLiteral("ph_payments"), { { QStringLiteral("customer_id"), QStringLiteral("c-1") },
                                                 { QStringLiteral("amount"), 130000 }, { QStringLiteral("amount_foreign"), 10 },
                                                 { QStringLiteral("currency"), QStringLiteral("USD") },
                                                 { QStringLiteral("method"), QStringLiteral("cash") } });
    db().insert(QStringLiteral("ph_expenses"), { { QStringLiteral("amount"), 65000 }, { QStringLiteral("amount_foreign"), 5 },
                                                 { QStringLiteral("currency"), QStringLiteral("USD") },
                                                 { QStringLiteral("spent_on"), dayOffset(0) },
                                                 { QStringLiteral("method"), QStringLiteral("cash") } });

    const QVariantMap t = ph->till();
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("USD")), 20 + 10 - 5);
    EXPECT_EQ(at(t, QStringLiteral("drawer"), QStringLiteral("SYP")), 700);
    EXPECT_EQ(at(t, QStringLiteral("byMethod"), QStringLiteral("cash")), 260000 + 700 + 130000 - 65000);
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
