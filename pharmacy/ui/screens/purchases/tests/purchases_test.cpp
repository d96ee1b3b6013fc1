// The purchase list and the invoice entry page: totals, expiries, lines that keep what
// was typed, the search, and the receiving operation's refusals shown in the side panel.
#include "pharmacy/core/purchases.h"
#include "pharmacy/ui/screens/items/cell_button.h"
#include "pharmacy/ui/screens/purchases/new_purchase_screen.h"
#include "pharmacy/ui/screens/purchases/purchases_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/drafts.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using desk::Row;
using desk::Rows;
using desk::testing::SignedInDesk;
using namespace pharmacy;
using namespace pharmacy::testing;

namespace {

class Purchases : public pharmacy::testing::PageTest
{
protected:
    Purchases()
        : PageTest(QSize(1366, 820))
    {
    }
    QString item(const QString& name, const Row& more = {})
    {
        Row v { { "name", name }, { "pack_units", 10 }, { "cost_price", 600 }, { "sell_price", 1000 } };
        for (auto it = more.begin(); it != more.end(); ++it)
            v.insert(it.key(), it.value());
        return ph->_saveItem(v);
    }
    NewPurchaseScreen* entry()
    {
        auto* page = new NewPurchaseScreen(ph, &window);
        page->resize(window.size());
        page->show();
        return page;
    }
};

TEST(PurchaseData, ExpiryTypedOnALine)
{
    const struct
    {
        QString typed;
        std::optional<QString> stored;
    } cases[] = {
        { "2027/06", "2027-06-28" },
        { "٢٠٢٧/٠٦", "2027-06-28" },
        { " 2027-06 ", "2027-06-28" },
        { "2027-06-15", "2027-06-15" },
        { "2027/6", std::nullopt }, // not a date: refused, no longer stored as typed
        { "06/2027", "2027-06-28" }, // as packs print it: no longer "06-2027", before today
        { "", "" },
        { "   ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(purchaseExpiry(c.typed), c.stored) << c.typed.toStdString();
}

TEST(PurchaseData, TotalsCountPaidPacksOnlyAndNeverOweBelowZero)
{
    Pharmacy::PurchaseLine bonusOnly { .item = {}, .packs = 0, .bonus = 2, .cost = 500 };
    Pharmacy::PurchaseLine paid { .item = {}, .packs = 3, .bonus = 1, .cost = 1000 };
    const struct
    {
        QList<Pharmacy::PurchaseLine> lines;
        QString discount, paid;
        double total, remaining;
    } cases[] = {
        { { bonusOnly }, "", "", 0, 0 },
        { { bonusOnly, paid }, "", "", 3000, 3000 },
        { { paid }, "500", "1000", 2500, 1500 },
        { { paid }, "5000", "", -2000, 0 }, // a discount above the total
        { { paid }, "", "9000", 3000, 0 },
        { { paid }, "abc", "", 3000, 3000 }, // unreadable counts 0
    };
    for (const auto& c : cases) {
        const PurchaseTotals t = purchaseTotals(c.lines, c.discount, c.paid);
        EXPECT_DOUBLE_EQ(t.total, c.total);
        EXPECT_DOUBLE_EQ(t.remaining, c.remaining);
    }
}

TEST_F(Purchases, ListShowsSupplierOrNoneDateOrDashAndWhatRemains)
{
    const QString supplier = fx.db().insert("ph_suppliers", { { "name", "مستودع الشفاء" } });
    fx.db().insert("ph_purchases", { { "supplier_id", supplier }, { "purchased_on", "2026-03-09" }, { "reference", "F-77" },
                                     { "total", 10000 }, { "discount", 500 }, { "paid", 2000 } });
    fx.db().insert("ph_purchases", { { "purchased_on", "2026-03" }, { "total", "3000" }, { "paid", "3000" } });
    const Rows rows = listPurchases(*ph);
    ASSERT_EQ(rows.size(), 2);
    const QList<desk::Cell> first = purchaseCells(rows[0]);
    EXPECT_EQ(first[0].text, "2026/03/09");
    EXPECT_EQ(first[1].text, "مستودع الشفاء");
    EXPECT_EQ(first[2].text, "F-77");
    EXPECT_EQ(first[4].text, desk::Money::fmt(9500));
    EXPECT_EQ(first[5].text, desk::Money::fmt(7500));
    EXPECT_EQ(first[5].color, desk::color::danger);
    const QList<desk::Cell> second = purchaseCells(rows[1]);
    EXPECT_EQ(second[0].text, "—");
    EXPECT_EQ(second[1].text, "بدون مورد");
    EXPECT_EQ(second[2].text, "—");
    EXPECT_EQ(second[5].kind, desk::Cell::Kind::Pill);
    EXPECT_EQ(second[5].text, "مدفوعة");
}

TEST_F(Purchases, ListsTheNewest300Invoices)
{
    for (int k = 0; k < 305; ++k)
        fx.db().insert("ph_purchases", { { "purchased_on", QDate(2025, 1, 1).addDays(k).toString("yyyy-MM-dd") }, { "total", 1 } });
    const Rows rows = listPurchases(*ph);
    ASSERT_EQ(rows.size(), 300);
    EXPECT_EQ(desk::s(rows.first().value("purchased_on")), QDate(2025, 1, 1).addDays(304).toString("yyyy-MM-dd"));
    EXPECT_EQ(desk::s(rows.last().value("purchased_on")), QDate(2025, 1, 1).addDays(5).toString("yyyy-MM-dd"));

    auto* screen = new PurchasesScreen(ph, &window);
    screen->show();
    ASSERT_TRUE(eventually([&] { return screen->list() && screen->list()->rowCount() == 300; }));
}

TEST_F(Purchases, RemovingTheMiddleLineKeepsWhatWasTypedInTheOthers)
{
    item("Alpha", { { "barcode", "100" } });
    item("Beta", { { "barcode", "200" } });
    item("Gamma", { { "barcode", "300" } });
    auto* page = entry();
    for (const char* code : { "100", "200", "300" }) {
        retype(page->searchBox(), QString::fromLatin1(code));
        QTest::keyClick(page->searchBox(), Qt::Key_Return);
    }
    ASSERT_EQ(page->rows().size(), 3);
    for (int k = 0; k < 3; ++k) {
        retype(page->rows()[k]->packs(), QString::number(k + 2));
        retype(page->rows()[k]->batch(), QStringLiteral("B%1").arg(k));
        retype(page->rows()[k]->expiry(), QStringLiteral("2028/0%1").arg(k + 1));
    }
    QTest::mouseClick(page->rows()[1]->removeButton(), Qt::LeftButton);
    const auto rows = page->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->packs()->text(), "2");
    EXPECT_EQ(rows[0]->batch()->text(), "B0");
    EXPECT_EQ(rows[1]->packs()->text(), "4");
    EXPECT_EQ(rows[1]->batch()->text(), "B2");
    EXPECT_EQ(rows[1]->expiry()->text(), "2028/03");
    const auto lines = page->lines();
    EXPECT_EQ(desk::s(lines[1].item.value("name")), "Gamma");
    EXPECT_EQ(lines[1].packs, 4);
    EXPECT_EQ(lines[1].expiry, "2028-03-28");
    EXPECT_EQ(page->totalLabel()->text(), desk::Money::fmt(6 * 600));
}

// The question a page opens about a draft left behind, once it shows.
QDialog* draftOffer(QWidget* page)
{
    QDialog* dialog = nullptr;
    eventually([&] {
        dialog = page->findChild<QDialog*>(QStringLiteral("deskConfirm"));
        return dialog && dialog->isVisible();
    });
    return dialog;
}

TEST_F(Purchases, AnInvoiceLeftUnsavedComesBackAfterARestartUntilItIsSaved)
{
    item("Alpha", { { "barcode", "100" } });
    item("Beta", { { "barcode", "200" } });
    const QString supplier = fx.db().insert("ph_suppliers", { { "name", "مستودع الشفاء" } });
    const QString draftKey = desk::Drafts::key(NewPurchaseScreen::kDraftForm, fx->userId());

    auto* page = entry();
    for (const char* code : { "100", "200" }) {
        retype(page->searchBox(), QString::fromLatin1(code));
        QTest::keyClick(page->searchBox(), Qt::Key_Return);
    }
    page->supplierPicker()->choose(supplier);
    retype(page->referenceField()->lineEdit(), "F-91");
    retype(page->rows()[0]->packs(), "12");
    retype(page->rows()[1]->batch(), "LOT-7");
    retype(page->rows()[1]->expiry(), "2028/04");
    retype(page->paidField()->lineEdit(), "1500");
    // Kept in the store while typed: a crash now loses nothing.
    ASSERT_TRUE(eventually([&] {
        const auto draft = fx.db().getJson(draftKey);
        return draft && draft->value("data").toMap().value("paid") == "1500";
    }));
    delete page;

    // The next start: the page offers the invoice back; taken, it is as it was typed.
    page = entry();
    QDialog* offer = draftOffer(page);
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(page->offeringDraft());
    // Nothing typed meanwhile overwrites the draft being offered.
    typeText(page->searchBox(), "x");
    QTest::qWait(NewPurchaseScreen::kDraftDelayMs + 100);
    EXPECT_EQ(fx.db().getJson(draftKey)->value("data").toMap().value("lines").toList().size(), 2);
    offer->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(eventually([&] { return page->rows().size() == 2; }));
    EXPECT_EQ(page->rows()[0]->packs()->text(), "12");
    EXPECT_EQ(page->rows()[1]->batch()->text(), "LOT-7");
    EXPECT_EQ(page->rows()[1]->expiry()->text(), "2028/04");
    EXPECT_EQ(page->referenceField()->text(), "F-91");
    EXPECT_EQ(page->paidField()->text(), "1500");
    ASSERT_TRUE(page->supplier().has_value());
    EXPECT_EQ(desk::s(page->supplier()->value("id")), supplier);
    EXPECT_EQ(page->lines()[1].expiry, "2028-04-28");

    // Saved: the draft goes, and the next page starts empty without asking.
    page->save();
    EXPECT_FALSE(fx.db().getJson(draftKey).has_value());
    delete page;
    page = entry();
    QTest::qWait(50);
    EXPECT_EQ(page->findChild<QDialog*>(QStringLiteral("deskConfirm")), nullptr);
    EXPECT_FALSE(page->offeringDraft());
}

TEST_F(Purchases, ADeclinedDraftMakesWayForTheNewInvoice)
{
    item("Alpha", { { "barcode", "100" } });
    desk::Drafts(fx.desk()).keep(NewPurchaseScreen::kDraftForm,
                                 { { "lines", QVariantList { QVariantMap { { "item_id", "gone" }, { "packs", "3" } } } } });
    auto* page = entry();
    QDialog* offer = draftOffer(page);
    ASSERT_NE(offer, nullptr);
    offer->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    ASSERT_TRUE(eventually([&] { return !page->offeringDraft(); }));
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_FALSE(desk::Drafts(fx.desk()).find(NewPurchaseScreen::kDraftForm).has_value());
    retype(page->searchBox(), "100");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return desk::Drafts(fx.desk()).find(NewPurchaseScreen::kDraftForm).has_value(); }));
}

