// The counter's cart: scanned barcodes, its lines' units, quantities and prices, emptying
// it, keeping it across a restart, the customer beside it and what the done dialog says of it.
#include "pharmacy/ui/screens/pos/tests/pos_fixture.h"

#include "desk/core/session/drafts.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/ui/screens/items/cell_button.h"
#include "pharmacy/ui/screens/pos/cart_view.h"
#include "pharmacy/ui/screens/pos/results_popup.h"

#include <QLabel>

namespace pharmacy::test {
namespace {

// ---- Scanning and the cart ----

TEST_F(Counter, TheSameBarcodeThriceIsOneLineOfThreeAndAStripStartsANewPackLine)
{
    open();
    scan("6221002");
    for (int k = 0; k < 3; ++k)
        scan("6221001");
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(desk::s(lines()[0].item.value("name")), "Panadol");
    EXPECT_EQ(lines()[0].unit, "pack");
    EXPECT_EQ(lines()[0].qty, 3);
    EXPECT_EQ(search()->text(), "");
    EXPECT_TRUE(search()->hasFocus());
    pharmacy::CartRow* row = screen->cartView()->rows().first();
    EXPECT_EQ(row->qtyField()->text(), "3");
    EXPECT_EQ(row->amount()->text(), "3,000 ل.س");

    // To strips: the price follows the unit, and the next scan opens a new pack line.
    const auto chips = row->unitChips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[1]->text(), "شريط");
    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_EQ(lines()[0].unit, "strip");
    EXPECT_DOUBLE_EQ(lines()[0].price, 500);
    EXPECT_EQ(row->priceField()->text(), "500");
    EXPECT_TRUE(search()->hasFocus());
    scan("6221001");
    ASSERT_EQ(lines().size(), 3);
    EXPECT_EQ(lines()[0].unit, "pack");
    EXPECT_EQ(lines()[0].qty, 1);
    EXPECT_EQ(lines()[1].unit, "strip");
    EXPECT_EQ(lines()[1].qty, 3);
    EXPECT_EQ(panel()->totalLabel()->text(), "3,000 ل.س"); // 1,000 + 3 x 500 + 500
}

TEST_F(Counter, AnItemWithoutSellableStockIsAddedButItsSaleIsRefused)
{
    open();
    scan("6221003");
    EXPECT_EQ(toast(), "لا يوجد مخزون صالح من Zyrtec.");
    ASSERT_EQ(lines().size(), 1);
    key(Qt::Key_F12);
    EXPECT_EQ(toast(), "لا يكفي المخزون من Zyrtec: المتوفر نفد.");
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(sales(), 0);
    EXPECT_EQ(done(), nullptr);
}

TEST_F(Counter, ClearingOrZeroingAQuantitySetsOne)
{
    open();
    scan("6221001");
    scan("6221001");
    pharmacy::CartRow* row = screen->cartView()->rows().first();
    QLineEdit* qty = row->qtyField();
    qty->setFocus();
    qty->selectAll();
    QTest::keyClick(qty, Qt::Key_Delete);
    EXPECT_EQ(lines()[0].qty, 1);
    QTest::keyClicks(qty, "0");
    EXPECT_EQ(lines()[0].qty, 1);
    qty->selectAll();
    QTest::keyClicks(qty, "12");
    EXPECT_EQ(lines()[0].qty, 12);
    EXPECT_EQ(row->amount()->text(), "12,000 ل.س");
    // Enter in the field: back to the search box; the stepper never goes below 1.
    QTest::keyClick(qty, Qt::Key_Return);
    EXPECT_TRUE(search()->hasFocus());
    QTest::mouseClick(row->minus(), Qt::LeftButton);
    EXPECT_EQ(lines()[0].qty, 11);
    EXPECT_EQ(qty->text(), "11");
    QTest::mouseClick(row->plus(), Qt::LeftButton);
    EXPECT_EQ(lines()[0].qty, 12);
    EXPECT_TRUE(search()->hasFocus());
}

TEST_F(Counter, ThePriceIsTypedOnlyWithThePricePermission)
{
    open(QStringLiteral("assistant"), QStringList { "discount" });
    scan("6221001");
    EXPECT_TRUE(screen->cartView()->rows().first()->priceField()->isReadOnly());

    open(QStringLiteral("assistant"), QStringList { "price" });
    scan("6221001");
    QLineEdit* price = screen->cartView()->rows().first()->priceField();
    EXPECT_FALSE(price->isReadOnly());
    price->setFocus();
    price->selectAll();
    QTest::keyClicks(price, "900");
    EXPECT_DOUBLE_EQ(lines()[0].price, 900);
    EXPECT_EQ(panel()->totalLabel()->text(), "900 ل.س");
}

TEST_F(Counter, RemovingALineAndEmptyingTheCart)
{
    open();
    scan("6221001");
    scan("6221002");
    QTest::mouseClick(screen->cartView()->rows().first()->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return screen->cartView()->rows().size() == 1; }));
    EXPECT_EQ(desk::s(lines()[0].item.value("name")), "Panadol");
    EXPECT_TRUE(search()->hasFocus());
    // Ctrl+Delete empties at once, also from the search box, which keeps its own text.
    QTest::keyClicks(search(), "pan");
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(screen->cartView()->showingEmpty());
    EXPECT_EQ(search()->text(), "pan");
}

