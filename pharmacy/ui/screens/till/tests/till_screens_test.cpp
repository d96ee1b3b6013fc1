// The till, expenses and reports pages and their dialogs, driven as the pharmacist
// drives them, reading what they show and what the printed closing says.
#include "till_fixture.h"

#include "desk/core/print/tests/pdf_reading.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/tests/drawn_text.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/ui/screens/till/expenses_screen.h"
#include "pharmacy/ui/screens/till/reports_screen.h"
#include "pharmacy/ui/screens/till/till_screen.h"

#include <QComboBox>
#include <QPushButton>

namespace pharmacy::test {
namespace {

using desk::StatCard;

QString money(double amount) { return desk::Money::fmt(amount); }

// The difference line of a printed closing, squeezed. Its minus is drawn before its digits
// (on their left), so that the line reads back "-10 ل.س".
QString differenceLine(const QByteArray& pdf)
{
    for (const QString& line : desk::testing::pdfLines(pdf))
        if (line.startsWith(QStringLiteral("الفرق")))
            return desk::testing::squeezed(line);
    return {};
}

class TillScreens : public TillFixture
{
protected:
    // A page shown in the host window, once its first load arrived.
    template <class Page>
    std::unique_ptr<Page> page()
    {
        auto p = std::make_unique<Page>(ph, host.get());
        p->resize(host->size());
        p->show();
        EXPECT_TRUE(waitFor([&] { return p->live()->hasData(); }));
        return p;
    }

    // Waits for the next load of a live view after a change.
    static bool reloaded(desk::LiveBase* live, int before)
    {
        return waitFor([&] { return live->loadsStarted() > before; }) && waitFor([] { QTest::qWait(60); return true; });
    }
};

// ---- The till ----

TEST_F(TillScreens, AnOpeningWithoutCashSalesExpectsItAndSaysSo)
{
    ph->closeTill(ph->till(), {}, 800, 500);
    desk::Clock::advance(60'000);
    sell(brufen, 2, QStringLiteral("card"));
    auto till = page<TillScreen>();

    EXPECT_EQ(till->subtitle(), QStringLiteral("منذ 2026/03/10  12:00 على هذا الجهاز"));
    auto* expected = named<StatCard>(till.get(), "expectedCard");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(expected->value(), money(500));
    auto* note = expected->findChildren<QLabel*>().last();
    EXPECT_EQ(note->text(), QStringLiteral("منها ") + money(500) + QStringLiteral(" من الوردية السابقة"));
    EXPECT_EQ(named<StatCard>(till.get(), "salesCard")->value(), money(5000));
    // By method: card only; by seller: the signed-in member's name.
    QStringList methods;
    for (QLabel* l : named<QWidget>(till.get(), "byMethodPanel")->findChildren<QLabel*>())
        methods << l->text();
    EXPECT_TRUE(methods.contains(QStringLiteral("بطاقة")));
    EXPECT_TRUE(methods.contains(money(5000)));
    QStringList sellers;
    for (QLabel* l : named<QWidget>(till.get(), "bySellerPanel")->findChildren<QLabel*>())
        sellers << l->text();
    EXPECT_TRUE(sellers.contains(QStringLiteral("أحمد")));
}

// Paid out more than taken: the expected cash is below zero and reads so, its minus drawn
// before its digits ("-11,000", not "11,000-") on the card and in the closing dialog.
TEST_F(TillScreens, ANegativeExpectedCashShowsItsMinusBeforeItsDigits)
{
    ph->expense(QStringLiteral("rent"), {}, {}, 11000);
    auto till = page<TillScreen>();
    auto* expected = named<StatCard>(till.get(), "expectedCard");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(expected->value(), QStringLiteral("\u2066-11,000\u2069 ل.س"));
    auto* shown = expected->findChild<desk::FitLabel*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), expected->value());
    EXPECT_TRUE(desk::testing::drawnLeftToRight(shown->text(), shown->font()).contains(QStringLiteral("-11,000")))
        << desk::testing::drawnLeftToRight(shown->text(), shown->font()).toStdString();
    EXPECT_FALSE(desk::testing::drawsMissingGlyph(shown->text(), shown->font()));