TEST_F(Purchases, SearchAddsByBarcodeThenItemThenDrugAndNothingWhenNothingMatches)
{
    item("Panadol Extra", { { "barcode", "622100" } });
    auto* page = entry();
    typeText(page->searchBox(), "zzzz-nothing");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_EQ(page->searchBox()->text(), "zzzz-nothing");
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // Arabic-Indic digits of the barcode.
    retype(page->searchBox(), QStringLiteral("٦٢٢١٠٠"));
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_TRUE(page->searchBox()->text().isEmpty());
    EXPECT_TRUE(page->itemSuggestions().isEmpty());

    // A part of the name: the first item suggestion; the same item again is its own line.
    typeText(page->searchBox(), "pana");
    EXPECT_EQ(page->itemSuggestions().size(), 1);
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_EQ(page->rows().size(), 2);
    EXPECT_EQ(page->lines()[1].packs, 1);
    EXPECT_DOUBLE_EQ(page->lines()[1].cost, 600);
    EXPECT_DOUBLE_EQ(page->lines()[1].sell, 1000);
    EXPECT_TRUE(page->saveButton()->isEnabled());
}

TEST_F(Purchases, UpAndDownWalkTheSuggestionsAndEnterTakesTheHighlightedOne)
{
    // Shown: the catalogue's drug first, then the pharmacy's two items.
    const QString names = QStringLiteral("Panadol Night paracetamol");
    placeRow(fx.db(), "drugs", { { "id", "drug-1" }, { "name", "Panadol Night" }, { "generic_name", "paracetamol" },
                               { "search", desk::DrugSearch::normalize(names) }, { "skey", desk::DrugSearch::skeleton(names) } });
    item("Panadol Extra");
    item("Panadol Joint");
    auto* page = entry();
    const auto highlighted = [page] {
        QStringList out;
        for (auto* row : page->findChildren<CellButton*>())
            if (row->isSelected())
                out << row->objectName();
        return out;
    };
    const auto added = [page] { return desk::s(page->lines().last().item.value("name")); };

    typeText(page->searchBox(), "panadol");
    ASSERT_EQ(page->drugSuggestions().size(), 1);
    ASSERT_EQ(page->itemSuggestions().size(), 2);
    // At first the first item: what Enter took before the list could be walked.
    EXPECT_EQ(page->highlighted(), 1);
    EXPECT_EQ(highlighted(), QStringList { "itemSuggestion" });

    const struct
    {
        std::vector<Qt::Key> keys;
        int highlighted;
        QString added;
    } cases[] = {
        { {}, 1, "Panadol Extra" },
        { { Qt::Key_Down }, 2, "Panadol Joint" },
        { { Qt::Key_Up, Qt::Key_Up }, 2, "Panadol Joint" }, // before the start: the last
        // Last: the drug taken becomes an item, and the list changes.
        { { Qt::Key_Down, Qt::Key_Down }, 0, "Panadol Night" }, // past the end: the first
    };
    int lines = 0;
    for (const auto& c : cases) {
        retype(page->searchBox(), "panadol");
        for (const Qt::Key key : c.keys)
            QTest::keyClick(page->searchBox(), key);
        EXPECT_EQ(page->highlighted(), c.highlighted) << c.added.toStdString();
        EXPECT_EQ(highlighted().size(), 1);
        EXPECT_EQ(page->searchBox()->text(), "panadol"); // the keys moved nothing in the text
        QTest::keyClick(page->searchBox(), Qt::Key_Return);
        ASSERT_EQ(page->rows().size(), ++lines);
        EXPECT_EQ(added(), c.added);
        EXPECT_TRUE(page->searchBox()->text().isEmpty());
        EXPECT_EQ(page->highlighted(), -1);
    }
}