TEST_F(Counter, ACartLeftByARestartIsOfferedBackToItsCashierUntilItIsSold)
{
    open(QStringLiteral("assistant"), QStringList { "credit" });
    scan("6221001");
    scan("6221002");
    scan("6221002");
    chosen = customer;
    screen->chooseCustomer();
    ASSERT_TRUE(eventually([&] { return screen->customer().has_value(); }));
    typeInto(panel()->paidField(), "700");
    const QString key = desk::Drafts::key(PosScreen::kDraftForm, fx->desk().userId());
    ASSERT_TRUE(eventually([&] {
        const auto draft = fx->db().getJson(key);
        return draft && draft->value("data").toMap().value("paid") == "700";
    }));

    // The program ends unexpectedly: the cart in memory is gone, the draft stays.
    PosScreen::Hooks hooks;
    hooks.chooseCustomer = [this](QWidget*, std::shared_ptr<Pharmacy>) -> QCoro::Task<std::optional<Row>> { co_return chosen; };
    hooks.print = [](const QString&) {};
    ASSERT_NO_FATAL_FAILURE(restartAndTakeTheDraft(hooks));
    ASSERT_TRUE(eventually([&] { return lines().size() == 2; }));
    EXPECT_EQ(desk::s(lines()[0].item.value("name")), "Brufen");
    EXPECT_EQ(lines()[0].qty, 2);
    EXPECT_EQ(desk::s(lines()[1].item.value("name")), "Panadol");
    ASSERT_TRUE(screen->customer().has_value());
    EXPECT_EQ(desk::s(screen->customer()->value("id")), desk::s(customer.value("id")));
    EXPECT_EQ(panel()->paidText(), "700");

    // Sold: nothing is offered again.
    screen->checkout();
    ASSERT_EQ(sales(), 1);
    ASSERT_TRUE(eventually([&] { return !fx->db().getJson(key).has_value(); }));
}

TEST_F(Counter, CtrlDeleteAsksBeforeEmptyingACartOfSeveralLines)
{
    open();
    scan("6221001");
    scan("6221002");
    QDialog* asked = nullptr;
    const auto question = [&] {
        asked = screen->findChild<QDialog*>(QStringLiteral("deskConfirm"));
        return asked && asked->isVisible();
    };
    // Esc keeps the cart.
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_TRUE(eventually(question));
    EXPECT_EQ(asked->windowTitle(), "تفريغ السلة؟");
    EXPECT_EQ(lines().size(), 2);
    QTest::keyClick(asked->focusWidget() ? asked->focusWidget() : asked, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !question(); }));
    EXPECT_EQ(lines().size(), 2);

    // Enter confirms.
    QApplication::setActiveWindow(screen.get());
    search()->setFocus();
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_TRUE(eventually(question));
    QTest::keyClick(asked->focusWidget() ? asked->focusWidget() : asked, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return lines().isEmpty(); }));
    EXPECT_TRUE(screen->cartView()->showingEmpty());
}

TEST_F(Counter, ChoosingOrClearingACustomerLeavesThePaymentFieldsWhereTheyAre)
{
    open(QStringLiteral("assistant"), QStringList { "credit" });
    scan("6221001");
    pharmacy::testing::overwrite(fx->db(), "ph_customers", desk::s(customer.value("id")), { { "balance", 2500 } });
    chosen = *fx->db().find("ph_customers", desk::s(customer.value("id")));
    QWidget* paid = panel()->paidField()->lineEdit();
    QWidget* discount = panel()->discountField()->lineEdit();
    const auto where = [&](QWidget* w) { return QRect(w->mapTo(screen.get(), QPoint(0, 0)), w->size()); };
    QTest::qWait(20);
    const QRect paidAt = where(paid);
    const QRect discountAt = where(discount);

    QTest::mouseClick(panel()->customerButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return screen->customer().has_value(); }));
    QTest::qWait(20);
    ASSERT_TRUE(panel()->previousDebt()->isVisible());
    EXPECT_EQ(where(paid), paidAt);
    EXPECT_EQ(where(discount), discountAt);

    QTest::mouseClick(panel()->clearCustomerButton(), Qt::LeftButton);
    ASSERT_FALSE(screen->customer().has_value());
    QTest::qWait(20);
    EXPECT_EQ(where(paid), paidAt);
    EXPECT_EQ(where(discount), discountAt);

    // A click aimed at the paid field after choosing lands in it.
    QTest::mouseClick(panel()->customerButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return screen->customer().has_value(); }));
    QTest::qWait(20);
    QWidget* under = screen->childAt(paidAt.center());
    ASSERT_NE(under, nullptr);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(screen.get(), paidAt.center()));
    EXPECT_EQ(under, paid);
    EXPECT_TRUE(paid->hasFocus());
}

