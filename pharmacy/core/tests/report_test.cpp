// The till's counted-cash verdict and expected cash, the refusals of a closing, the
// expense categories and lists, and the reports' periods and figures.
#include "trade_fixture.h"

#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/wait.h"

namespace pharmacy::test {
namespace {

using Kind = Pharmacy::CashDifference::Kind;

class ReportTest : public TradeFixture
{
protected:
    void SetUp() override
    {
        TradeFixture::SetUp();
        // 1,000 a pack of 10, bought at 5 a unit.
        it = addItem({ { QStringLiteral("name"), QStringLiteral("بانادول") }, { QStringLiteral("strength"), QStringLiteral("500 ملغ") } });
        other = addItem({ { QStringLiteral("name"), QStringLiteral("بروفين") }, { QStringLiteral("strength"), QStringLiteral("400 ملغ") } });
        addBatch(desk::s(it["id"]), {}, 1000);
        addBatch(desk::s(other["id"]), {}, 1000);
    }

    // A sale of `packs` of `item` made `seconds` from the pinned noon.
    QString sellAt(qint64 seconds, const Row& item, qint64 packs)
    {
        advance(seconds);
        const QString id = ph->sell({ line(item, packs) }, {}, QStringLiteral("cash"), std::nullopt, 0);
        advance(-seconds);
        return id;
    }

