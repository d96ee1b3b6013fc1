// The counter driven as a cashier drives it: a scanner typing codes and Enter, names
// typed into the search box, arrow keys, the shortcuts, the cart's chips and fields and
// the payment panel, reading what the screen and its messages show.
#include "pharmacy/ui/screens/pos/pos_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/drafts.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/pending.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/items/cell_button.h"
#include "pharmacy/ui/screens/pos/cart_view.h"
#include "pharmacy/ui/screens/pos/done_dialog.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using desk::Row;
using desk::testing::SignedInDesk;
using pharmacy::Pharmacy;
using pharmacy::testing::eventually;
using pharmacy::testing::typeText;
using pharmacy::PosScreen;

namespace {

QCoro::Task<pharmacy::PosResults> whenResolved(std::shared_ptr<desk::Pending<pharmacy::PosResults>> pending)
{
    co_return co_await *pending;
}

class Counter : public ::testing::Test
{
protected:
    void SetUp() override { desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime)); }
    void TearDown() override
    {
        screen.reset();
        ph.reset();
        fx.reset();
        desk::Clock::unpin();
    }

    // The pharmacy's shelves, put in place by the owner; then the cashier of the test.
    void open(const QString& role = QStringLiteral("owner"), const std::optional<QStringList>& permissions = {},
              PosScreen::Hooks hooks = {})
    {
        screen.reset(); // before the session it keeps its cart with
        ph.reset();
        fx = std::make_unique<SignedInDesk>();
        ph = std::make_shared<Pharmacy>(fx->desk());
        panadol = item("Panadol", "6221001", 20, 10, 1000, 200);
        brufen = item("Brufen", "6221002", 1, 0, 500, 20);
        zyrtec = item("Zyrtec", "6221003", 10, 0, 700, 0);
        item("Panadol Extra", "6221004", 20, 10, 1500, 40);
        drug("d-9", "Ventolin", "6229999", 4200);
        customer = *fx->db().find("ph_customers", fx->db().insert("ph_customers", { { "name", "أبو سامر" } }));
        fx->setRole(role, permissions);
        if (!hooks.chooseCustomer)
            hooks.chooseCustomer = [this](QWidget*, std::shared_ptr<Pharmacy>) -> QCoro::Task<std::optional<Row>> {
                ++chooserOpened;
                co_return chosen;
            };
        if (!hooks.print)
            hooks.print = [this](const QString& saleId) {
                printed << saleId;
                if (!printFailure.isEmpty())
                    throw desk::UserError(printFailure);
            };
        screen = std::make_unique<PosScreen>(ph, hooks);
        screen->resize(1280, 800);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        ASSERT_TRUE(eventually([&] { return screen->searchBox()->hasFocus(); }));
    }

    Row item(const QString& name, const QString& barcode, int pack, int strip, double price, qint64 units)
    {
        Row values { { "name", name }, { "generic_name", "Paracetamol" }, { "strength", "500 mg" }, { "barcode", barcode },
                     { "pack_units", pack }, { "sell_price", price }, { "cost_price", price * 0.7 }, { "shelf", "A3" } };
        if (strip > 0)
            values.insert("strip_units", strip);
        const QString id = ph->saveItem(values);
        Row row = *fx->db().find("ph_items", id);
        if (units > 0)
            ph->addStock(row, "B-1", "2027-06-28", units, price * 0.7);
        return *fx->db().find("ph_items", id);
    }

    void drug(const QString& id, const QString& name, const QString& barcode, double price)
    {
        fx->db().exec("INSERT INTO drugs (id, name, generic_name, strength, form_label, manufacturer, barcode, pack_units, "
                      "price, rx_only, search, skey) VALUES (?, ?, 'Salbutamol', '100 mcg', 'بخاخ', 'GSK', ?, 1, ?, 1, ?, ?)",
                      { id, name, barcode, price, desk::DrugSearch::normalize(name + " salbutamol gsk " + barcode),
                        desk::DrugSearch::skeleton(name + " Salbutamol") });
    }

    desk::SearchBox* search() { return screen->searchBox(); }
    pharmacy::PaymentPanel* panel() { return screen->paymentPanel(); }
    const QList<Pharmacy::CartLine>& lines() { return screen->cart().lines(); }

    void scan(const QString& code)
    {
        QTest::keyClicks(search(), code);
        QTest::keyClick(search(), Qt::Key_Return);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(), Qt::Key(k), mods);
    }
    void typeInto(desk::Field* f, const QString& text)
    {
        f->lineEdit()->setFocus();
        f->lineEdit()->selectAll();
        QTest::keyClick(f->lineEdit(), Qt::Key_Delete);
        typeText(f->lineEdit(), text);
    }
    QString toast()
    {
        QWidget* strip = desk::currentToast(screen.get());
        return strip && strip->isVisible() ? strip->property("message").toString() : QString();
    }
    void dismissToast()
    {
        if (QWidget* strip = desk::currentToast(screen.get()))
            strip->hide();
    }
    qint64 sales() { return qint64(fx->db().scalar("SELECT COUNT(*) FROM ph_sales")); }
    Row lastSale() { return fx->db().one("SELECT * FROM ph_sales ORDER BY number DESC LIMIT 1").value_or(Row()); }
    pharmacy::DoneDialog* done() { return screen->doneDialog(); }
    void closeDone()
    {
        ASSERT_NE(done(), nullptr);
        QTest::keyClick(done()->focusWidget() ? done()->focusWidget() : done(), Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return !done(); }));
        // As the desktop does when a dialog closes: the counter's window is active again.
        QApplication::setActiveWindow(screen.get());
        ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == screen.get(); }));
    }

    std::unique_ptr<SignedInDesk> fx;
    std::shared_ptr<Pharmacy> ph;
    std::unique_ptr<PosScreen> screen;
    Row panadol, brufen, zyrtec, customer;
    std::optional<Row> chosen;
    int chooserOpened = 0;
    QStringList printed;
    QString printFailure;
};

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
    screen.reset();
    delete fx->desk().findChild<QObject*>(QStringLiteral("keptCart"));
    screen = std::make_unique<PosScreen>(ph, hooks);
    screen->resize(1280, 800);
    screen->show();
    QDialog* offer = nullptr;
    ASSERT_TRUE(eventually([&] {
        offer = screen->findChild<QDialog*>(QStringLiteral("deskConfirm"));
        return offer && offer->isVisible();
    }));
    offer->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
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
    fx->db().exec("UPDATE ph_customers SET balance = 2500 WHERE id = ?", { customer.value("id") });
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
    fx->db().exec("UPDATE ph_customers SET credit_limit = 50000 WHERE id = ?", { customer.value("id") });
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
    fx->db().exec("UPDATE ph_customers SET balance = 45000, credit_limit = 50000 WHERE id = ?", { customer.value("id") });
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