// The list opens at its top, the catalogue's drugs above the highlighted first item in
// full view; Down then scrolls to what it highlights.
TEST_F(Purchases, SuggestionsOpenAtTheirTopWithTheFirstItemHighlighted)
{
    for (int k = 1; k <= 5; ++k) {
        const QString name = QStringLiteral("Panadol Form %1").arg(k);
        placeRow(fx.db(), "drugs", { { "id", QStringLiteral("drug-%1").arg(k) }, { "name", name },
                                   { "search", desk::DrugSearch::normalize(name) }, { "skey", desk::DrugSearch::skeleton(name) } });
    }
    item("Panadol Extra");
    item("Panadol Joint");
    auto* page = entry();
    auto* scroll = page->findChild<QFrame*>(QStringLiteral("suggestions"))->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    typeText(page->searchBox(), "panado");
    // The list's layout settles over a few passes: the next letter lists into its full place.
    ASSERT_TRUE(eventually([scroll] { return scroll->verticalScrollBar()->maximum() > 0; })) << "the list fits its place";
    typeText(page->searchBox(), "l");
    ASSERT_EQ(page->drugSuggestions().size(), 5);
    ASSERT_EQ(page->itemSuggestions().size(), 2);
    QTest::qWait(50); // any scroll the list asked for
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page->highlighted(), 5);

    QTest::keyClick(page->searchBox(), Qt::Key_Down);
    QTest::qWait(20);
    EXPECT_EQ(page->highlighted(), 6);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(desk::s(page->lines().last().item.value("name")), "Panadol Joint");
}