    QTest::mouseClick(till->closeButton(), Qt::LeftButton);
    desk::FormDialog* d = dialog(till.get());
    ASSERT_NE(d, nullptr);
    auto* line = named<QLabel>(d, "tillExpected");
    EXPECT_EQ(line->text(), QStringLiteral("المتوقع في الدرج: \u2066-11,000\u2069 ل.س"));
    EXPECT_TRUE(desk::testing::drawnLeftToRight(line->text(), line->font()).contains(QStringLiteral("-11,000")));
    // Counting 500 in the drawer is 11,500 more than expected.
    typeText(named<desk::Field>(d, "tillCounted")->lineEdit(), "500");
    EXPECT_EQ(named<QLabel>(d, "tillDifference")->text(), QStringLiteral("زيادة ") + money(11500));
    d->reject();
}

// The drawer is this device's: another till's sale counts only in the pharmacy's figure
// beside, and cash taken in the second currency shows in that currency.
TEST_F(TillScreens, TheDrawerIsThisDevicesWithThePharmacysSalesBesideAndDollarsInDollars)
{
    fx->desk().setDeviceId(QStringLiteral("3"));
    sell(panadol, 2); // 2,000 cash here
    const auto stored = [&](const Row& values) {
        Row row { { "sold_at", desk::nowUtc() }, { "returned", 0 }, { "method", "cash" } };
        row.insert(values);
        db().insert("ph_sales", row);
    };
    stored({ { "total", 5000 }, { "paid", 5000 }, { "device_id", 5 } });                // the other till's
    stored({ { "total", 260000 }, { "paid", 260000 }, { "paid_foreign", 20 }, { "currency", "USD" }, { "device_id", 3 } });
    auto till = page<TillScreen>();

    auto* expected = named<StatCard>(till.get(), "expectedCard");
    EXPECT_EQ(expected->value(), money(2000 + 260000));
    EXPECT_EQ(expected->findChildren<QLabel*>().last()->text(),
              QStringLiteral("منها ") + desk::Money::fmt(20, QStringLiteral("USD")) + QStringLiteral(" نقداً"));
    auto* sales = named<StatCard>(till.get(), "salesCard");
    EXPECT_EQ(sales->value(), money(2000 + 260000));
    EXPECT_EQ(sales->findChildren<QLabel*>().last()->text(),
              QStringLiteral("فاتورتان · كل الأجهزة ") + money(2000 + 260000 + 5000));
}

TEST_F(TillScreens, WithoutMovementOrClosingThePanelsSaySo)
{
    auto till = page<TillScreen>();
    EXPECT_EQ(named<StatCard>(till.get(), "expectedCard")->value(), money(0));
    EXPECT_TRUE(named<StatCard>(till.get(), "expectedCard")->findChildren<QLabel*>().last()->isHidden());
    QStringList texts;
    for (QLabel* l : till->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_EQ(texts.count(QStringLiteral("لا حركة بعد.")), 2);
    EXPECT_TRUE(texts.contains(QStringLiteral("لم يُغلق الصندوق على هذا الجهاز بعد.")));
    // The close button belongs to the "till" permission.
    EXPECT_NE(till->closeButton(), nullptr);
    till.reset();
    start(QStringLiteral("assistant"), QStringList { "credit" });
    EXPECT_EQ(TillScreen(ph).closeButton(), nullptr);
}

TEST_F(TillScreens, PastClosingsShowTheirVerdict)
{
    const auto entry = [](const QVariant& diff, const QString& note) {
        return QVariantMap { { "at", "2026-03-09 18:30:00" }, { "by_name", QStringLiteral("سارة") }, { "expected", 10000 },
                             { "counted", 9750 }, { "left", 500 }, { "note", note }, { "diff", diff } };
    };
    db().putJson("till_log", QVariantMap { { "list", QVariantList { entry(-250, QStringLiteral("نقص بالفكة")), entry(1, {}),
                                                        entry(0.004, {}), entry("?", {}) } } });
    auto till = page<TillScreen>();
    const QList<QWidget*> lines = till->findChildren<QWidget*>(QStringLiteral("closing"));
    ASSERT_EQ(lines.size(), 4);
    auto* verdict = named<QLabel>(lines[0], "closingVerdict");
    EXPECT_EQ(verdict->text(), QStringLiteral("نقص 250 ل.س"));
    EXPECT_EQ(textColor(verdict), desk::color::danger);
    const QString at = desk::dateFmt(desk::parseUtc(QStringLiteral("2026-03-09 18:30:00")), true);
    EXPECT_EQ(named<QLabel>(lines[0], "closingHead")->text(), at + QStringLiteral(" — سارة"));
    EXPECT_EQ(named<QLabel>(lines[0], "closingDetail")->text(),
              QStringLiteral("المتوقع 10,000 ل.س · المعدود 9,750 ل.س · تُرك 500 ل.س · نقص بالفكة"));
    EXPECT_EQ(named<QLabel>(lines[1], "closingVerdict")->text(), QStringLiteral("زيادة 1 ل.س"));
    for (int k : { 2, 3 }) {
        EXPECT_EQ(named<QLabel>(lines[k], "closingVerdict")->text(), QStringLiteral("مطابق"));
        EXPECT_EQ(textColor(named<QLabel>(lines[k], "closingVerdict")), desk::color::success);
    }
}

TEST_F(TillScreens, TheDifferenceFollowsTheCountAndAnEmptyCountIsRefused)
{
    ph->closeTill(ph->till(), {}, 500, 500);
    desk::Clock::advance(60'000);
    auto till = page<TillScreen>();
    auto task = till->closeTill();
    desk::FormDialog* d = dialog(till.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("إغلاق الصندوق"));
    EXPECT_EQ(named<QLabel>(d, "tillExpected")->text(), QStringLiteral("المتوقع في الدرج: ") + money(500));
    auto* counted = named<desk::Field>(d, "tillCounted");
    auto* diff = named<QLabel>(d, "tillDifference");
    EXPECT_TRUE(counted->lineEdit()->hasFocus());
    EXPECT_EQ(diff->text(), QString());

    struct Case
    {
        const char* typed;
        QString shown;
        QColor color;
    };
    const Case cases[] = {
        { "500.004", QStringLiteral("مطابق ✓"), desk::color::success },
        { "501", QStringLiteral("زيادة ") + money(1), desk::color::danger },
        { "490", QStringLiteral("نقص ") + money(10), desk::color::danger },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        retype(counted, QString::fromLatin1(c.typed));
        EXPECT_EQ(diff->text(), c.shown);
        EXPECT_EQ(textColor(diff), c.color);
    }

    // Emptied: no line, and saving asks for the count without recording anything.
    retype(counted, {});
    EXPECT_EQ(diff->text(), QString());
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), QStringLiteral("اكتب النقد الموجود في الدرج."));
    EXPECT_EQ(ph->tillLog().size(), 1);
    EXPECT_TRUE(fx->platform().dialogJobs.isEmpty());
    d->reject();
    EXPECT_EQ(answerOf(std::move(task)), false);
}

TEST_F(TillScreens, ClosingRecordsPrintsEveryMethodAndTheDifferenceAndReloads)
{
    sell(panadol, 3);                       // 3,000 cash
    sell(brufen, 2, QStringLiteral("card")); // 5,000 card
    auto till = page<TillScreen>();
    const int loads = till->live()->loadsStarted();
    ASSERT_NE(till->closeButton(), nullptr);
    QTest::mouseClick(till->closeButton(), Qt::LeftButton);
    desk::FormDialog* d = dialog(till.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->saveButton()->label(), QStringLiteral("إغلاق وطباعة"));
    typeText(named<desk::Field>(d, "tillCounted")->lineEdit(), "2,990");
    typeText(named<desk::Field>(d, "tillLeft")->lineEdit(), "1000");
    typeText(named<desk::Field>(d, "tillNote")->lineEdit(), QStringLiteral("  وردية الصباح "));
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !till->findChild<desk::FormDialog*>() || !d->isVisible(); }));

    const QList<QVariantMap> log = ph->tillLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(desk::n(log[0]["expected"]), 3000);
    EXPECT_EQ(desk::n(log[0]["counted"]), 2990);
    EXPECT_EQ(desk::n(log[0]["diff"]), -10);
    EXPECT_EQ(desk::n(log[0]["left"]), 1000);
    EXPECT_EQ(desk::s(log[0]["note"]), QStringLiteral("وردية الصباح"));

    // The closing document, read back from the printed PDF.
    ASSERT_EQ(fx->platform().dialogJobs.size(), 1);
    EXPECT_EQ(fx->platform().dialogJobs[0].jobName, QStringLiteral("إغلاق الصندوق"));
    const QString text = desk::testing::squeezed(desk::testing::pdfToText(fx->platform().dialogJobs[0].pdf));
    for (const QString& part : { QStringLiteral("إغلاق الصندوق"), QStringLiteral("الموظف: أحمد"),
                                 QStringLiteral("نقداً"), QStringLiteral("3,000"), QStringLiteral("بطاقة"),
                                 QStringLiteral("5,000"), QStringLiteral("المبيعات"), QStringLiteral("8,000 ل.س"),
                                 QStringLiteral("المتوقع نقداً"), QStringLiteral("المعدود"), QStringLiteral("2,990 ل.س"),
                                 QStringLiteral("الفرق") })
        EXPECT_TRUE(text.contains(desk::testing::squeezed(part))) << part.toStdString();
    EXPECT_TRUE(differenceLine(fx->platform().dialogJobs[0].pdf).contains(QStringLiteral("-10ل.س")))
        << differenceLine(fx->platform().dialogJobs[0].pdf).toStdString();

    // The page follows by itself: a new period that opens with the 1,000 left.
    ASSERT_TRUE(reloaded(till->live(), loads));
    ASSERT_TRUE(waitFor([&] { return named<StatCard>(till.get(), "salesCard")->value() == money(0); }));
    EXPECT_EQ(named<StatCard>(till.get(), "expectedCard")->value(), money(1000));
    ASSERT_EQ(till->findChildren<QWidget*>(QStringLiteral("closing")).size(), 1);
    EXPECT_EQ(named<QLabel>(till->findChildren<QWidget*>(QStringLiteral("closing"))[0], "closingVerdict")->text(),
              QStringLiteral("نقص ") + money(10));
}

