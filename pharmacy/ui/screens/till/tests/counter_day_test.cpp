// A day at the counter, end to end with the real screens: a cash sale and a credit sale
// at the counter, part of the cash sale returned from the sales history, an expense, a
// supplier paid, the till closed with a shortage; then the till, its printed closing,
// the sales history, the home page, the reports and the database must tell the same story.
#include "till_fixture.h"

#include "desk/core/print/tests/pdf_reading.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "pharmacy/ui/screens/dashboard/dashboard_screen.h"
#include "pharmacy/ui/screens/dashboard/entry_row.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/pos/done_dialog.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"
#include "pharmacy/ui/screens/pos/pos_screen.h"
#include "pharmacy/ui/screens/sales/sale_dialog.h"
#include "pharmacy/ui/screens/sales/sales_screen.h"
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
        home.reset();
        history.reset();
        counter.reset();
        TillFixture::TearDown();
    }

    // The counter in its own window, as the cashier finds it.
    void openCounter()
    {
        PosScreen::Hooks hooks;
        // Read at once and handed to a coroutine of its own: nothing of the lambda is
        // touched after it returns.
        hooks.chooseCustomer = [this](QWidget*, std::shared_ptr<Pharmacy>) { return answer(customer); };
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

    Row lastSale() { return pharmacy::testing::firstOf(db(), "ph_sales", {}, {}, "number DESC").value_or(Row()); }

    // Today's books, summed straight from the tables.
    struct Books
    {
        qint64 count = 0;
        double sold = 0;     // the sales' totals as rung up
        double returned = 0; // refunded or credited by returns
        double cost = 0;     // of the goods that stayed sold
        double paid = 0;     // taken at the counter
        double unpaid = 0;   // left on account at the counter
        double handedBack = 0; // returned money beyond what was left unpaid
        double expenses = 0;
        double paidOut = 0;   // to suppliers
        double collected = 0; // from customers
        double net() const { return sold - returned; }
    };
    Books books()
    {
        const auto [from, to] = desk::dayRangeUtc(desk::Clock::now());
        const QString todays = QStringLiteral("sold_at BETWEEN ? AND ?");
        const auto sold = [&](const char* expression) { return pharmacy::testing::sumOf(db(), "ph_sales", expression, todays, { from, to }); };
        const QVariantList today { desk::today() };
        return { .count = pharmacy::testing::rowCount(db(), "ph_sales", todays, { from, to }),
                 .sold = sold("total"),
                 .returned = sold("COALESCE(returned,0)"),
                 .cost = sold("cost"),
                 .paid = sold("paid"),
                 .unpaid = sold("total - paid"),
                 .handedBack = sold("MAX(0, COALESCE(returned,0) - (total - paid))"),
                 .expenses = pharmacy::testing::sumOf(db(), "ph_expenses", "amount", "deleted_at IS NULL AND spent_on = ?", today),
                 .paidOut = pharmacy::testing::sumOf(db(), "ph_payments", "amount", "supplier_id IS NOT NULL AND paid_on = ?", today),
                 .collected = pharmacy::testing::sumOf(db(), "ph_payments", "amount", "customer_id IS NOT NULL AND paid_on = ?", today) };
    }

    QStringList historyColumn(int c)
    {
        QStringList out;
        for (const desk::CellRow& row : history->list()->rows())
            out << row[c].text;
        return out;
    }

    std::unique_ptr<PosScreen> counter;
    std::unique_ptr<SalesScreen> history;
    std::unique_ptr<DashboardScreen> home;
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

    // 3. One pack of the cash sale comes back through the sales history: the sale opened
    // from its row, its return button, one pack (the unit it was sold in) typed and saved
    // with Ctrl+Enter.
    desk::Clock::advance(60'000);
    history = std::make_unique<SalesScreen>(ph);
    history->resize(1100, 760);
    history->show();
    activate(history.get());
    ASSERT_TRUE(waitFor([&] { return history->list()->rowCount() == 2; }));
    ASSERT_EQ(history->shown()[1].value("id"), cashSale.value("id")); // newest first
    QTest::mouseClick(history->list()->view()->viewport(), Qt::LeftButton, {}, history->list()->rowRect(1).center());
    SaleDialog* saleDialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        saleDialog = history->findChild<SaleDialog*>();
        return saleDialog && saleDialog->isVisible();
    }));
    ASSERT_NE(saleDialog->returnButton(), nullptr);
    QTest::mouseClick(saleDialog->returnButton(), Qt::LeftButton);
    desk::FormDialog* form = dialog(history.get());
    ASSERT_NE(form, nullptr);
    const Rows cashLines = ph->saleLines(desk::s(cashSale.value("id")));
    ASSERT_EQ(cashLines.size(), 1);
    auto* units = named<desk::Field>(form, qPrintable("returnUnits_" + desk::s(cashLines[0].value("id"))));
    ASSERT_NE(units, nullptr);
    ASSERT_TRUE(waitFor([&] { return units->lineEdit()->hasFocus(); }));
    typeText(units->lineEdit(), "1");
    QTest::keyClick(form, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return history->findChild<desk::FormDialog*>() == nullptr; }));
    QWidget* toast = desk::currentToast(history.get());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->property("message").toString(), QStringLiteral("أعد للزبون ") + money(1000) + ".");
    EXPECT_EQ(desk::n(pharmacy::testing::valueOf(db(), "ph_sales", desk::s(cashSale.value("id")), "returned")), 1000);
    EXPECT_EQ(desk::n(pharmacy::testing::valueOf(db(), "ph_sale_lines", desk::s(cashLines[0].value("id")), "returned_units")), 10);

    // 4. An expense through the expenses page.
    desk::Clock::advance(60'000);
    activate(host.get());
    auto expenses = std::make_unique<ExpensesScreen>(ph, host.get());
    expenses->resize(host->size());
    expenses->show();
    QTest::mouseClick(expenses->findChild<QPushButton*>("newExpense"), Qt::LeftButton);
    desk::FormDialog* d = dialog(expenses.get());
    ASSERT_NE(d, nullptr);
    typeText(named<desk::Field>(d, "expenseAmount")->lineEdit(), "500");
    typeText(named<desk::Field>(d, "expenseNote")->lineEdit(), QStringLiteral("ضيافة"));
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return pharmacy::testing::rowCount(db(), "ph_expenses") == 1; }));
    ASSERT_TRUE(waitFor([&] { return !expenses->findChild<desk::FormDialog*>() || !d->isVisible(); }));
    expenses.reset();

    // 5. The supplier is paid 1,000 in cash through the payment dialog.
    desk::Clock::advance(60'000);
    auto paid = paymentDialog(host.get(), ph, *db().find("ph_suppliers", supplierId), true);
    d = dialog(host.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(named<desk::Field>(d, "paymentAmount")->lineEdit()->text(), "4000");
    retype(named<desk::Field>(d, "paymentAmount"), "1000");
    QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(answerOf(std::move(paid)), true);

    // 6. The till: 5,000 + 1,000 taken, 1,000 handed back, 500 spent, 1,000 paid out.
    desk::Clock::advance(60'000);
    auto till = std::make_unique<TillScreen>(ph, host.get());
    till->resize(host->size());
    till->show();
    ASSERT_TRUE(waitFor([&] { return till->live()->hasData(); }));
    const double expected = 5000 + 1000 - 1000 - 500 - 1000;
    EXPECT_EQ(named<StatCard>(till.get(), "expectedCard")->value(), money(expected));
    EXPECT_EQ(named<StatCard>(till.get(), "salesCard")->value(), money(9000));
    EXPECT_EQ(named<StatCard>(till.get(), "collectedCard")->value(), money(0));
    EXPECT_EQ(named<StatCard>(till.get(), "outCard")->value(), money(1500));

    // The books of the day, and every page against them and against each other.
    const Books b = books();
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.sold, 10000);
    EXPECT_EQ(b.returned, 1000);
    EXPECT_EQ(b.paid, 6000);
    EXPECT_EQ(b.handedBack, 1000);
    EXPECT_EQ(b.expenses, 500);
    EXPECT_EQ(b.paidOut, 1000);
    EXPECT_EQ(b.collected, 0);

    // The till: net sales, and the drawer = what came in, less what went back and out.
    EXPECT_EQ(named<StatCard>(till.get(), "salesCard")->value(), money(b.net()));
    EXPECT_EQ(named<StatCard>(till.get(), "expectedCard")->value(),
              money(b.paid + b.collected - b.handedBack - b.expenses - b.paidOut));
    EXPECT_EQ(named<StatCard>(till.get(), "outCard")->value(), money(b.expenses + b.paidOut));

    // The sales history, still open, followed the return by itself. Its sales card is net
    // of the return, as everywhere, with the return beside (the list's totals, what was
    // rung up, add up to both); its profit is after the return; "بالدين" is what was left
    // unpaid at the counter.
    ASSERT_TRUE(waitFor([&] { return history->cards().size() == 4 && history->cards()[2]->value() == money(b.net() - b.cost); }));
    const QList<StatCard*> historyCards = history->cards();
    EXPECT_EQ(historyCards[0]->value(), QString::number(b.count));
    EXPECT_EQ(historyCards[1]->value(), money(b.net()));
    EXPECT_EQ(historyCards[1]->findChildren<QLabel*>().last()->text(), QStringLiteral("بعد مرتجع ") + money(b.returned));
    EXPECT_EQ(b.net() + b.returned, b.sold);
    EXPECT_EQ(historyCards[3]->value(), money(b.unpaid));
    EXPECT_EQ(historyColumn(4), (QStringList { money(5000), money(5000) }));
    EXPECT_EQ(historyColumn(3), (QStringList { QStringLiteral("دين ") + money(4000), QStringLiteral("نقداً") }));
    EXPECT_EQ(historyColumn(2), (QStringList { customer->value("name").toString(), QStringLiteral("زبون نقدي") }));
    EXPECT_EQ(b.unpaid, desk::n(pharmacy::testing::valueOf(db(), "ph_customers", desk::s(customer->value("id")), "balance")));

    // The home page: today's sales and profit net of the return, as on the till and in
    // the history; the money received at the counter (refunds and payments out are the
    // till's business); what customers owe.
    home = std::make_unique<DashboardScreen>(ph, host.get());
    home->resize(host->size());
    home->show();
    ASSERT_TRUE(waitFor([&] { return home->data() != nullptr && home->cards().size() == 4; }));
    const QList<StatCard*> homeCards = home->cards();
    EXPECT_EQ(homeCards[0]->value(), money(b.net()));
    EXPECT_EQ(homeCards[0]->value(), named<StatCard>(till.get(), "salesCard")->value());
    EXPECT_EQ(homeCards[1]->value(), historyCards[2]->value());
    EXPECT_EQ(homeCards[2]->value(), money(b.paid + b.collected));
    EXPECT_EQ(homeCards[3]->value(), money(4000));
    EXPECT_EQ(homeCards[3]->value(), historyCards[3]->value());
    ASSERT_EQ(home->recentEntries().size(), 2);
    EXPECT_EQ(home->recentEntries()[1]->cells()[2].text, money(5000));
    home.reset();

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
    // The difference, its minus before its digits.
    EXPECT_TRUE(printed.contains(desk::testing::squeezed(QStringLiteral("الفرق -100 ل.س"))));

    // The till page moved on to the next period and lists the shortage.
    ASSERT_TRUE(waitFor([&] { return till->findChildren<QWidget*>(QStringLiteral("closing")).size() == 1; }));
    EXPECT_EQ(named<QLabel>(till->findChildren<QWidget*>(QStringLiteral("closing"))[0], "closingVerdict")->text(),
              QStringLiteral("نقص ") + money(100));
    EXPECT_EQ(named<StatCard>(till.get(), "expectedCard")->value(), money(500));

    // Today's report agrees with the till and the books.
    auto reports = std::make_unique<ReportsScreen>(ph, host.get());
    reports->show();
    reports->setDays(1);
    ASSERT_TRUE(waitFor([&] { return reports->live()->hasData() && reports->live()->data() && reports->days() == 1; }));
    ASSERT_TRUE(waitFor([&] { return named<StatCard>(reports.get(), "salesCard") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return named<StatCard>(reports.get(), "salesCard")->value() == money(9000); }));
    EXPECT_EQ(named<StatCard>(reports.get(), "expensesCard")->value(), money(500));
    EXPECT_EQ(named<StatCard>(reports.get(), "purchasesCard")->value(), money(4000));
    const double cost = pharmacy::testing::sumOf(db(), "ph_sales", "cost");
    EXPECT_DOUBLE_EQ(cost, 40 * 40.0 + 20 * 100.0); // the 40 units kept at 40, 20 of brufen at 100
    EXPECT_EQ(named<StatCard>(reports.get(), "netCard")->value(), money(9000 - cost - 500));
    EXPECT_EQ(named<StatCard>(reports.get(), "grossCard")->value(), history->cards()[2]->value());
    EXPECT_EQ(named<StatCard>(reports.get(), "salesCard")->value(), money(b.net()));
    EXPECT_EQ(named<StatCard>(reports.get(), "expensesCard")->value(), money(b.expenses));

    // The database: net sales, the customer's open 4,000, the supplier's remaining 3,000.
    EXPECT_EQ(pharmacy::testing::sumOf(db(), "ph_sales", "total - COALESCE(returned,0)"), 9000);
    EXPECT_EQ(desk::n(pharmacy::testing::valueOf(db(), "ph_customers", desk::s(customer->value("id")), "balance")), 4000);
    EXPECT_EQ(desk::n(pharmacy::testing::valueOf(db(), "ph_suppliers", supplierId, "balance")), 3000);
    EXPECT_EQ(creditSale.value("customer_id"), customer->value("id"));
    EXPECT_EQ(pharmacy::testing::sumOf(db(), "ph_expenses", "amount"), 500);
    EXPECT_EQ(pharmacy::testing::sumOf(db(), "ph_payments", "amount", "supplier_id IS NOT NULL"), 1000);
    // Stock: five packs out, one back.
    EXPECT_EQ(desk::n(pharmacy::testing::valueOf(db(), "ph_items", desk::s(panadol.value("id")), "stock_units")), 500 + 100 - 40);
}

} // namespace
} // namespace pharmacy::test
