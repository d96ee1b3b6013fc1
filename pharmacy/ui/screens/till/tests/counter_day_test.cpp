// A day at the counter, end to end with the real screens: a cash sale and a credit sale
// at the counter, part of the cash sale returned, an expense, a supplier paid, the till
// closed with a shortage; then the till, its printed closing, the reports and the
// database must tell the same story.
#include "till_fixture.h"

#include "desk/core/print/tests/pdf_reading.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/search_box.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/pos/done_dialog.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"
#include "pharmacy/ui/screens/pos/pos_screen.h"
#include "pharmacy/ui/screens/till/expenses_screen.h"
#include "pharmacy/ui/screens/till/reports_screen.h"
#include "pharmacy/ui/screens/till/till_screen.h"

#include <QPushButton>

namespace pharmacy::test {
namespace {

using desk::StatCard;

QString money(double amount) { return desk::Money::fmt(amount); }

QCoro::Task<std::optional<Row>> answer(std::optional<Row> row) { co_return row; }

class CounterDay : public TillFixture
{
protected:
    void TearDown() override
    {
        counter.reset();
        TillFixture::TearDown();
    }

    // The counter in its own window, as the cashier finds it.
    void openCounter()
    {
        PosScreen::Hooks hooks;
        // Read at once and handed to a coroutine of its own: nothing of the lambda is
        // touched after it returns.
        hooks.chooseCustomer = [this](QWidget*, Pharmacy&) { return answer(customer); };
        hooks.print = [](const QString&) {};
        counter = std::make_unique<PosScreen>(ph, hooks);
        counter->resize(1280, 800);
        counter->show();
        activate(counter.get());
        ASSERT_TRUE(waitFor([&] { return counter->searchBox()->hasFocus(); }));
    }

    static void activate(QWidget* w)
    {
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }));
    }

    void scan(const QString& code)
    {
        QTest::keyClicks(counter->searchBox(), code);
        QTest::keyClick(counter->searchBox(), Qt::Key_Return);
    }

    void closeDone()
    {
        DoneDialog* done = counter->doneDialog();
        ASSERT_NE(done, nullptr);
        QTest::keyClick(done->focusWidget() ? done->focusWidget() : done, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !counter->doneDialog(); }));
        activate(counter.get());
    }

    Row lastSale() { return db().one("SELECT * FROM ph_sales ORDER BY number DESC LIMIT 1").value_or(Row()); }

    std::unique_ptr<PosScreen> counter;
    std::optional<Row> customer;
};

