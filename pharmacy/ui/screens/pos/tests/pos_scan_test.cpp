// What a scanner brings to the counter besides a barcode: a pack's data matrix (its item,
// batch and expiry) and a receipt's number (its sale, offered for a return).
#include "pharmacy/ui/screens/pos/tests/pos_fixture.h"

#include "desk/core/session/drafts.h"
#include "desk/ui/kit/form_dialog.h"
#include "pharmacy/ui/screens/pos/cart_view.h"

namespace pharmacy::test {
namespace {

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
        return desk::s(pharmacy::testing::firstOf(fx->db(), "ph_batches", "batch_no = ?", { number })->value("id"));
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

    ASSERT_NO_FATAL_FAILURE(restartAndTakeTheDraft(PosScreen::Hooks { .chooseCustomer = {}, .print = [](const QString&) {} }));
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
    QDialog* offer = question();
    ASSERT_NE(offer, nullptr);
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

} // namespace
} // namespace pharmacy::test