    Row it, other;
};

TEST_F(ReportTest, CountedCashIsComparedAsTheMoneyFormatShowsIt)
{
    struct Case
    {
        const char* currency;
        QVariant diff;
        Kind kind;
        double amount;
        QString text;
    };
    const Case cases[] = {
        { "SYP", 0.004, Kind::Match, 0, QStringLiteral("مطابق") },
        { "SYP", 1.0, Kind::Over, 1, QStringLiteral("زيادة 1 ل.س") },
        { "SYP", -10.0, Kind::Short, 10, QStringLiteral("نقص 10 ل.س") },
        { "SYP", -250.0, Kind::Short, 250, QStringLiteral("نقص 250 ل.س") },
        // A pound has no smaller coin: 0.4 of one shows as 0, not as "زيادة 0".
        { "SYP", 0.4, Kind::Match, 0, QStringLiteral("مطابق") },
        { "SYP", QStringLiteral("غير رقم"), Kind::Match, 0, QStringLiteral("مطابق") },
        { "SYP", QVariant(), Kind::Match, 0, QStringLiteral("مطابق") },
        { "USD", 0.004, Kind::Match, 0, QStringLiteral("مطابق") },
        { "USD", 0.005, Kind::Over, 0.01, QStringLiteral("زيادة 0.01 $") },
        { "USD", -0.006, Kind::Short, 0.01, QStringLiteral("نقص 0.01 $") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.currency) + " " + c.diff.toString().toStdString());
        desk::Money::setCurrency(QString::fromLatin1(c.currency));
        const Pharmacy::CashDifference d = Pharmacy::cashDifference(c.diff);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_DOUBLE_EQ(d.amount, c.amount);
        EXPECT_EQ(d.text(), c.text);
    }
}

TEST_F(ReportTest, TheDrawerExpectsTheOpeningPlusTheNetCash)
{
    EXPECT_EQ(Pharmacy::expectedCash({ { QStringLiteral("opening"), 500 } }), 500);
    EXPECT_EQ(Pharmacy::expectedCash({ { QStringLiteral("opening"), 500 },
                                       { QStringLiteral("byMethod"), QVariantMap { { QStringLiteral("cash"), 300 },
                                                                                   { QStringLiteral("card"), 900 } } } }),
              800);

    // After a closing that left 500, a period without a cash sale expects those 500.
    ph->closeTill(ph->till(), {}, 700, 500);
    ph->sell({ line(it, 1) }, {}, QStringLiteral("card"), std::nullopt, 0);
    EXPECT_EQ(Pharmacy::expectedCash(ph->till()), 500);
}

TEST_F(ReportTest, AClosingRefusesAnImpossibleCountOrAmountLeft)
{
    ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const QString before = snapshot();
    const QVariantMap figures = ph->till();
    struct Case
    {
        double counted;
        double left;
        QString message;
    };
    const Case cases[] = {
        { -1, 0, QStringLiteral("اكتب النقد الموجود في الدرج.") },
        { 1000, 1500, QStringLiteral("ما يُترك في الدرج يكون بين صفر والمبلغ المعدود.") },
        { 1000, -5, QStringLiteral("ما يُترك في الدرج يكون بين صفر والمبلغ المعدود.") },
    };
    for (const Case& c : cases) {
        try {
            ph->closeTill(figures, {}, c.counted, c.left);
            ADD_FAILURE() << "closed with " << c.counted << " / " << c.left;
        } catch (const desk::UserError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(ph->tillLog().isEmpty());
    // Leaving all that was counted is allowed.
    ph->closeTill(figures, {}, 2000, 2000);
    EXPECT_EQ(ph->tillLog().size(), 1);
}

TEST_F(ReportTest, ExpenseCategoriesAndTheMonthsExpenses)
{
    EXPECT_EQ(Pharmacy::expenseCategories().size(), 17);
    EXPECT_EQ(Pharmacy::expenseCategories().first().first, QStringLiteral("rent"));
    EXPECT_EQ(Pharmacy::expenseCategories().last(), std::make_pair(QStringLiteral("other"), QStringLiteral("أخرى")));
    EXPECT_EQ(Pharmacy::expenseCategoryLabel(QStringLiteral("generator")), QStringLiteral("مولدة"));
    // A key from another device that this build does not know shows itself.
    EXPECT_EQ(Pharmacy::expenseCategoryLabel(QStringLiteral("parking")), QStringLiteral("parking"));

    ph->expense(QStringLiteral("rent"), {}, {}, 100000);
    advance(60);
    ph->expense(QStringLiteral("water"), {}, {}, 2000);
    const auto add = [&](const QString& day, double amount, const QVariant& deleted = {}) {
        db().insert(QStringLiteral("ph_expenses"), { { QStringLiteral("category"), QStringLiteral("other") },
                                                     { QStringLiteral("amount"), amount },
                                                     { QStringLiteral("spent_on"), day },
                                                     { QStringLiteral("deleted_at"), deleted } });
    };
    add(QStringLiteral("2026-03-01"), 300);
    add(QStringLiteral("2026-02-28"), 7000);                               // last month
    add(QStringLiteral("2026-03-02"), 900, QStringLiteral("2026-03-03 10:00:00")); // deleted
    EXPECT_EQ(ph->monthExpenses(), 100000 + 2000 + 300);
    const Rows rows = ph->expenses();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(desk::s(rows[0]["category"]), QStringLiteral("water")); // the same day: newest first
    EXPECT_EQ(desk::s(rows[1]["category"]), QStringLiteral("rent"));
    EXPECT_EQ(desk::s(rows[3]["spent_on"]), QStringLiteral("2026-02-28"));
    EXPECT_EQ(ph->expenses(2).size(), 2);
}

TEST_F(ReportTest, PeriodsStartAtLocalMidnight)
{
    const Pharmacy::ReportPeriod today = Pharmacy::reportPeriod(1);
    EXPECT_EQ(today.fromDate, dayOffset(0));
    EXPECT_EQ(today.from, desk::toUtcText(QDateTime(fixedNow().date(), QTime(0, 0))));
    const Pharmacy::ReportPeriod week = Pharmacy::reportPeriod(7);
    EXPECT_EQ(week.fromDate, dayOffset(-6));
    EXPECT_EQ(week.from, desk::toUtcText(QDateTime(fixedNow().date().addDays(-6), QTime(0, 0))));
    EXPECT_EQ(Pharmacy::reportPeriod(90).fromDate, dayOffset(-89));

    // Noon to midnight is 12 hours: a sale a minute before it belongs to yesterday.
    sellAt(-12 * 3600 - 60, it, 1);   // yesterday 23:59
    sellAt(-12 * 3600 + 60, it, 2);   // today 00:01
    sellAt(-6 * 86400 - 12 * 3600 + 60, it, 4); // six days ago, 00:01
    sellAt(-6 * 86400 - 12 * 3600 - 60, it, 8); // seven days ago, 23:59
    EXPECT_EQ(ph->report(1).count, 1);
    EXPECT_EQ(ph->report(1).sales, 2000);
    EXPECT_EQ(ph->report(7).count, 3);
    EXPECT_EQ(ph->report(7).sales, 7000);
    EXPECT_EQ(ph->report(30).sales, 15000);
}

TEST_F(ReportTest, FiguresProfitAndBestSellersNetOfReturns)
{
    const QString kept = sellAt(0, it, 3);                                                       // 3,000
    const QString partly = ph->sell({ line(other, 2) }, {}, QStringLiteral("cash"), std::nullopt, 500); // 1,500
    const QString whole = ph->sell({ line(it, 1), line(other, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    ph->returnItems(partly, { { desk::s(saleLines(partly)[0]["id"]), 10 } }); // one of the two packs
    ph->returnItems(whole, { { desk::s(saleLines(whole)[0]["id"]), 10 }, { desk::s(saleLines(whole)[1]["id"]), 10 } });
    ph->expense(QStringLiteral("rent"), {}, {}, 4000);
    ph->receive({ purchase(it, 10, 40, 0, QStringLiteral("P1"), dayOffset(300)) }, {}, {}, 50, 0); // 400 less 50
    Q_UNUSED(kept);

    const Pharmacy::Report r = ph->report(30);
    EXPECT_EQ(r.count, 3);
    EXPECT_DOUBLE_EQ(r.sales, 3000 + 750);          // the partly returned sale keeps half of 1,500
    EXPECT_DOUBLE_EQ(r.cost, 30 * 5 + 10 * 5);      // what went back took its cost with it
    EXPECT_DOUBLE_EQ(r.discounts, 500);
    EXPECT_DOUBLE_EQ(r.grossProfit(), 3750 - 200);
    EXPECT_DOUBLE_EQ(r.expenses, 4000);
    EXPECT_DOUBLE_EQ(r.netProfit(), 3550 - 4000);   // below zero: the page shows it in red
    EXPECT_DOUBLE_EQ(r.purchases, 350);
    // Stock at cost: 2 x 1,000 units at 5 less what stayed sold, and the 100 units bought
    // (at 4 a unit less their share of the invoice discount).
    const double bought = db().scalar(QStringLiteral("SELECT unit_cost FROM ph_batches WHERE qty_units = 100"));
    EXPECT_GT(bought, 3);
    EXPECT_LE(bought, 4);
    EXPECT_DOUBLE_EQ(r.stockValue, (2000 - 30 - 10) * 5 + 100 * bought);

    // The returned units are not best sellers: the whole sale counts nothing.
    ASSERT_EQ(r.best.size(), 2);
    EXPECT_EQ(desk::s(r.best[0]["name"]), QStringLiteral("بانادول"));
    EXPECT_DOUBLE_EQ(desk::n(r.best[0]["t"]), 3000);
    EXPECT_EQ(desk::i(r.best[0]["u"]), 30);
    EXPECT_EQ(desk::s(r.best[1]["name"]), QStringLiteral("بروفين"));
    EXPECT_DOUBLE_EQ(desk::n(r.best[1]["t"]), 1000);
    EXPECT_EQ(desk::i(r.best[1]["u"]), 10);
    EXPECT_EQ(desk::i(r.best[1]["pack_units"]), 10);
}

TEST_F(ReportTest, TheReportReadOnTheStoresWorkerIsTheOneReadHere)
{
    sellAt(-3 * 86400, it, 2);
    const QString partly = sellAt(-20 * 86400, other, 3);
    ph->returnItems(partly, { { desk::s(saleLines(partly)[0]["id"]), 10 } });
    sellAt(0, it, 1);
    ph->sell({ line(other, 1), line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 300);
    ph->expense(QStringLiteral("rent"), {}, {}, 700);
    ph->receive({ purchase(it, 10, 40, 0, QStringLiteral("P1"), dayOffset(300)) }, {}, {}, 50, 0);

    for (const int days : { 1, 7, 30, 90 }) {
        SCOPED_TRACE(days);
        const Pharmacy::ReportPeriod period = Pharmacy::reportPeriod(days);
        const Pharmacy::Report here = ph->report(days);
        const Pharmacy::Report there = desk::testing::wait(
            db().reader().read([period](desk::LocalDb& r) { return Pharmacy::report(r, period); }));
        EXPECT_EQ(there.count, here.count);
        EXPECT_EQ(there.sales, here.sales);
        EXPECT_EQ(there.cost, here.cost);
        EXPECT_EQ(there.discounts, here.discounts);
        EXPECT_EQ(there.expenses, here.expenses);
        EXPECT_EQ(there.purchases, here.purchases);
        EXPECT_EQ(there.stockValue, here.stockValue);
        EXPECT_EQ(there.best, here.best);
        EXPECT_FALSE(here.best.isEmpty());
    }
}

} // namespace
} // namespace pharmacy::test