TEST_F(Purchases, RefusalShowsInTheSidePanelAndKeepsThePage)
{
    item("Alpha", { { "barcode", "100" } });
    auto* page = entry();
    typeText(page->searchBox(), "100");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    retype(page->rows()[0]->packs(), "0");
    const qint64 purchases = rowCount(fx.db(), "ph_purchases");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(page->errorBox()->isVisible());
    EXPECT_EQ(page->errorBox()->message(), "أضف صنفاً واحداً على الأقل إلى الفاتورة.");
    EXPECT_EQ(rowCount(fx.db(), "ph_purchases"), purchases);
    EXPECT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows()[0]->packs()->text(), "0");
    EXPECT_TRUE(page->saveButton()->isEnabled());

    // A discount above the total: a negative total, nothing left to pay.
    retype(page->rows()[0]->packs(), "2");
    retype(page->discountField()->lineEdit(), "5000");
    EXPECT_EQ(page->totalLabel()->text(), desk::Money::fmt(1200 - 5000));
    EXPECT_EQ(page->remainingLabel()->text(), desk::Money::fmt(0));

    // 0 packs with 2 bonus packs: received, costing nothing.
    retype(page->discountField()->lineEdit(), "");
    retype(page->rows()[0]->packs(), "0");
    retype(page->rows()[0]->bonus(), "2");
    EXPECT_EQ(page->totalLabel()->text(), desk::Money::fmt(0));
    // Ctrl+Enter from a line's field saves.
    QApplication::setActiveWindow(&window);
    page->rows()[0]->bonus()->setFocus();
    QTest::keyClick(page->rows()[0]->bonus(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(page->errorBox()->isVisible());
    EXPECT_EQ(rowCount(fx.db(), "ph_purchases"), purchases + 1);
    EXPECT_EQ(sumOf(fx.db(), "ph_batches", "qty_units"), 20);
}

TEST_F(Purchases, MissingItemOpensTheEditorWithTheTypedDigitsAsBarcode)
{
    const struct
    {
        QString typed;
        QString barcode;
    } cases[] = { { "٦٢٢-٣٣", "62233" }, { "Panadol", "" } };
    for (const auto& c : cases) {
        auto* page = entry();
        typeText(page->searchBox(), c.typed);
        QTest::mouseClick(page->findChild<QPushButton*>("missingItem"), Qt::LeftButton);
        desk::Field* barcode = nullptr;
        ASSERT_TRUE(eventually([&] {
            for (auto* f : window.findChildren<desk::Field*>())
                if (f->labelWidget() && f->labelWidget()->text() == QStringLiteral("الباركود") && f->isVisible())
                    barcode = f;
            return barcode != nullptr;
        }));
        EXPECT_EQ(barcode->text(), c.barcode);
        delete page;
        QApplication::processEvents();
    }
}

// ---- Scanned pack codes ----

// A pack's data matrix as a 2D scanner types it: the symbology prefix, GTIN, expiry,
// batch, then the group separator (Ctrl+]) before the serial, then Enter.
void scanPack(QLineEdit* box, const QString& gtin, const QString& expiry, const QString& batch, const QString& serial)
{
    box->setFocus();
    typeText(box, QStringLiteral("]d201") + gtin + QStringLiteral("17") + expiry + QStringLiteral("10") + batch);
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_BracketRight, QString(), Qt::ControlModifier);
    typeText(box, QStringLiteral("21") + serial);
    QTest::keyClick(box, Qt::Key_Return);
}

