#include "trade_fixture.h"

#include "desk/core/text/gs1.h"

namespace pharmacy::test {
namespace {

class HistoryTest : public TradeFixture
{
protected:
    void SetUp() override
    {
        TradeFixture::SetUp();
        it = addItem({ { QStringLiteral("pack_units"), 1 } }); // 1,000 a unit
        addBatch(desk::s(it["id"]), {}, 500, 400);
    }

    // A sale of `units` at 1,000, recorded `daysAgo` days before the pinned today at `time`.
    QString sellAt(int daysAgo, QTime time, qint64 units, std::optional<double> paid = std::nullopt,
                   const QString& customer = {})
    {
        desk::Clock::pin(QDateTime(fixedNow().date().addDays(-daysAgo), time, Qt::LocalTime));
        const QString id = ph->sell({ line(it, units) }, customer, QStringLiteral("cash"), paid, 0);
        desk::Clock::pin(fixedNow());
        return id;
    }

    Row it;
};

TEST_F(HistoryTest, PaidInFullWithinATenthOfACent)
{
    struct Case
    {
        double total, paid;
        bool full;
    };
    const Case cases[] = {
        { 1000, 1000, true },     { 1000, 999.999, true }, { 1000, 999.9989, false },
        { 1000, 0, false },       { 0, 0, true },          { 1000, 1200, true },
    };
    for (const Case& c : cases) {
        const Row sale { { QStringLiteral("total"), c.total }, { QStringLiteral("paid"), c.paid } };
        EXPECT_EQ(Pharmacy::paidInFull(sale), c.full) << c.total << " paid " << c.paid;
    }
}

TEST_F(HistoryTest, UnitsLeftOfALine)
{
    EXPECT_EQ(Pharmacy::unitsLeft({ { QStringLiteral("qty_units"), 20 }, { QStringLiteral("returned_units"), 5 } }), 15);
    EXPECT_EQ(Pharmacy::unitsLeft({ { QStringLiteral("qty_units"), 20 }, { QStringLiteral("returned_units"), 20 } }), 0);
    EXPECT_EQ(Pharmacy::unitsLeft({ { QStringLiteral("qty_units"), 20 } }), 20);
    EXPECT_EQ(Pharmacy::unitsLeft({ { QStringLiteral("qty_units"), 3 }, { QStringLiteral("returned_units"), 9 } }), 0);
}

TEST_F(HistoryTest, DayFiguresCountOnlyThatLocalDay)
{
    const QString c = addCustomer(QStringLiteral("أحمد"));
    sellAt(0, QTime(0, 0), 2);                  // the first second of today
    sellAt(0, QTime(23, 59, 59), 3, 1000, c);   // the last one, 2,000 on credit
    sellAt(1, QTime(23, 59, 59), 7);            // yesterday
    sellAt(-1, QTime(0, 0), 11);                // tomorrow (a clock set wrong elsewhere)

    const Pharmacy::DayFigures today = ph->dayFigures(fixedNow());
    EXPECT_EQ(today.count, 2);
    EXPECT_EQ(today.sales, 5000);
    EXPECT_EQ(today.returns, 0);
    EXPECT_EQ(today.profit, 5000 - 5 * 400);
    EXPECT_EQ(today.onCredit, 2000);
    EXPECT_EQ(ph->dayFigures(fixedNow().addDays(-1)).sales, 7000);

    const Rows listed = ph->daySales(fixedNow());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(desk::n(listed[0]["total"]), 3000); // newest first
    EXPECT_EQ(desk::s(listed[0]["customer"]), QStringLiteral("أحمد"));
    EXPECT_TRUE(listed[1]["customer"].isNull());
    EXPECT_TRUE(ph->daySales(fixedNow().addDays(-2)).isEmpty());
    EXPECT_EQ(ph->dayFigures(fixedNow().addDays(-2)).count, 0);
}

TEST_F(HistoryTest, ReturnsLowerTheDaysProfitNotRaiseIt)
{
    const QString id = sellAt(0, QTime(10, 0), 4); // 4,000 at a cost of 1,600
    ASSERT_EQ(ph->dayFigures(fixedNow()).profit, 2400);

    ph->returnItems(id, { { desk::s(ph->saleLines(id)[0]["id"]), 1 } });
    EXPECT_EQ(ph->dayFigures(fixedNow()).profit, 1800);
    // Net of the return, as the home page, the till and the reports count the day.
    EXPECT_EQ(ph->dayFigures(fixedNow()).sales, 3000);
    EXPECT_EQ(ph->dayFigures(fixedNow()).returns, 1000);
    EXPECT_EQ(ph->dayFigures(fixedNow()).sales, ph->todayFigures().sales);
    EXPECT_EQ(ph->dayFigures(fixedNow()).sales, ph->report(1).sales);
    EXPECT_EQ(ph->dayFigures(fixedNow()).sales, desk::n(ph->till()["sales"]));

    ph->returnItems(id, { { desk::s(ph->saleLines(id)[0]["id"]), 3 } });
    EXPECT_EQ(ph->dayFigures(fixedNow()).profit, 0);
    EXPECT_EQ(ph->todayFigures().profit, 0);
    EXPECT_EQ(ph->todayFigures().sales, 0);
}

TEST_F(HistoryTest, SaleLinesCarryTheItemsNameInTheirOrder)
{
    const Row other = addItem({ { QStringLiteral("name"), QStringLiteral("Zyrtec") },
                                { QStringLiteral("strength"), QStringLiteral("10 mg") } });
    addBatch(desk::s(other["id"]), {}, 50);
    const QString id = ph->sell({ line(other, 1), line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const Rows lines = ph->saleLines(id);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(desk::s(lines[0]["name"]), QStringLiteral("Zyrtec"));
    EXPECT_EQ(desk::s(lines[0]["strength"]), QStringLiteral("10 mg"));
    EXPECT_EQ(desk::i(lines[1]["qty_units"]), 2);
    EXPECT_TRUE(ph->saleLines(QStringLiteral("nothing")).isEmpty());
}

TEST_F(HistoryTest, TodayFiguresNetOfReturnsWithMoneyReceivedAndDebts)
{
    const QString ahmad = addCustomer(QStringLiteral("أحمد"));
    const QString huda = addCustomer(QStringLiteral("هدى"));
    const QString gone = addCustomer(QStringLiteral("سامي"));
    const QString a = sellAt(0, QTime(9, 0), 3, 1000, ahmad); // 2,000 on credit
    sellAt(0, QTime(10, 0), 2);                              // 2,000 cash
    sellAt(1, QTime(10, 0), 5, 0, huda);                     // yesterday: 5,000 on credit
    sellAt(1, QTime(11, 0), 1, 0, gone);
    db().update(QStringLiteral("ph_customers"), gone, { { QStringLiteral("deleted_at"), desk::nowUtc() } });
    ph->returnItems(a, { { desk::s(ph->saleLines(a)[0]["id"]), 1 } }); // 1,000 off Ahmad's debt

    desk::Clock::pin(fixedNow().addDays(-1));
    ph->payment(huda, QStringLiteral("cash"), {}, {}, 500); // yesterday's payment
    desk::Clock::pin(fixedNow());
    ph->payment(huda, QStringLiteral("card"), {}, {}, 1500);
    ph->payment({}, QStringLiteral("cash"), {}, addSupplier(QStringLiteral("مستودع")), 9000);

    const Pharmacy::TodayFigures f = ph->todayFigures();
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.sales, 4000);
    EXPECT_EQ(f.profit, 4000 - 4 * 400);
    EXPECT_EQ(f.received, 1000 + 2000 + 1500);
    EXPECT_EQ(f.debts, 1000 + 3000); // Ahmad after the return, Huda after her payments
}

TEST_F(HistoryTest, LatestSalesAreTodaysNewestFirst)
{
    sellAt(1, QTime(20, 0), 1);
    QStringList today;
    for (int k = 0; k < 10; ++k)
        today.prepend(sellAt(0, QTime(8, k), 1));
    const Rows latest = ph->latestSales(8);
    QStringList ids;
    for (const Row& r : latest)
        ids << desk::s(r["id"]);
    EXPECT_EQ(ids, today.mid(0, 8));
}

TEST_F(HistoryTest, SearchFindsSalesByNumberCustomerOrItemAcrossDays)
{
    const QString ahmad = db().insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("أحمد الحلبي") },
                                                                      { QStringLiteral("phone"), QStringLiteral("0944 123 456") } });
    const QString huda = addCustomer(QStringLiteral("هدى"));
    const Row augmentin = addItem({ { QStringLiteral("name"), QStringLiteral("Augmentin") }, { QStringLiteral("pack_units"), 1 },
                                    { QStringLiteral("barcode"), QStringLiteral("6285074000123") } });
    addBatch(desk::s(augmentin["id"]), {}, 50);
    const QString first = sellAt(30, QTime(9, 0), 1, 0, ahmad);
    desk::Clock::pin(QDateTime(fixedNow().date().addDays(-3), QTime(10, 0), Qt::LocalTime));
    const QString withAugmentin = ph->sell({ line(it, 1), line(augmentin, 2) }, huda, QStringLiteral("cash"), std::nullopt, 0);
    desk::Clock::pin(fixedNow());
    const QString cash = sellAt(0, QTime(8, 0), 2);
    const QString latest = sellAt(0, QTime(11, 0), 1, std::nullopt, ahmad);
    const auto number = [&](const QString& id) { return QString::number(desk::i(sale(id)["number"])); };
    const auto arabicIndic = [](QString digits) {
        for (QChar& c : digits)
            c = QChar(0x0660 + c.digitValue());
        return digits;
    };