TEST_F(CounterDay, TillReportsAndDatabaseAgreeAtTheEndOfTheDay)
{
    // The books the day starts with: a customer, and a supplier owed for an invoice.
    customer = *db().find("ph_customers", db().insert("ph_customers", { { "name", QStringLiteral("أم سامر") }, { "balance", 0 } }));
    const QString supplierId = db().insert("ph_suppliers", { { "name", QStringLiteral("مستودع الشفاء") }, { "balance", 0 } });
    ph->receive({ Pharmacy::PurchaseLine { panadol, 10, 0, 400, 0, QStringLiteral("L-7"), QStringLiteral("2027-01-31") } },
                QStringLiteral("F-88"), supplierId, 0, 0); // 4,000 owed
    desk::Clock::advance(60'000);

    // 1. A cash sale of five packs, scanned and completed with Enter.
    openCounter();
    for (int k = 0; k < 5; ++k)
        scan("6221001");
    QTest::keyClick(counter->searchBox(), Qt::Key_Return);
    const Row cashSale = lastSale();
    ASSERT_EQ(desk::n(cashSale.value("total")), 5000);
    EXPECT_EQ(desk::n(cashSale.value("paid")), 5000);
    closeDone();

    // 2. A credit sale: two packs for the customer, 1,000 paid now.
    desk::Clock::advance(60'000);
    scan("6221002");
    scan("6221002");
    QTest::mouseClick(counter->paymentPanel()->customerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return counter->customer().has_value(); }));
    retype(counter->paymentPanel()->paidField(), "1000");
    QTest::keyClick(counter->paymentPanel()->paidField()->lineEdit(), Qt::Key_F12);
    ASSERT_TRUE(waitFor([&] { return counter->doneDialog() != nullptr; }));
    const Row creditSale = lastSale();
    ASSERT_NE(creditSale.value("id"), cashSale.value("id"));
    EXPECT_EQ(desk::n(creditSale.value("total")), 5000);
    EXPECT_EQ(desk::n(creditSale.value("paid")), 1000);
    closeDone();
    counter->hide();

    // 3. One pack of the cash sale comes back: 1,000 handed out of the drawer.
    // Done through the return operation until the returns dialog joins the build;
    // then drive that dialog here instead.
    desk::Clock::advance(60'000);
    const Rows cashLines = db().q("SELECT * FROM ph_sale_lines WHERE sale_id = ?", { cashSale.value("id") });
    ASSERT_EQ(cashLines.size(), 1);
    EXPECT_EQ(ph->returnItems(desk::s(cashSale.value("id")), { { desk::s(cashLines[0].value("id")), 10 } }), 1000);

    // 4. An expense through the expenses page.
    desk::Clock::advance(60'000);
    activate(host.get());
    auto expenses = std::make_unique<ExpensesScreen>(*ph, host.get());
    expenses->resize(host->size());
    expenses->show();
    QTest::mouseClick(expenses->findChild<QPushButton*>("newExpense"), Qt::LeftButton);
    desk::FormDialog* d = dialog(expenses.get());
    ASSERT_NE(d, nullptr);
    typeText(named<desk::Field>(d, "expenseAmount")->lineEdit(), "500");
    typeText(named<desk::Field>(d, "expenseNote")->lineEdit(), QStringLiteral("ضيافة"));
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return db().scalar("SELECT COUNT(*) FROM ph_expenses") == 1; }));
    ASSERT_TRUE(waitFor([&] { return !expenses->findChild<desk::FormDialog*>() || !d->isVisible(); }));
    expenses.reset();

    // 5. The supplier is paid 1,000 in cash through the payment dialog.
    desk::Clock::advance(60'000);
    auto paid = paymentDialog(host.get(), *ph, *db().find("ph_suppliers", supplierId), true);
    d = dialog(host.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(named<desk::Field>(d, "paymentAmount")->lineEdit()->text(), "4000");
    retype(named<desk::Field>(d, "paymentAmount"), "1000");
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(answerOf(std::move(paid)), true);

    // 6. The till: 5,000 + 1,000 taken, 1,000 handed back, 500 spent, 1,000 paid out.
    desk::Clock::advance(60'000);
    auto till = std::make_unique<TillScreen>(*ph, host.get());
    till->resize(host->size());
    till->show();
    ASSERT_TRUE(waitFor([&] { return till->live()->hasData(); }));
    const double expected = 5000 + 1000 - 1000 - 500 - 1000;
    EXPECT_EQ(named<StatCard>(till.get(), "expectedCard")->value(), money(expected));
    EXPECT_EQ(named<StatCard>(till.get(), "salesCard")->value(), money(9000));
    EXPECT_EQ(named<StatCard>(till.get(), "collectedCard")->value(), money(0));
    EXPECT_EQ(named<StatCard>(till.get(), "outCard")->value(), money(1500));

    // 7. Closed with 100 missing; 500 stay for tomorrow.
    QTest::mouseClick(till->closeButton(), Qt::LeftButton);
    d = dialog(till.get());
    ASSERT_NE(d, nullptr);
    typeText(named<desk::Field>(d, "tillCounted")->lineEdit(), "3400");
    EXPECT_EQ(named<QLabel>(d, "tillDifference")->text(), QStringLiteral("نقص ") + money(100));
    typeText(named<desk::Field>(d, "tillLeft")->lineEdit(), "500");
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return ph->tillLog().size() == 1; }));

    // The closing as recorded and printed.
    const QVariantMap closing = ph->tillLog()[0];
    EXPECT_EQ(desk::n(closing["expected"]), expected);
    EXPECT_EQ(desk::n(closing["counted"]), 3400);
    EXPECT_EQ(desk::n(closing["diff"]), -100);
    EXPECT_EQ(desk::n(closing["sales"]), 9000);
    EXPECT_EQ(desk::i(closing["count"]), 2);
    ASSERT_EQ(fx->platform().dialogJobs.size(), 1);
    const QString printed = desk::testing::squeezed(desk::testing::pdfToText(fx->platform().dialogJobs[0].pdf));
    for (const QString& part : { QStringLiteral("نقداً"), money(expected), QStringLiteral("9,000 ل.س"),
                                 QStringLiteral("3,400 ل.س") })
        EXPECT_TRUE(printed.contains(desk::testing::squeezed(part))) << part.toStdString();
    // The difference, read back in logical order (the minus is drawn on the digits' right).
    EXPECT_TRUE(printed.contains(desk::testing::squeezed(QStringLiteral("الفرق 100-ل.س"))));

    // The till page moved on to the next period and lists the shortage.
    ASSERT_TRUE(waitFor([&] { return till->findChildren<QWidget*>(QStringLiteral("closing")).size() == 1; }));
    EXPECT_EQ(named<QLabel>(till->findChildren<QWidget*>(QStringLiteral("closing"))[0], "closingVerdict")->text(),
              QStringLiteral("نقص ") + money(100));
    EXPECT_EQ(named<StatCard>(till.get(), "expectedCard")->value(), money(500));

    // Today's report agrees with the till and the books.
    auto reports = std::make_unique<ReportsScreen>(*ph, host.get());
    reports->show();
    reports->setDays(1);
    ASSERT_TRUE(waitFor([&] { return reports->live()->hasData() && reports->live()->data() && reports->days() == 1; }));
    ASSERT_TRUE(waitFor([&] { return named<StatCard>(reports.get(), "salesCard") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return named<StatCard>(reports.get(), "salesCard")->value() == money(9000); }));
    EXPECT_EQ(named<StatCard>(reports.get(), "expensesCard")->value(), money(500));
    EXPECT_EQ(named<StatCard>(reports.get(), "purchasesCard")->value(), money(4000));
    const double cost = db().scalar("SELECT SUM(cost) FROM ph_sales");
    EXPECT_DOUBLE_EQ(cost, 40 * 40.0 + 20 * 100.0); // the 40 units kept at 40, 20 of brufen at 100
    EXPECT_EQ(named<StatCard>(reports.get(), "netCard")->value(), money(9000 - cost - 500));

    // The database: net sales, the customer's open 4,000, the supplier's remaining 3,000.
    EXPECT_EQ(db().scalar("SELECT SUM(total - COALESCE(returned,0)) FROM ph_sales"), 9000);
    EXPECT_EQ(db().scalar("SELECT balance FROM ph_customers WHERE id = ?", { customer->value("id") }), 4000);
    EXPECT_EQ(db().scalar("SELECT balance FROM ph_suppliers WHERE id = ?", { supplierId }), 3000);
    EXPECT_EQ(creditSale.value("customer_id"), customer->value("id"));
    EXPECT_EQ(db().scalar("SELECT SUM(amount) FROM ph_expenses"), 500);
    EXPECT_EQ(db().scalar("SELECT SUM(amount) FROM ph_payments WHERE supplier_id IS NOT NULL"), 1000);
    // Stock: five packs out, one back.
    EXPECT_EQ(db().scalar("SELECT stock_units FROM ph_items WHERE id = ?", { panadol.value("id") }), 500 + 100 - 40);
}

} // namespace
} // namespace pharmacy::test