TEST_F(TillScreens, APrinterThatFailsLeavesTheClosingRecordedAndARefusalStaysInTheDialog)
{
    fx->platform().dialogPrints = false;
    fx->platform().printDialog = [](const desk::PrintJob&) -> bool {
        throw desk::UserError(QStringLiteral("الطابعة غير متصلة."));
    };
    sell(panadol, 1);
    auto task = closeTillDialog(host.get(), ph, ph->till());
    desk::FormDialog* d = dialog(host.get());
    typeText(named<desk::Field>(d, "tillCounted")->lineEdit(), "1000");
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(answerOf(std::move(task)), true);
    EXPECT_EQ(ph->tillLog().size(), 1);

    // Without the permission the core refuses; the dialog says why and stays.
    fx->setRole(QStringLiteral("assistant"), QStringList { "credit" });
    auto refused = closeTillDialog(host.get(), ph, ph->till());
    d = dialog(host.get());
    typeText(named<desk::Field>(d, "tillCounted")->lineEdit(), "0");
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), QStringLiteral("إغلاق الصندوق من صلاحيات الصيدلي المسؤول."));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(ph->tillLog().size(), 1);
    d->reject();
    EXPECT_EQ(answerOf(std::move(refused)), false);
}

// ---- Expenses ----

TEST_F(TillScreens, ExpensesListTheirCategoryAndAnUnknownKeyShowsItself)
{
    {
        auto empty = page<ExpensesScreen>();
        EXPECT_TRUE(empty->list()->showingEmpty());
        EXPECT_EQ(empty->findChild<desk::EmptyState*>()->title(), QStringLiteral("لا مصاريف مسجلة"));
    }
    ph->expense(QStringLiteral("generator"), QStringLiteral("اشتراك الأسبوع"), QStringLiteral("أبو خليل"), 75000);
    db().insert("ph_expenses", { { "category", "parking" }, { "amount", 3000 }, { "spent_on", "2026-03-02" } });
    db().insert("ph_expenses", { { "category", "rent" }, { "amount", 900000 }, { "spent_on", "2026-02-01" } });
    auto page = this->page<ExpensesScreen>();
    EXPECT_EQ(page->monthCard()->value(), money(78000));
    EXPECT_EQ(page->monthCard()->color(), desk::color::danger);
    const QList<desk::CellRow>& rows = page->list()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][0].text, QStringLiteral("2026/03/10"));
    EXPECT_EQ(rows[0][1].kind, desk::Cell::Kind::Pill);
    EXPECT_EQ(rows[0][1].text, QStringLiteral("مولدة"));
    EXPECT_EQ(rows[0][2].text, QStringLiteral("أبو خليل"));
    EXPECT_EQ(rows[0][3].text, QStringLiteral("اشتراك الأسبوع"));
    EXPECT_EQ(rows[0][4].text, money(75000));
    EXPECT_EQ(rows[1][1].text, QStringLiteral("parking"));
    EXPECT_EQ(rows[1][2].text, QStringLiteral("—"));
    EXPECT_EQ(rows[1][3].text, QStringLiteral("—"));
    // With "expenses", a row is where its expense is cancelled.
    EXPECT_TRUE(page->list()->tappable());
}