    const struct
    {
        QString query;
        QStringList sales; // newest first
    } cases[] = {
        { number(cash), { cash } },
        { QStringLiteral("  ") + number(first) + QStringLiteral(" "), { first } },
        { arabicIndic(number(withAugmentin)), { withAugmentin } },
        { QStringLiteral("أحمد"), { latest, first } },
        { QStringLiteral("الحلبي"), { latest, first } },
        { QStringLiteral("0944123"), { latest, first } },
        { QStringLiteral("123 456"), { latest, first } },
        { QStringLiteral("augm"), { withAugmentin } },
        { QStringLiteral("6285074000123"), { withAugmentin } },
        { QStringLiteral("]d2010628507400012317270531") + QChar(desk::kGroupSeparatorMark) + QStringLiteral("10L1"), { withAugmentin } },
        { QStringLiteral("999999"), {} },
        { QStringLiteral("nothing like it"), {} },
        { QString(), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        QStringList found;
        for (const Row& r : ph->searchSales(c.query))
            found << desk::s(r["id"]);
        EXPECT_EQ(found, c.sales);
    }
    const Rows named = ph->searchSales(QStringLiteral("هدى"));
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(desk::s(named[0]["customer"]), QStringLiteral("هدى"));
    ASSERT_TRUE(ph->saleByNumber(number(first)).has_value());
    EXPECT_EQ(desk::s(ph->saleByNumber(number(first))->value(QStringLiteral("id"))), first);
    EXPECT_FALSE(ph->saleByNumber(QStringLiteral("6285074000123")).has_value());
    EXPECT_FALSE(ph->saleByNumber(QStringLiteral("12a")).has_value());
}

TEST_F(HistoryTest, SearchGivesTheNewestTwoHundred)
{
    const QString ahmad = addCustomer(QStringLiteral("أحمد"));
    db().tx([&](desk::Tx&) {
        for (int k = 0; k < 210; ++k)
            sellAt(k / 10, QTime(8, k % 10), 1, std::nullopt, ahmad);
    });
    const Rows found = ph->searchSales(QStringLiteral("أحمد"));
    ASSERT_EQ(found.size(), Pharmacy::kSaleSearchLimit);
    for (qsizetype k = 1; k < found.size(); ++k)
        EXPECT_GE(desk::s(found[k - 1]["sold_at"]), desk::s(found[k]["sold_at"]));
    EXPECT_EQ(desk::s(found.first()["sold_at"]).left(10), desk::s(ph->latestSales(1).value(0)["sold_at"]).left(10));
}

} // namespace
} // namespace pharmacy::test