TEST_F(Purchases, TwoScansOfOnePackTypedKeyByKeyFillOneLine)
{
    const QString id = item("Augmentin", { { "barcode", "6221000000010" } });
    auto* page = entry();
    for (int k = 0; k < 2; ++k)
        scanPack(page->searchBox(), "06221000000010", "290630", "LOT42", "SN0001");
    ASSERT_EQ(page->rows().size(), 1);
    LineRow* row = page->rows()[0];
    EXPECT_EQ(row->packs()->text(), "2");
    EXPECT_EQ(row->batch()->text(), "LOT42");
    EXPECT_EQ(row->expiry()->text(), "2029-06-30");
    EXPECT_TRUE(page->searchBox()->text().isEmpty());
    EXPECT_FALSE(page->findChild<QFrame*>(QStringLiteral("suggestions"))->isVisible());

    // Another batch of the same item is a line of its own.
    scanPack(page->searchBox(), "06221000000010", "300100", "LOT43", "SN0002");
    ASSERT_EQ(page->rows().size(), 2);
    EXPECT_EQ(page->rows()[1]->expiry()->text(), "2030-01-31"); // a day of 00: the month's last
    EXPECT_EQ(page->rows()[0]->packs()->text(), "2");

    page->save();
    EXPECT_FALSE(page->errorBox()->isVisible()) << page->errorBox()->message().toStdString();
    const Rows batches = rowsOf(fx.db(), "ph_batches", "item_id = ?", { id }, "expires_on");
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(desk::s(batches[0].value("batch_no")), "LOT42");
    EXPECT_EQ(desk::s(batches[0].value("expires_on")), "2029-06-30");
    EXPECT_EQ(desk::i(batches[0].value("qty_units")), 20);
    EXPECT_EQ(desk::i(batches[1].value("qty_units")), 10);
}