TEST_F(Counter, TheDoneDialogSaysWhatWentOnTheAccountAndThePanelAPassedLimit)
{
    open(QStringLiteral("manager"));
    // 45,000 owed from an earlier visit, against a limit of 50,000.
    pharmacy::testing::overwrite(fx->db(), "ph_customers", desk::s(customer.value("id")), { { "credit_limit", 50000 } });
    ph->sell({ { .item = panadol, .unit = "pack", .qty = 1, .price = 45000 } }, desk::s(customer.value("id")), "cash", 0, 0);
    chosen = *fx->db().find("ph_customers", desk::s(customer.value("id")));
    ASSERT_EQ(desk::n(chosen->value("balance")), 45000);
    scan("6221001");
    scan("6221001"); // 2,000
    screen->chooseCustomer();
    ASSERT_TRUE(eventually([&] { return screen->customer().has_value(); }));
    typeInto(panel()->paidField(), "500");
    // 1,500 more keeps within the limit.
    EXPECT_FALSE(panel()->summaryShown("limit"));
    for (int k = 0; k < 5; ++k)
        scan("6221001"); // 7,000: 6,500 left, 51,500 owed
    ASSERT_TRUE(panel()->summaryShown("limit"));
    EXPECT_EQ(panel()->summaryValue("limit")->text(), "السقف 50,000 ل.س");
    // An owner's or a manager's sale goes through all the same.
    key(Qt::Key_F12);
    ASSERT_EQ(sales(), 2);
    ASSERT_NE(done(), nullptr);
    ASSERT_NE(done()->accountLabel(), nullptr);
    EXPECT_EQ(done()->accountLabel()->text(), "سُجّل على حساب أبو سامر: 6,500 ل.س\nعليه الآن 51,500 ل.س");
    EXPECT_FALSE(panel()->summaryShown("limit"));
    closeDone();

    // A cashier sees it too, and is refused by the sale itself.
    open(QStringLiteral("assistant"), QStringList { "credit" });
    pharmacy::testing::overwrite(fx->db(), "ph_customers", desk::s(customer.value("id")), { { "balance", 45000 }, { "credit_limit", 50000 } });
    chosen = *fx->db().find("ph_customers", desk::s(customer.value("id")));
    for (int k = 0; k < 7; ++k)
        scan("6221001");
    screen->chooseCustomer();
    ASSERT_TRUE(eventually([&] { return screen->customer().has_value(); }));
    typeInto(panel()->paidField(), "500");
    EXPECT_TRUE(panel()->summaryShown("limit"));
    key(Qt::Key_F12);
    EXPECT_EQ(toast(), "يتجاوز سقف دين أبو سامر (50,000 ل.س). عليه الآن 45,000 ل.س: يوافق الصيدلي المسؤول.");
    EXPECT_EQ(sales(), 0);

    // Paid in full: nothing on the account, nothing said of it.
    open();
    scan("6221002");
    key(Qt::Key_F12);
    ASSERT_NE(done(), nullptr);
    EXPECT_EQ(done()->accountLabel(), nullptr);
    closeDone();
}

TEST_F(Counter, PrescriptionOnlyItemsAreMarkedAndTheDoneDialogRemindsOfThePrescription)
{
    open();
    const QString id = ph->saveItem({ { "name", "Augmentin" }, { "strength", "1 g" }, { "barcode", "6221010" }, { "pack_units", 14 },
                                      { "sell_price", 40500 }, { "rx_only", 1 } });
    ph->addStock(*fx->db().find("ph_items", id), "L1", "2027-01-28", 140, 30000);
    QTest::keyClicks(search(), "augmentin");
    ASSERT_TRUE(eventually([&] { return screen->results().items.size() == 1; }));
    EXPECT_EQ(screen->resultsPopup()->itemRows().first()->options().end.sub, "بوصفة");
    EXPECT_EQ(screen->resultsPopup()->itemRows().first()->options().end.subColor, desk::color::danger);
    QTest::keyClick(search(), Qt::Key_Escape);
    QTest::keyClicks(search(), "panadol");
    ASSERT_TRUE(eventually([&] { return screen->results().items.size() == 2; }));
    EXPECT_EQ(screen->resultsPopup()->itemRows().first()->options().end.sub, "");
    QTest::keyClick(search(), Qt::Key_Escape);

    scan("6221010");
    scan("6221001");
    ASSERT_EQ(screen->cartView()->rows().size(), 2);
    EXPECT_FALSE(screen->cartView()->rows()[0]->marks().prescription);
    EXPECT_TRUE(screen->cartView()->rows()[1]->marks().prescription);
    // Nothing is refused.
    key(Qt::Key_F12);
    ASSERT_EQ(sales(), 1);
    ASSERT_NE(done(), nullptr);
    ASSERT_NE(done()->prescriptionLabel(), nullptr);
    EXPECT_EQ(done()->prescriptionLabel()->text(), "احتفظ بالوصفة الطبية: Augmentin 1 g");
    closeDone();
    scan("6221001");
    key(Qt::Key_F12);
    ASSERT_NE(done(), nullptr);
    EXPECT_EQ(done()->prescriptionLabel(), nullptr);
    closeDone();
}

} // namespace
} // namespace pharmacy::test