// ---- A pack's data matrix ----

// A 2D scanner types a pack's code as keys: Ctrl+] between variable-length fields, Enter last.
void scanKeys(QWidget* box, const QString& code)
{
    for (const QChar c : code) {
        if (c == QChar(0x1D))
            QTest::keyClick(box, Qt::Key_BracketRight, Qt::ControlModifier);
        else
            QTest::keyClick(box, c.toLatin1());
    }
    QTest::keyClick(box, Qt::Key_Return);
}

TEST_F(Counter, AScannedPackCodeAddsItsItemFromItsBatchAndAnExpiredPackIsRefused)
{
    open();
    const QString id = ph->saveItem({ { "name", "Augmentin" }, { "strength", "1 g" }, { "barcode", "6285074000123" },
                                      { "pack_units", 14 }, { "sell_price", 40500 } });
    const Row augmentin = *fx->db().find("ph_items", id);
    ph->addStock(augmentin, "E1", "2026-09-28", 28, 28000);  // sold first by expiry
    ph->addStock(augmentin, "A123B", "2027-05-31", 42, 30000); // the pack in the hand
    const auto batchOf = [&](const char* number) {
        return desk::s(fx->db().one("SELECT id FROM ph_batches WHERE batch_no = ?", { number })->value("id"));
    };
    const QString gs = QString(QChar(0x1D));

    scanKeys(search(), "]d2010628507400012317270531" "10A123B" + gs + "21SERIAL0001");
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines()[0].item.value("id"), id);
    EXPECT_EQ(lines()[0].batchId, batchOf("A123B"));
    EXPECT_EQ(search()->text(), "");
    EXPECT_EQ(screen->cartView()->rows()[0]->marks().batch, "طبخة A123B");
    // Another pack of it (fields in another order): the same line. A plain barcode names no
    // batch: a line of its own.
    scanKeys(search(), "10A123B" + gs + "17270531" "0106285074000123" "21SERIAL0002");
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines()[0].qty, 2);
    scan("6285074000123");
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(lines()[0].batchId, "");

    // An expired pack: refused with its date, the cart as it was.
    scanKeys(search(), "0106285074000123" "17250131" "10OLD7");
    EXPECT_EQ(toast(), "انتهت صلاحية هذه العبوة في 2025/01/31.");
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(search()->text(), "");

    // Sold: the two scanned packs from their batch, the third by expiry.
    dismissToast();
    key(Qt::Key_F12);
    ASSERT_EQ(sales(), 1);
    EXPECT_EQ(desk::i(fx->db().find("ph_batches", batchOf("A123B"))->value("qty_units")), 42 - 28);
    EXPECT_EQ(desk::i(fx->db().find("ph_batches", batchOf("E1"))->value("qty_units")), 28 - 14);
    closeDone();

    // A product the pharmacy does not hold yet: its catalogue drug, as a typed barcode finds it.
    open(QStringLiteral("assistant"), QStringList { "discount" });
    drug("d-50", "Ventolin Evohaler", "5000000000012", 4200);
    scanKeys(search(), "0105000000000012" "17280228");
    EXPECT_EQ(toast(), "Ventolin Evohaler غير موجود في أصناف الصيدلية. يضيفه الصيدلي المسؤول.");
    dismissToast();
    scanKeys(search(), "0106291234567894" "17280228");
    EXPECT_EQ(toast(), "لا يوجد صنف بالباركود 6291234567894 في الصيدلية ولا في دليل الأدوية.");
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(Counter, TheCartsDraftKeepsTheScannedBatch)
{
    open();
    const QString id = ph->saveItem({ { "name", "Augmentin" }, { "barcode", "6285074000123" }, { "pack_units", 14 },
                                      { "sell_price", 40500 } });
    ph->addStock(*fx->db().find("ph_items", id), "A123B", "2027-05-31", 42, 30000);
    scanKeys(search(), "0106285074000123" "17270531" "10A123B");
    ASSERT_EQ(lines().size(), 1);
    const QString batch = lines()[0].batchId;
    ASSERT_FALSE(batch.isEmpty());
    const QString key = desk::Drafts::key(PosScreen::kDraftForm, fx->desk().userId());
    ASSERT_TRUE(eventually([&] { return fx->db().getJson(key).has_value(); }));

    screen.reset();
    delete fx->desk().findChild<QObject*>(QStringLiteral("keptCart"));
    screen = std::make_unique<PosScreen>(ph, PosScreen::Hooks { .chooseCustomer = {}, .print = [](const QString&) {} });
    screen->show();
    QDialog* offer = nullptr;
    ASSERT_TRUE(eventually([&] {
        offer = screen->findChild<QDialog*>(QStringLiteral("deskConfirm"));
        return offer && offer->isVisible();
    }));
    offer->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(eventually([&] { return lines().size() == 1; }));
    EXPECT_EQ(lines()[0].batchId, batch);
    EXPECT_EQ(screen->cartView()->rows()[0]->marks().batch, "طبخة A123B");
}