TEST_F(Purchases, AScanOfAProductNotHeldOpensTheEditorWithItsBarcode)
{
    auto* page = entry();
    scanPack(page->searchBox(), "06221000000027", "290630", "B9", "X1");
    desk::FormDialog* editor = nullptr;
    ASSERT_TRUE(eventually([&] {
        editor = window.findChild<desk::FormDialog*>();
        return editor && editor->isVisible();
    }));
    auto* barcode = editor->findChild<desk::Field*>(QStringLiteral("itemBarcode"));
    ASSERT_NE(barcode, nullptr);
    EXPECT_EQ(barcode->text(), "6221000000027"); // the EAN-13 inside the GTIN
    retype(editor->findChild<desk::Field*>(QStringLiteral("itemName"))->lineEdit(), "Ventolin");
    editor->save();
    ASSERT_TRUE(eventually([&] { return page->rows().size() == 1; }));
    EXPECT_EQ(desk::s(page->lines()[0].item.value("name")), "Ventolin");
    EXPECT_EQ(page->rows()[0]->batch()->text(), "B9");
    EXPECT_EQ(page->rows()[0]->expiry()->text(), "2029-06-30");
    // The pack is known now: its next scan adds to that line.
    scanPack(page->searchBox(), "06221000000027", "290630", "B9", "X2");
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows()[0]->packs()->text(), "2");
}

// ---- Expiries as packs print them ----

// "06/2027" was stored as "06-2027": it sorted before today and the batch counted as expired.
TEST_F(Purchases, AnExpiryTypedAsOnThePackIsStoredAsItsDayAndAnUnreadableOneIsRefused)
{
    const QString id = item("Alpha", { { "barcode", "100" } });
    auto* page = entry();
    retype(page->searchBox(), "100");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_EQ(page->rows().size(), 1);
    LineRow* row = page->rows()[0];

    retype(row->expiry(), "2027/6");
    EXPECT_TRUE(row->expiry()->styleSheet().contains("border")) << "the cell shows it cannot be read";
    EXPECT_EQ(row->expiry()->toolTip(), "اكتب تاريخ الانتهاء هكذا: 2027-06");
    page->save();
    EXPECT_TRUE(page->errorBox()->isVisible());
    EXPECT_EQ(page->errorBox()->message(), "اكتب تاريخ الانتهاء هكذا: 2027-06");
    EXPECT_EQ(rowCount(fx.db(), "ph_purchases"), 0);
    EXPECT_EQ(row->expiry()->text(), "2027/6");

    retype(row->expiry(), "06/2027");
    EXPECT_FALSE(row->expiry()->styleSheet().contains("border"));
    page->save();
    EXPECT_FALSE(page->errorBox()->isVisible());
    const Row batch = *firstOf(fx.db(), "ph_batches", "item_id = ?", { id });
    EXPECT_EQ(desk::s(batch.value("expires_on")), "2027-06-28");
    EXPECT_EQ(desk::s(firstOf(fx.db(), "ph_purchase_lines")->value("expires_on")), "2027-06-28");
    EXPECT_EQ(ph->sellable(id), 10);
}

// ---- Leaving the page ----