TEST_F(TillScreens, NewExpenseStartsAtOtherRefusesNoAmountAndSavesTrimmed)
{
    auto page = this->page<ExpensesScreen>();
    const int loads = page->live()->loadsStarted();
    QTest::mouseClick(named<QPushButton>(page.get(), "newExpense"), Qt::LeftButton);
    desk::FormDialog* d = dialog(page.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("مصروف جديد"));
    auto* category = named<desk::Dropdown>(d, "expenseCategory");
    EXPECT_EQ(category->value().toString(), QStringLiteral("other"));
    EXPECT_EQ(category->comboBox()->count(), 17);
    EXPECT_TRUE(named<desk::Field>(d, "expenseAmount")->lineEdit()->hasFocus());

    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), QStringLiteral("اكتب المبلغ."));
    EXPECT_EQ(pharmacy::testing::rowCount(db(), "ph_expenses"), 0);

    // An empty choice goes back to "other"; then electricity is chosen.
    category->comboBox()->setCurrentIndex(-1);
    EXPECT_EQ(category->value().toString(), QStringLiteral("other"));
    category->setValue(QStringLiteral("electricity"));
    typeText(named<desk::Field>(d, "expenseAmount")->lineEdit(), "120000");
    typeText(named<desk::Field>(d, "expensePayee")->lineEdit(), QStringLiteral(" مؤسسة الكهرباء "));
    typeText(named<desk::Field>(d, "expenseNote")->lineEdit(), QStringLiteral(" فاتورة شباط "));
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page->findChild<desk::FormDialog*>() || !d->isVisible(); }));
    const Rows rows = pharmacy::testing::rowsOf(db(), "ph_expenses");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["category"].toString(), QStringLiteral("electricity"));
    EXPECT_EQ(rows[0]["payee"].toString(), QStringLiteral("مؤسسة الكهرباء"));
    EXPECT_EQ(rows[0]["note"].toString(), QStringLiteral("فاتورة شباط"));
    EXPECT_DOUBLE_EQ(desk::n(rows[0]["amount"]), 120000);
    ASSERT_TRUE(reloaded(page->live(), loads));
    ASSERT_TRUE(waitFor([&] { return page->list()->rowCount() == 1; }));
    EXPECT_EQ(page->monthCard()->value(), money(120000));
}

