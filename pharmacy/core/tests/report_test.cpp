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

    // The periods the summary of days is checked over: the page's four, a year, two
    // years, and starts in the middle of a UTC day and at its very first second.
    QList<Pharmacy::ReportPeriod> periods()
    {
        QList<Pharmacy::ReportPeriod> out;
        for (const int days : { 1, 7, 30, 90, 365, 800 })
            out << Pharmacy::reportPeriod(days);
        out << Pharmacy::ReportPeriod { desk::toUtcText(fixedNow().addDays(-3).addSecs(-3600)), dayOffset(-3) }
            << Pharmacy::ReportPeriod { fixedNow().toUTC().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + " 00:00:00",
                                        dayOffset(-1) };
        return out;
    }

    // The report with the summary of days is the report added up from the rows, over
    // every period, before and after the noted days are made again (before: the noted
    // days are read from the rows; after: from the summary).
    ::testing::AssertionResult sameAsRows(bool refresh = true)
    {
        for (const bool made : { false, true }) {
            if (made && refresh)
                ph->refreshReportDays();
            if (made && !refresh)
                continue;
            for (const Pharmacy::ReportPeriod& p : periods()) {
                const Pharmacy::Report a = Pharmacy::report(db(), p);
                const Pharmacy::Report b = Pharmacy::reportFromRows(db(), p);
                auto fail = [&]() {
                    return ::testing::AssertionFailure()
                        << "from " << p.from.toStdString() << (made ? " (summary made)" : " (days noted)") << ": ";
                };
                const auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(y)); };
                if (a.count != b.count || !near(a.sales, b.sales) || !near(a.cost, b.cost) || !near(a.discounts, b.discounts)
                    || !near(a.expenses, b.expenses) || !near(a.purchases, b.purchases) || !near(a.stockValue, b.stockValue))
                    return fail() << "count " << a.count << "/" << b.count << ", sales " << a.sales << "/" << b.sales
                                  << ", cost " << a.cost << "/" << b.cost << ", discounts " << a.discounts << "/"
                                  << b.discounts;
                if (a.best.size() != b.best.size())
                    return fail() << a.best.size() << " best sellers instead of " << b.best.size();
                for (qsizetype k = 0; k < a.best.size(); ++k) {
                    const Row& x = a.best[k];
                    const Row& y = b.best[k];
                    if (x.keys() != y.keys() || x.value("name") != y.value("name") || x.value("strength") != y.value("strength")
                        || x.value("pack_units") != y.value("pack_units") || !near(desk::n(x.value("t")), desk::n(y.value("t")))
                        || desk::n(x.value("u")) != desk::n(y.value("u")))
                        return fail() << "best seller " << k << ": " << desk::s(x.value("name")).toStdString() << " "
                                      << desk::n(x.value("t")) << " x " << desk::n(x.value("u")) << " instead of "
                                      << desk::s(y.value("name")).toStdString() << " " << desk::n(y.value("t")) << " x "
                                      << desk::n(y.value("u"));
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    qint64 noted() { return desk::i(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_report_stale"))); }

    Row it, other;
};

TEST_F(ReportTest, TheSummaryOfDaysAddsUpAsTheRowsAfterEveryKindOfWrite)
{
    const Row third = addItem({ { QStringLiteral("name"), QStringLiteral("فيتامين سي") }, { QStringLiteral("strength"), QStringLiteral("1 غ") } });
    addBatch(desk::s(third["id"]), {}, 1000);
    // Sales over two years, on both sides of UTC midnights and of the periods' starts.
    const qint64 toUtcMidnight = fixedNow().secsTo(QDateTime(fixedNow().toUTC().date().addDays(1), QTime(0, 0), Qt::UTC));
    QStringList past;
    for (const qint64 day : { 0, 1, 2, 3, 6, 7, 29, 30, 89, 90, 200, 364, 365, 700 }) {
        past << sellAt(-day * 86400 + toUtcMidnight - 1, day % 2 ? it : other, 1 + day % 3);
        sellAt(-day * 86400 + toUtcMidnight, third, 1);
        sellAt(-day * 86400 - 3600, it, 2);
    }
    // A store that had no sale keeps no summary (a first download notes nothing): the
    // first refresh keeps it, every day noted, and makes them.
    EXPECT_EQ(noted(), 0);
    EXPECT_TRUE(sameAsRows());
    EXPECT_EQ(noted(), 0);
    EXPECT_GT(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_report_days")), 20);

    // The reports read the summary once it is made: a summary made wrong shows (and the
    // next write to that day notes it, and the rows count again).
    const QString day = desk::s(sale(past[5]).value(QStringLiteral("sold_at"))).left(10);
    db().exec(QStringLiteral("UPDATE ph_report_days SET amount = amount + 1000000 WHERE day = ?"), { day });
    EXPECT_FALSE(sameAsRows(false));
    const QString customer = addCustomer(QStringLiteral("أبو سامر"));
    desk::Clock::pin(desk::parseUtc(sale(past[5]).value(QStringLiteral("sold_at"))).addSecs(-5).toLocalTime());
    ph->sell({ line(third, 1), line(it, 2) }, customer, QStringLiteral("cash"), 500.0, 100); // on credit, that day
    desk::Clock::pin(fixedNow());
    EXPECT_EQ(noted(), 1);
    EXPECT_TRUE(sameAsRows());

    // A sale today, with a discount; a return of part of a past sale and of today's;
    // an expense, a purchase, a payment.
    const QString now = ph->sell({ line(it, 2), line(other, 1) }, {}, QStringLiteral("cash"), std::nullopt, 150);
    EXPECT_TRUE(sameAsRows());
    ph->returnItems(past[8], { { desk::s(saleLines(past[8])[0]["id"]), 5 } });
    EXPECT_TRUE(sameAsRows());
    ph->returnItems(now, { { desk::s(saleLines(now)[1]["id"]), 10 } });
    EXPECT_TRUE(sameAsRows());
    ph->expense(QStringLiteral("rent"), {}, {}, 4000);
    ph->receive({ purchase(it, 10, 40, 0, QStringLiteral("P1"), dayOffset(300)) }, {}, {}, 50, 0);
    ph->payment(customer, QStringLiteral("cash"), {}, {}, 200);
    EXPECT_TRUE(sameAsRows());

    // Rows written otherwise than by the operations, as a pull or a repair writes them: a
    // line changed alone, a line moved to a sale of another day and a sale moved to
    // another day by a REPLACE, a sale and its lines removed, a line whose sale comes
    // later, an item removed (its lines no longer count).
    db().exec(QStringLiteral("UPDATE ph_sale_lines SET total = total + 7, returned_units = 3 WHERE sale_id = ?"), { past[3] });
    EXPECT_TRUE(sameAsRows());
    // (Each into a day already noted: the day left must be noted all the same.)
    db().exec(QStringLiteral("UPDATE ph_sale_lines SET total = total + 1 WHERE sale_id = ?"), { past[10] });
    Row shifted = saleLines(past[9])[0];
    shifted.insert(QStringLiteral("sale_id"), past[10]);
    db().insert(QStringLiteral("ph_sale_lines"), shifted);
    EXPECT_EQ(noted(), 2);
    EXPECT_TRUE(sameAsRows());
    db().exec(QStringLiteral("UPDATE ph_sale_lines SET total = total + 1 WHERE sale_id = ?"), { past[11] });
    Row moved = sale(past[4]);
    moved.insert(QStringLiteral("sold_at"),
                 desk::toUtcText(desk::parseUtc(sale(past[11]).value(QStringLiteral("sold_at"))).addSecs(-60)));
    db().insert(QStringLiteral("ph_sales"), moved);
    EXPECT_EQ(noted(), 2);
    EXPECT_TRUE(sameAsRows());
    db().exec(QStringLiteral("DELETE FROM ph_sale_lines WHERE sale_id = ?"), { past[6] });
    db().exec(QStringLiteral("DELETE FROM ph_sales WHERE id = ?"), { past[6] });
    EXPECT_TRUE(sameAsRows());
    const QString early = QStringLiteral("early-sale");
    db().insert(QStringLiteral("ph_sale_lines"), { { QStringLiteral("sale_id"), early }, { QStringLiteral("item_id"), third["id"] },
                                                   { QStringLiteral("qty"), 1 }, { QStringLiteral("qty_units"), 10 },
                                                   { QStringLiteral("total"), 990 }, { QStringLiteral("returned_units"), 0 } });
    EXPECT_TRUE(sameAsRows());
    db().insert(QStringLiteral("ph_sales"), { { QStringLiteral("id"), early }, { QStringLiteral("number"), 9 },
                                              { QStringLiteral("total"), 990 }, { QStringLiteral("cost"), 10 },
                                              { QStringLiteral("sold_at"), desk::toUtcText(fixedNow().addDays(-100)) } });
    EXPECT_TRUE(sameAsRows());
    db().exec(QStringLiteral("DELETE FROM ph_items WHERE id = ?"), { other["id"] });
    EXPECT_TRUE(sameAsRows());

    // A wipe (unlinking): nothing left to report, no day's summary left behind, and none
    // kept until there are sales again.
    db().wipe();
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_report_days")), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT reports FROM ph_local")), 0);
    EXPECT_TRUE(sameAsRows());
    EXPECT_EQ(noted(), 0);
    addBatch(desk::s(third["id"]), {}, 1000);
    sellAt(-3600, third, 2);
    EXPECT_EQ(noted(), 0);
    EXPECT_TRUE(sameAsRows());
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT reports FROM ph_local")), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_report_days")), 1);
}