class PurchasesInAShell : public Purchases
{
protected:
    desk::DeskShell* shell()
    {
        if (!m_shell) {
            auto ph = this->ph;
            m_shell = new desk::DeskShell(fx.desk(),
                                          { { .label = QStringLiteral("المشتريات"),
                                              .page = [ph](desk::DeskShell&) { return new PurchasesScreen(ph); },
                                              .shortcut = Qt::Key_F4 },
                                            { .label = QStringLiteral("البيع"),
                                              .page = [](desk::DeskShell&) { return new QLabel(QStringLiteral("البيع")); },
                                              .shortcut = Qt::Key_F2 } },
                                          {}, &window);
            m_shell->resize(window.size());
            m_shell->show();
            QApplication::setActiveWindow(&window);
        }
        return m_shell;
    }
    NewPurchaseScreen* pushed()
    {
        auto* list = qobject_cast<PurchasesScreen*>(shell()->currentPage());
        EXPECT_NE(list, nullptr);
        list->openNew();
        QApplication::processEvents();
        return qobject_cast<NewPurchaseScreen*>(shell()->currentPage());
    }
    QDialog* question(QWidget* page)
    {
        for (auto* d : page->findChildren<QDialog*>(QStringLiteral("deskConfirm")))
            if (d->isVisible())
                return d;
        return nullptr;
    }
    desk::DeskShell* m_shell = nullptr;
};

// Esc or the back button threw a half-typed invoice away without asking.
TEST_F(PurchasesInAShell, LeavingAHalfTypedInvoiceAsksFirstAndADiscardForgetsItsDraft)
{
    item("Alpha", { { "barcode", "100" } });
    const QString draftKey = desk::Drafts::key(NewPurchaseScreen::kDraftForm, fx->userId());

    // An empty invoice is left at once.
    NewPurchaseScreen* page = pushed();
    ASSERT_NE(page, nullptr);
    page->searchBox()->setFocus();
    QTest::keyClick(page->searchBox(), Qt::Key_Escape);
    EXPECT_NE(shell()->currentPage(), page);
    EXPECT_EQ(question(page), nullptr);

    page = pushed();
    ASSERT_NE(page, nullptr);
    retype(page->searchBox(), "100");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    retype(page->rows()[0]->packs(), "7");
    ASSERT_TRUE(eventually([&] { return fx.db().getJson(draftKey).has_value(); }));

    // Another section and back: the invoice is as it was.
    QTest::keyClick(page->rows()[0]->packs(), Qt::Key_F2);
    EXPECT_NE(shell()->currentPage(), page);
    QTest::keyClick(shell()->currentPage(), Qt::Key_F4);
    ASSERT_EQ(shell()->currentPage(), page);
    EXPECT_EQ(page->rows()[0]->packs()->text(), "7");

    // Esc with the suggestions open closes only them.
    retype(page->searchBox(), "Alp");
    ASSERT_FALSE(page->itemSuggestions().isEmpty());
    QTest::keyClick(page->searchBox(), Qt::Key_Escape);
    EXPECT_TRUE(page->itemSuggestions().isEmpty());
    EXPECT_FALSE(page->findChild<QFrame*>(QStringLiteral("suggestions"))->isVisible());
    EXPECT_EQ(page->searchBox()->text(), "Alp");
    EXPECT_EQ(shell()->currentPage(), page);
    EXPECT_EQ(question(page), nullptr);

    // Then Esc asks; declined, nothing is lost, the draft included.
    QTest::keyClick(page->searchBox(), Qt::Key_Escape);
    QDialog* asked = question(page);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->windowTitle(), "تجاهل التغييرات؟");
    EXPECT_EQ(asked->findChild<QPushButton*>(QStringLiteral("confirmButton"))->property("kind").toString(), "danger");
    asked->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QApplication::processEvents();
    EXPECT_EQ(shell()->currentPage(), page);
    EXPECT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows()[0]->packs()->text(), "7");
    EXPECT_TRUE(fx.db().getJson(draftKey).has_value());

    // The back button asks too; a confirmed discard leaves and forgets the draft.
    const QPointer<NewPurchaseScreen> alive(page);
    page->backButton()->click();
    asked = question(page);
    ASSERT_NE(asked, nullptr);
    asked->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    QApplication::processEvents();
    EXPECT_NE(shell()->currentPage(), page);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(fx.db().getJson(draftKey).has_value());
    EXPECT_EQ(rowCount(fx.db(), "ph_purchases"), 0);

    // The next invoice starts empty, without offering anything back.
    page = pushed();
    QTest::qWait(50);
    EXPECT_FALSE(page->offeringDraft());
}

} // namespace
