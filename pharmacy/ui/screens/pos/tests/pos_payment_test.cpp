// The counter's payment: the discount's limits, what is paid and what goes on a customer's
// account, the change, printing the receipt, the payment methods.
#include "pharmacy/ui/screens/pos/tests/pos_fixture.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"

#include <QLabel>

namespace pharmacy::test {
namespace {

// ---- Payment ----

TEST_F(Counter, TheDiscountLimits)
{
    struct Case
    {
        const char* name;
        QString role;
        std::optional<QStringList> permissions;
        QString discount;
        QString refusal; // empty: sold
    };
    const Case cases[] = {
        { "a tenth", "assistant", QStringList { "discount" }, "100", "" },
        { "above a tenth", "assistant", QStringList { "discount" }, "100.1", "الحسم أكبر من 10%: يعطيه الصيدلي المسؤول." },
        { "no discount permission", "assistant", QStringList { "credit" }, "50", "الحسم يعطيه الصيدلي المسؤول." },
        { "a manager", "manager", std::nullopt, "300", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.role, c.permissions);
        scan("6221001"); // 1,000
        typeInto(panel()->discountField(), c.discount);
        key(Qt::Key_F12);
        if (c.refusal.isEmpty()) {
            ASSERT_EQ(sales(), 1);
            EXPECT_DOUBLE_EQ(desk::n(lastSale().value("discount")), desk::n(c.discount));
            EXPECT_DOUBLE_EQ(desk::n(lastSale().value("total")), 1000 - desk::n(c.discount));
            closeDone();
        } else {
            EXPECT_EQ(toast(), c.refusal);
            EXPECT_EQ(sales(), 0);
            EXPECT_EQ(lines().size(), 1);
        }
    }
}

TEST_F(Counter, AnEmptyPaidFieldIsPaidInFullAndLessIsADebtOfAChosenCustomer)
{
    open(QStringLiteral("assistant"), QStringList { "credit" });
    scan("6221001");
    scan("6221002"); // 1,500
    EXPECT_EQ(panel()->paidField()->lineEdit()->placeholderText(), "1,500");
    EXPECT_FALSE(panel()->summaryShown("debt"));
    key(Qt::Key_Return); // Enter on the empty box: checkout
    ASSERT_EQ(sales(), 1);
    EXPECT_DOUBLE_EQ(desk::n(lastSale().value("paid")), 1500);
    EXPECT_TRUE(desk::s(lastSale().value("customer_id")).isEmpty());
    closeDone();

    scan("6221001");
    typeInto(panel()->paidField(), "400");
    EXPECT_TRUE(panel()->summaryShown("debt"));
    EXPECT_EQ(panel()->summaryValue("debt")->text(), "600 ل.س");
    QTest::keyClick(panel()->paidField()->lineEdit(), Qt::Key_Return); // Enter in "المدفوع": checkout
    EXPECT_EQ(toast(), "المبلغ المدفوع أقل من الإجمالي: اختر الزبون لتسجيل الباقي ديناً عليه.");
    EXPECT_EQ(sales(), 1);

    // The chooser answers: the customer is taken, with the debt already on the account.
    pharmacy::testing::overwrite(fx->db(), "ph_customers", desk::s(customer.value("id")), { { "balance", 2500 } });
    chosen = *fx->db().find("ph_customers", desk::s(customer.value("id")));
    QTest::mouseClick(panel()->customerButton(), Qt::LeftButton);
    EXPECT_EQ(chooserOpened, 1);
    EXPECT_EQ(panel()->customerButton()->text(), "أبو سامر");
    EXPECT_TRUE(panel()->previousDebt()->isVisible());
    EXPECT_EQ(panel()->previousDebt()->text(), "عليه سابقاً: 2,500 ل.س");
    key(Qt::Key_F12);
    ASSERT_EQ(sales(), 2);
    EXPECT_EQ(lastSale().value("customer_id"), customer.value("id"));
    EXPECT_DOUBLE_EQ(desk::n(lastSale().value("paid")), 400);
    // The balance is the ledger's: this sale's 600 (the 2,500 above was only shown).
    EXPECT_DOUBLE_EQ(desk::n(fx->db().find("ph_customers", desk::s(customer.value("id")))->value("balance")), 600);
    // A completed sale starts the next one clean.
    EXPECT_FALSE(screen->customer().has_value());
    EXPECT_EQ(panel()->customerButton()->text(), "زبون نقدي (اختياري)");
    EXPECT_EQ(panel()->paidField()->text(), "");
    closeDone();

    // Without "credit" the remainder cannot go on the account at all.
    open(QStringLiteral("assistant"), QStringList { "discount" });
    scan("6221001");
    chosen = customer;
    QTest::mouseClick(panel()->customerButton(), Qt::LeftButton);
    typeInto(panel()->paidField(), "400");
    key(Qt::Key_F12);
    EXPECT_EQ(toast(), "البيع بالدين يسجله الصيدلي المسؤول: يُدفع المبلغ كاملاً.");
    EXPECT_EQ(sales(), 0);
    // The close mark removes the customer.
    QTest::mouseClick(panel()->clearCustomerButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->customer().has_value());
    EXPECT_FALSE(panel()->clearCustomerButton()->isVisible());
}

TEST_F(Counter, ChangeIsShownAndTheDoneDialogPrintsWithPAndClosesWithEnter)
{
    open();
    scan("6221001");
    typeInto(panel()->paidField(), "1500");
    EXPECT_TRUE(panel()->summaryShown("change"));
    EXPECT_EQ(panel()->summaryValue("change")->text(), "500 ل.س");
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_NE(done(), nullptr);
    EXPECT_EQ(done()->numberLabel()->text(), "فاتورة رقم 400001");
    EXPECT_EQ(done()->totalLabel()->text(), "1,000 ل.س");
    EXPECT_TRUE(done()->changeLabel()->isVisible());
    EXPECT_EQ(done()->changeLabel()->text(), "أعد للزبون 500 ل.س");
    EXPECT_EQ(done()->focusWidget(), done()->newSaleButton());
    EXPECT_TRUE(printed.isEmpty()); // no automatic printing by default

    const QString saleId = desk::s(lastSale().value("id"));
    QTest::keyClick(done(), Qt::Key_P);
    EXPECT_EQ(printed, QStringList { saleId });
    printFailure = "الطابعة غير متصلة.";
    QTest::mouseClick(done()->printButton(), Qt::LeftButton);
    EXPECT_EQ(printed.size(), 2);
    QWidget* strip = desk::currentToast(done());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->property("message").toString(), "الطابعة غير متصلة.");
    closeDone();
    ASSERT_TRUE(eventually([&] { return search()->hasFocus(); }));
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(Counter, AutomaticPrintingFollowsThePrintSettingsAndItsFailureIsIgnored)
{
    open();
    fx->db().putJson("print", QVariantMap { { "paper", "roll80" }, { "auto", true } });
    printFailure = "الطباعة غير متاحة في هذه النسخة بعد.";
    scan("6221002");
    key(Qt::Key_F12);
    ASSERT_EQ(sales(), 1);
    ASSERT_TRUE(eventually([&] { return printed.size() == 1; }));
    EXPECT_EQ(printed.first(), desk::s(lastSale().value("id")));
    ASSERT_NE(done(), nullptr); // the sale stands whatever the printer did
    EXPECT_FALSE(desk::currentToast(screen.get()) && desk::currentToast(screen.get())->isVisible());
    closeDone();
}

TEST_F(Counter, PaymentMethodsInTheServersOrder)
{
    open();
    fx->desk().setAccount({ { "payment_methods", QVariantMap { { "cash", "نقداً" }, { "sham_cash", "شام كاش" }, { "card", "بطاقة" } } },
                            { "payment_methods_order", QVariantList { "cash", "sham_cash", "card" } } });
    reopen(PosScreen::Hooks { .chooseCustomer = {}, .print = [](const QString&) {} });
    QStringList shown;
    for (const desk::Chip* chip : panel()->methodChips())
        shown << chip->text();
    EXPECT_EQ(shown, (QStringList { "نقداً", "شام كاش", "بطاقة" }));
    EXPECT_TRUE(panel()->methodChips()[0]->isChecked());
    QTest::mouseClick(panel()->methodChips()[2], Qt::LeftButton);
    EXPECT_EQ(screen->method(), "card");
    screen->searchBox()->setFocus();
    scan("6221002");
    screen->checkout();
    EXPECT_EQ(desk::s(lastSale().value("method")), "card");
    EXPECT_EQ(screen->method(), "cash");
    EXPECT_TRUE(panel()->methodChips()[0]->isChecked());
}

TEST_F(Counter, F10BringsTheFocusBack)
{
    open();
    panel()->discountField()->lineEdit()->setFocus();
    ASSERT_TRUE(eventually([&] { return !search()->hasFocus(); }));
    key(Qt::Key_F10);
    EXPECT_TRUE(search()->hasFocus());
}

} // namespace
} // namespace pharmacy::test