TEST_F(ReportTest, AStoreMadeBeforeTheSummaryIsSummedFromItsRows)
{
    // Sales written before the pharmacy's tables existed (an older build's store).
    sellAt(-40 * 86400, it, 2);
    sellAt(-2 * 86400, other, 1);
    for (const char* object : { "ph_report_sale_insert", "ph_report_line_insert" })
        db().exec(QStringLiteral("DROP TRIGGER %1").arg(QString::fromLatin1(object)));
    db().exec(QStringLiteral("DROP TABLE ph_report_days"));
    db().exec(QStringLiteral("DELETE FROM ph_report_stale"));
    sellAt(-10 * 86400, it, 3); // while a trigger was missing
    Pharmacy::prepareStore(db());
    EXPECT_EQ(noted(), 3);
    EXPECT_TRUE(sameAsRows());
}

TEST_F(ReportTest, AStoreOfAnEarlierDefinitionHasTheObjectsMadeAgain)
{
    sellAt(-3 * 86400, it, 2);
    EXPECT_TRUE(sameAsRows());
    // A trigger an earlier definition had and this one has not (here one that would make
    // the days' sums wrong), under an earlier version.
    db().exec(QStringLiteral("CREATE TRIGGER ph_report_line_gone AFTER INSERT ON ph_sale_lines BEGIN "
                             "UPDATE ph_report_days SET amount = amount + 1; END"));
    db().exec(QStringLiteral("UPDATE ph_local SET version = version - 1"));
    Pharmacy::prepareStore(db());
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ph_report_line_gone'")), 0);
    EXPECT_GT(noted(), 0);
    EXPECT_TRUE(sameAsRows());
    sellAt(-3 * 86400 + 60, it, 1);
    sellAt(-60, other, 1);
    EXPECT_TRUE(sameAsRows());
    // Current: nothing made again.
    db().exec(QStringLiteral("INSERT INTO ph_report_stale (day) VALUES ('2000-01-01')"));
    Pharmacy::prepareStore(db());
    EXPECT_EQ(noted(), 1);
}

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