// ---- Reports ----

TEST_F(TillScreens, ReportsChooseAPeriodFromLocalMidnight)
{
    const auto sellAt = [&](qint64 seconds, const Row& it, qint64 packs) {
        desk::Clock::advance(seconds * 1000);
        sell(it, packs);
        desk::Clock::advance(-seconds * 1000);
    };
    sellAt(-12 * 3600 - 60, panadol, 1);                // yesterday 23:59
    sellAt(-12 * 3600 + 60, panadol, 2);                // today 00:01
    sellAt(-6 * 86400 - 12 * 3600 + 60, brufen, 1);     // six days ago
    sellAt(-6 * 86400 - 12 * 3600 - 60, brufen, 4);     // seven days ago
    auto page = this->page<ReportsScreen>();
    EXPECT_EQ(page->days(), 30);
    QStringList chips;
    for (desk::Chip* chip : page->periodChips())
        chips << chip->text() + (chip->isChecked() ? "*" : "");
    EXPECT_EQ(chips, (QStringList { QStringLiteral("اليوم"), QStringLiteral("7 أيام"), QStringLiteral("30 يوماً*"),
                                    QStringLiteral("3 أشهر") }));
    EXPECT_EQ(named<StatCard>(page.get(), "salesCard")->value(), money(1000 + 2000 + 2500 + 10000));

    const auto choose = [&](int index, double sales, const QString& note) {
        const int loads = page->live()->loadsStarted();
        QTest::mouseClick(page->periodChips()[index], Qt::LeftButton);
        ASSERT_TRUE(reloaded(page->live(), loads));
        ASSERT_TRUE(waitFor([&] { return named<StatCard>(page.get(), "salesCard")->value() == money(sales); }));
        EXPECT_EQ(named<StatCard>(page.get(), "salesCard")->findChildren<QLabel*>().last()->text(), note);
    };
    choose(0, 2000, QStringLiteral("فاتورة واحدة"));
    EXPECT_EQ(page->days(), 1);
    choose(1, 1000 + 2000 + 2500, QStringLiteral("3 فواتير"));
    EXPECT_EQ(page->days(), 7);
}