// ---- A receipt scanned at the counter ----

TEST_F(Counter, AScannedReceiptOffersItsSaleForAReturn)
{
    open();
    scan("6221001");
    scan("6221001");
    key(Qt::Key_F12);
    ASSERT_EQ(sales(), 1);
    const Row sold = lastSale();
    closeDone();

    scan(QString::number(desk::i(sold.value("number"))));
    QDialog* offer = nullptr;
    ASSERT_TRUE(eventually([&] {
        offer = screen->findChild<QDialog*>(QStringLiteral("deskConfirm"));
        return offer && offer->isVisible();
    }));
    EXPECT_EQ(offer->windowTitle(), "مرتجع من الفاتورة رقم 400001؟");
    EXPECT_EQ(search()->text(), "");
    EXPECT_TRUE(lines().isEmpty());
    QTest::keyClick(offer->focusWidget() ? offer->focusWidget() : offer, Qt::Key_Return);
    desk::FormDialog* dialog = nullptr;
    ASSERT_TRUE(eventually([&] {
        dialog = screen->findChild<desk::FormDialog*>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->windowTitle(), "مرتجع من فاتورة 400001");
    dialog->close();

    // Without the permission to return, the cashier is told so.
    open(QStringLiteral("assistant"), QStringList { "discount" });
    scan("6221001");
    screen->checkout();
    closeDone();
    scan(QString::number(desk::i(lastSale().value("number"))));
    EXPECT_EQ(toast(), "هذه الفاتورة رقم 400001. المرتجعات يسجلها الصيدلي المسؤول.");
    EXPECT_EQ(screen->findChild<QDialog*>(QStringLiteral("deskConfirm")), nullptr);
}

// ---- The search box ----

TEST_F(Counter, ArrowsChooseAmongOwnItemsEnterAddsEscClears)
{
    open();
    QTest::keyClicks(search(), "panadol");
    ASSERT_TRUE(eventually([&] { return screen->results().items.size() == 2; }));
    EXPECT_TRUE(screen->resultsPopup()->isVisible());
    EXPECT_EQ(screen->selected(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(screen->selected(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(screen->selected(), 0); // wraps
    key(Qt::Key_Up);
    EXPECT_EQ(screen->selected(), 1);
    EXPECT_TRUE(screen->resultsPopup()->itemRows()[1]->isSelected());
    key(Qt::Key_Return);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(desk::s(lines()[0].item.value("name")), desk::s(screen->cart().lines()[0].item.value("name")));
    EXPECT_EQ(lines()[0].item.value("id"), fx->db().one("SELECT id FROM ph_items WHERE name = 'Panadol Extra'")->value("id"));
    EXPECT_FALSE(screen->resultsPopup()->isVisible());

    // A result row shows the stock and the price; Esc clears the text and the list.
    QTest::keyClicks(search(), "brufen");
    ASSERT_TRUE(eventually([&] { return screen->results().items.size() == 1; }));
    const desk::Cell& shown = screen->resultsPopup()->itemRows().first()->options().start;
    EXPECT_EQ(shown.pill, "20 علبة");
    EXPECT_EQ(shown.sub, "Paracetamol · رف A3");
    EXPECT_EQ(screen->resultsPopup()->itemRows().first()->options().end.text, "500 ل.س");
    key(Qt::Key_Escape);
    EXPECT_EQ(search()->text(), "");
    EXPECT_TRUE(screen->results().items.isEmpty());
    EXPECT_FALSE(screen->resultsPopup()->isVisible());
}

TEST_F(Counter, EnterOnAnEmptyBoxWithAnEmptyCartDoesNothing)
{
    open();
    key(Qt::Key_Return);
    key(Qt::Key_F12);
    EXPECT_EQ(sales(), 0);
    EXPECT_EQ(done(), nullptr);
    EXPECT_EQ(toast(), "");
    EXPECT_FALSE(panel()->checkoutButton()->isEnabled());
}

TEST_F(Counter, EnterActsOnTheTextAsTypedEvenBeforeItsSearchRan)
{
    open();
    // A name and Enter in one burst: the search had no turn yet.
    QTest::keyClicks(search(), "brufen");
    ASSERT_TRUE(screen->searchPending());
    QTest::keyClick(search(), Qt::Key_Return);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(desk::s(lines()[0].item.value("name")), "Brufen");
}

TEST_F(Counter, AResultThatANewerKeystrokeOvertookIsDropped)
{
    std::map<QString, std::function<void(pharmacy::PosResults)>> waiting;
    PosScreen::Hooks hooks;
    hooks.search = [&waiting](QString text) {
        auto pending = std::make_shared<desk::Pending<pharmacy::PosResults>>();
        waiting[text] = pending->resolver();
        return whenResolved(pending);
    };
    open(QStringLiteral("owner"), {}, hooks);
    QTest::keyClick(search(), 'b');
    ASSERT_TRUE(eventually([&] { return waiting.count("b"); }));
    QTest::keyClick(search(), 'r');
    ASSERT_TRUE(eventually([&] { return waiting.count("br"); }));
    waiting["br"]({ .text = "br", .items = { brufen } });
    EXPECT_EQ(screen->results().items.size(), 1);
    // The slower search of "b" answers last, with other items: it is dropped.
    waiting["b"]({ .text = "b", .items = { panadol, zyrtec } });
    ASSERT_EQ(screen->results().items.size(), 1);
    EXPECT_EQ(screen->results().items[0].value("id"), brufen.value("id"));
    EXPECT_EQ(screen->results().text, "br");
}

// ---- Catalogue drugs ----

TEST_F(Counter, ACatalogueDrugNeedsTheItemsPermission)
{
    open(QStringLiteral("assistant"), QStringList { "discount", "credit" });
    QTest::keyClicks(search(), "ventolin");
    ASSERT_TRUE(eventually([&] { return screen->results().drugs.size() == 1; }));
    EXPECT_TRUE(screen->resultsPopup()->isVisible());
    EXPECT_EQ(screen->resultsPopup()->drugRows().first()->options().end.text, "إضافة للصيدلية");
    key(Qt::Key_Return);
    EXPECT_EQ(toast(), "Ventolin غير موجود في أصناف الصيدلية. يضيفه الصيدلي المسؤول.");
    EXPECT_EQ(fx->db().scalar("SELECT COUNT(*) FROM ph_items WHERE drug_id = 'd-9'"), 0);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(search()->text(), "");
}

TEST_F(Counter, ACatalogueDrugBecomesAnItemAndComesToTheCartWithItsStock)
{
    open();
    QTest::keyClicks(search(), "vento");
    ASSERT_TRUE(eventually([&] { return screen->results().drugs.size() == 1; }));
    QTest::mouseClick(screen->resultsPopup()->drugRows().first(), Qt::LeftButton);
    auto* dialog = screen->findChild<desk::FormDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "أُضيف Ventolin إلى أصنافك");
    auto* packs = dialog->findChild<desk::Field*>("stockPacks");
    packs->lineEdit()->setFocus();
    QTest::keyClicks(packs->lineEdit(), "3");
    dialog->save();
    ASSERT_TRUE(eventually([&] { return lines().size() == 1; }));
    EXPECT_EQ(desk::s(lines()[0].item.value("drug_id")), "d-9");
    EXPECT_DOUBLE_EQ(lines()[0].price, 4200);
    EXPECT_EQ(desk::i(fx->db().scalar("SELECT stock_units FROM ph_items WHERE drug_id = 'd-9'")), 3);

    // Saved without stock: an item now, but not in the cart.
    drug("d-10", "Seretide", "6228888", 9000);
    QTest::keyClicks(search(), "seretide");
    ASSERT_TRUE(eventually([&] { return screen->results().drugs.size() == 1; }));
    QTest::keyClick(search(), Qt::Key_Return);
    dialog = screen->findChild<desk::FormDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->save();
    ASSERT_TRUE(eventually([&] { return !screen->findChild<desk::FormDialog*>(); }));
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(fx->db().scalar("SELECT COUNT(*) FROM ph_items WHERE drug_id = 'd-10'"), 1);
    // The focus goes back to the search box (the window's own, until the desktop
    // activates the window again).
    ASSERT_TRUE(eventually([&] { return screen->focusWidget() == search(); }));
}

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
    fx->db().exec("UPDATE ph_customers SET balance = 2500 WHERE id = ?", { customer.value("id") });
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
    screen = std::make_unique<PosScreen>(ph, PosScreen::Hooks { .chooseCustomer = {}, .print = [](const QString&) {} });
    screen->resize(1280, 800);
    screen->show();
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

// ---- The cart across sections and a lock ----

TEST(CounterInTheShell, TheCartStaysAcrossSectionsAndALockOfTheSameCashier)
{
    desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime));
    SignedInDesk fx;
    {
        Pharmacy ph(fx.desk());
        const QString id = ph.saveItem({ { "name", "Panadol" }, { "barcode", "6221001" }, { "sell_price", 1000 } });
        ph.addStock(*fx.db().find("ph_items", id), "", "", 10, 500);
    }
    pharmacy::PharmacyApp app(fx.desk());
    app.resize(1366, 820);
    app.show();
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    const auto counter = [&]() -> PosScreen* { return app.findChild<PosScreen*>(); };
    app.shell()->goTo("البيع");
    ASSERT_NE(counter(), nullptr);
    ASSERT_TRUE(eventually([&] { return counter()->searchBox()->hasFocus(); }));
    QTest::keyClicks(counter()->searchBox(), "6221001");
    QTest::keyClick(counter()->searchBox(), Qt::Key_Return);
    QTest::keyClicks(counter()->searchBox(), "6221001");
    QTest::keyClick(counter()->searchBox(), Qt::Key_Return);
    ASSERT_EQ(counter()->cart().lines().size(), 1);

    // Another section and back with F2: the same cart, and the search box types again.
    QTest::keyClick(counter()->searchBox(), Qt::Key_F1);
    EXPECT_FALSE(counter()->isVisible());
    QTest::keyClick(app.shell()->currentPage(), Qt::Key_F2);
    EXPECT_EQ(counter()->cart().lines().size(), 1);
    EXPECT_EQ(counter()->cart().lines()[0].qty, 2);
    ASSERT_TRUE(eventually([&] { return counter()->searchBox()->hasFocus(); }));

    // Locked and signed in again by the same cashier: the cart is back.
    fx->lock();
    ASSERT_TRUE(eventually([&] { return !counter(); }));
    fx->setUser({ { "id", SignedInDesk::kUserId }, { "name", "أحمد" } });
    fx->setStage(desk::Stage::ready);
    emit fx->changed();
    ASSERT_TRUE(eventually([&] { return app.shell(); }));
    app.shell()->goTo("البيع");
    ASSERT_NE(counter(), nullptr);
    ASSERT_EQ(counter()->cart().lines().size(), 1);
    EXPECT_EQ(counter()->cart().lines()[0].qty, 2);

    // Another cashier signs in: the cart is not theirs.
    fx->lock();
    ASSERT_TRUE(eventually([&] { return !counter(); }));
    fx->setUser({ { "id", 2 }, { "name", "سارة" } });
    fx->setStage(desk::Stage::ready);
    emit fx->changed();
    ASSERT_TRUE(eventually([&] { return app.shell(); }));
    app.shell()->goTo("البيع");
    ASSERT_NE(counter(), nullptr);
    EXPECT_TRUE(counter()->cart().isEmpty());
    desk::Clock::unpin();
}

TEST(CounterInTheShell, TheCartHeadingsLineUpWithTheirColumnsAtEveryWindowWidth)
{
    desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime));
    SignedInDesk fx;
    QStringList codes;
    {
        Pharmacy ph(fx.desk());
        for (int k = 0; k < 12; ++k) {
            codes << QString::number(6221100 + k);
            const QString id = ph.saveItem({ { "name", QStringLiteral("Panadol Advance %1").arg(k) }, { "generic_name", "Paracetamol" },
                                             { "strength", "500 mg" }, { "barcode", codes.last() }, { "pack_units", 20 },
                                             { "strip_units", k % 2 ? 10 : 0 }, { "sell_price", 12500 } });
            ph.addStock(*fx.db().find("ph_items", id), "", "", 100, 500);
        }
    }
    pharmacy::PharmacyApp app(fx.desk());
    app.resize(1366, 820);
    app.show();
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    app.shell()->goTo("البيع");
    PosScreen* counter = app.findChild<PosScreen*>();
    ASSERT_NE(counter, nullptr);
    const auto scan = [&](const QString& code) {
        QTest::keyClicks(counter->searchBox(), code);
        QTest::keyClick(counter->searchBox(), Qt::Key_Return);
    };
    pharmacy::CartView* view = counter->cartView();
    const auto span = [view](const QWidget* w) {
        const QPoint at = w->mapTo(view, QPoint(0, 0));
        return std::pair { at.x(), at.x() + w->width() };
    };
    const auto check = [&] {
        for (const pharmacy::CartRow* row : view->rows()) {
            const QList<QWidget*> columns = row->columns();
            ASSERT_EQ(columns.size(), view->headings().size());
            for (qsizetype k = 0; k < columns.size(); ++k) {
                const auto* heading = qobject_cast<const QLabel*>(view->headings()[k]);
                SCOPED_TRACE(heading->text().toStdString());
                // A narrow cart puts the middle columns on a second line, without headings.
                if (heading->isHidden())
                    continue;
                EXPECT_EQ(span(heading), span(columns[k]));
                // Each column's content starts at its right-hand side, and so does its heading.
                EXPECT_TRUE(QStyle::visualAlignment(heading->layoutDirection(), heading->alignment()) & Qt::AlignRight);
            }
        }
    };

    // From the window's smallest width to a wide screen's, a short cart and one that scrolls.
    for (const int lines : { 2, 12 }) {
        while (counter->cart().size() < lines)
            scan(codes[counter->cart().size()]);
        for (const int width : { 1100, 1180, 1280, 1366, 1440, 1600, 1920, 1366, 1100 }) {
            SCOPED_TRACE(QStringLiteral("%1 lines, %2 wide").arg(lines).arg(width).toStdString());
            app.resize(width, 820);
            ASSERT_TRUE(eventually([&] { return app.width() == width; }, 1000)) << app.width();
            QTest::qWait(30);
            EXPECT_LE(counter->mapTo(&app, QPoint(counter->width(), 0)).x(), app.width());
            check();
        }
    }
    desk::Clock::unpin();
}

} // namespace