TEST_F(TillScreens, NetProfitTurnsRedWhenExpensesExceedTheGrossProfit)
{
    {
        auto empty = page<ReportsScreen>();
        QStringList texts;
        for (QLabel* l : named<QWidget>(empty.get(), "bestPanel")->findChildren<QLabel*>())
            texts << l->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("لا مبيعات في هذه الفترة.")));
        EXPECT_EQ(named<StatCard>(empty.get(), "netCard")->color(), desk::color::ink);
    }
    sell(brufen, 2);  // 5,000, cost 2,000
    sell(panadol, 1); // 1,000, cost 400
    ph->expense(QStringLiteral("rent"), {}, {}, 3000);
    auto page = this->page<ReportsScreen>();
    EXPECT_EQ(named<StatCard>(page.get(), "grossCard")->value(), money(3600));
    EXPECT_EQ(named<StatCard>(page.get(), "netCard")->value(), money(600));
    EXPECT_EQ(named<StatCard>(page.get(), "netCard")->color(), desk::color::ink);
    EXPECT_EQ(named<StatCard>(page.get(), "stockCard")->value(), money((500 - 20) * 100 + (500 - 10) * 40));
    const QList<QWidget*> best = page->findChildren<QWidget*>(QStringLiteral("bestSeller"));
    ASSERT_EQ(best.size(), 2);
    EXPECT_EQ(named<QLabel>(best[0], "bestRank")->text(), "1");
    EXPECT_EQ(named<QLabel>(best[0], "bestAmount")->text(), money(5000));
    EXPECT_EQ(named<QLabel>(best[0], "bestQty")->text(), Pharmacy::stockLabel(brufen, 20));

    const int loads = page->live()->loadsStarted();
    ph->expense(QStringLiteral("salaries"), {}, {}, 1000);
    ASSERT_TRUE(reloaded(page->live(), loads));
    ASSERT_TRUE(waitFor([&] { return named<StatCard>(page.get(), "netCard")->value() == money(-400); }));
    EXPECT_EQ(named<StatCard>(page.get(), "netCard")->color(), desk::color::danger);
}

} // namespace
} // namespace pharmacy::test
