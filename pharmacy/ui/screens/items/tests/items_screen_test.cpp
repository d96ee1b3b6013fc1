// The item list with its filters, an item's page and the counting page, over a signed-in
// session with a pinned clock, read as the pharmacist reads them.
#include "pharmacy/ui/screens/items/item_screen.h"
#include "pharmacy/ui/screens/items/items_data.h"
#include "pharmacy/ui/screens/items/items_screen.h"
#include "pharmacy/ui/screens/items/stock_count_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/text/gs1.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/util/clock.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using desk::Row;
using desk::Rows;
using desk::testing::SignedInDesk;
using namespace pharmacy;
using namespace pharmacy::testing;

namespace {

QStringList names(const Rows& rows)
{
    QStringList out;
    for (const Row& r : rows)
        out << desk::s(r.value("name"));
    return out;
}

class ItemsScreens : public pharmacy::testing::PageTest
{
protected:
    ItemsScreens()
        : PageTest(QSize(1280, 800))
    {
    }

    // An item as stored, its stock figure given as is.
    QString item(const QString& name, const Row& more = {})
    {
        Row v { { "name", name }, { "pack_units", 10 } };
        for (auto it = more.begin(); it != more.end(); ++it)
            v.insert(it.key(), it.value());
        return fx.db().insert("ph_items", v);
    }
    QString batch(const QString& itemId, qint64 units, const QVariant& expires, const QString& no = {})
    {
        return fx.db().insert("ph_batches", { { "item_id", itemId }, { "qty_units", units }, { "expires_on", expires }, { "batch_no", no } });
    }
    static QString day(int offset) { return desk::Clock::now().date().addDays(offset).toString("yyyy-MM-dd"); }
    template <class W>
    W* show(W* page)
    {
        page->setParent(&window);
        page->resize(window.size());
        page->show();
        return page;
    }
    QString toastText()
    {
        QWidget* strip = desk::currentToast(&window);
        return strip && strip->isVisible() ? strip->property("message").toString() : QString();
    }
};

TEST_F(ItemsScreens, SearchReadsArabicIndicDigitsAsLatinExceptOnTheShelf)
{
    item("Panadol 500", { { "barcode", "6221000123" }, { "shelf", "A3" } });
    item("Brufen", { { "generic_name", "ibuprofen 400" }, { "shelf", "B٤" } });
    item("Zyrtec", { { "shelf", "C7" } });
    const struct
    {
        QString typed;
        QStringList found;
    } cases[] = {
        { "٥٠٠", { "Panadol 500" } },           // a name written with Latin digits
        { "٦٢٢١٠٠٠١٢٣", { "Panadol 500" } },    // the whole barcode
        { "٦٢٢١", {} },                          // part of a barcode is no barcode
        { "٤٠٠", { "Brufen" } },                 // the generic name
        { "B٤", { "Brufen" } },                  // a shelf as written
        { "B4", {} },                            // ... and not in other digits
        { "C٧", {} },
        { "C7", { "Zyrtec" } },
        { "  a3 ", {} },                         // a shelf matches whole, as typed
        { "  A3 ", { "Panadol 500" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(listItems(*ph, c.typed, StockFilter::all)), c.found) << c.typed.toStdString();

    // The screen runs the same search as the pharmacist types.
    auto* screen = show(new ItemsScreen(ph));
    ASSERT_TRUE(eventually([&] { return screen->shown().size() == 3; }));
    screen->searchBox()->setFocus();
    typeText(screen->searchBox(), QStringLiteral("٦٢٢١٠٠٠١٢٣"));
    ASSERT_TRUE(eventually([&] { return screen->shown().size() == 1; }));
    EXPECT_EQ(desk::s(screen->shown()[0].value("name")), "Panadol 500");
}

TEST_F(ItemsScreens, LowIsAtOrUnderTheMinimumInPacksAndAgreesWithTheAlerts)
{
    const QString at = item("At minimum", { { "min_stock", 2 }, { "stock_units", 20 } });
    const QString above = item("One above", { { "min_stock", 2 }, { "stock_units", 21 } });
    item("Out", { { "min_stock", 2 }, { "stock_units", 0 } });
    item("No minimum", { { "stock_units", 3 } });
    EXPECT_EQ(names(listItems(*ph, {}, StockFilter::low)), QStringList { "At minimum" });
    EXPECT_EQ(names(listItems(*ph, {}, StockFilter::out)), (QStringList { "Out" }));
    // The alert counts the empty shelf too (low, though the list shows it under "نفد").
    EXPECT_EQ(ph->lowStockCount(), 2);

    const desk::Cell low = _stockPill(*fx.db().find("ph_items", at));
    EXPECT_EQ(low.kind, desk::Cell::Kind::Pill);
    EXPECT_EQ(low.color, desk::color::warning);
    EXPECT_EQ(_stockPill(*fx.db().find("ph_items", above)).color, desk::color::success);
    const desk::Cell out = _stockPill(Row { { "stock_units", 0 }, { "min_stock", 2 } });
    EXPECT_EQ(out.text, "نفد");
    EXPECT_EQ(out.color, desk::color::danger);

    // The chip shows the same list.
    auto* screen = show(new ItemsScreen(ph));
    ASSERT_TRUE(eventually([&] { return screen->shown().size() == 4; }));
    QTest::mouseClick(screen->chip(StockFilter::low), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return screen->shown().size() == 1; }));
    EXPECT_EQ(screen->filter(), StockFilter::low);
    EXPECT_EQ(screen->list()->rows()[0][2].color, desk::color::warning);
    QTest::mouseClick(screen->chip(StockFilter::expiring), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return screen->list()->showingEmpty(); }));
    EXPECT_FALSE(screen->chip(StockFilter::low)->isChecked());
    auto* empty = screen->findChild<desk::EmptyState*>("itemsEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), "لا نتائج");
}

TEST_F(ItemsScreens, EmptyBatchesCountNeitherForTheNextExpiryNorForTheExpiringFilter)
{
    const QString a = item("A");
    batch(a, 0, day(5));    // nothing left: ignored
    batch(a, 4, day(200));
    const QString b = item("B");
    batch(b, 0, day(10));
    const QString c = item("C");
    batch(c, 3, day(90));   // the last day of the window counts
    batch(c, 3, "");
    const QString d = item("D");
    batch(d, 3, day(91));

    const Rows all = listItems(*ph, {}, StockFilter::all);
    ASSERT_EQ(names(all), (QStringList { "A", "B", "C", "D" }));
    EXPECT_EQ(desk::s(all[0].value("next_expiry")), day(200));
    EXPECT_TRUE(all[1].value("next_expiry").isNull());
    EXPECT_EQ(desk::s(all[2].value("next_expiry")), day(90));
    EXPECT_EQ(names(listItems(*ph, {}, StockFilter::expiring)), QStringList { "C" });
}

TEST_F(ItemsScreens, ExpiryTextCountsWholeDaysFromNow)
{
    const struct
    {
        QVariant value;
        QString text;
        QColor color;
        bool bold;
    } cases[] = {
        { day(92), QDate(2026, 6, 10).toString("yyyy/MM/dd"), desk::color::ink, false },
        { day(91), "2026/06/09", desk::color::warning, true }, // 90 days and 15 hours: still near
        { day(0), "2026/03/10", desk::color::warning, true },
        { day(-1), "2026/03/09 (منتهي)", desk::color::danger, false },
        { day(2) + " 00:00:00", "2026/03/12", desk::color::warning, true },
        { QVariant(), "—", desk::color::faint, false },
        { "2026-03", "—", desk::color::faint, false }, // too short to be a day
        { "garbage!!!", "—", desk::color::faint, false },
    };
    for (const auto& c : cases) {
        const desk::Cell cell = _expiry(c.value);
        EXPECT_EQ(cell.text, c.text) << desk::s(c.value).toStdString();
        EXPECT_EQ(cell.color, c.color) << desk::s(c.value).toStdString();
        EXPECT_EQ(cell.bold, c.bold) << desk::s(c.value).toStdString();
    }
}

TEST_F(ItemsScreens, ListsTheFirst400ItemsAndTheLatest100Movements)
{
    for (int k = 0; k < 405; ++k)
        item(QStringLiteral("Item %1").arg(k, 3, 10, QLatin1Char('0')));
    const Rows listed = listItems(*ph, {}, StockFilter::all);
    ASSERT_EQ(listed.size(), 400);
    EXPECT_EQ(desk::s(listed.last().value("name")), "Item 399");

    const QString id = desk::s(listed.first().value("id"));
    const Row it = *fx.db().find("ph_items", id);
    for (int k = 0; k < 105; ++k) {
        desk::Clock::pin(desk::Clock::now().addSecs(60));
        ph->addStock(it, {}, {}, 1, 0);
    }
    const Rows moves = latestMovements(*ph, id);
    ASSERT_EQ(moves.size(), 100);
    EXPECT_GT(desk::s(moves.first().value("created_at")), desk::s(moves.last().value("created_at")));
}

TEST_F(ItemsScreens, ItemPageShowsStockBatchesAndMovements)
{
    const QString id = fx.db().insert("ph_items", { { "name", "Augmentin" }, { "strength", "1 g" }, { "generic_name", "amoxicillin" },
                                                    { "barcode", "622" }, { "pack_units", 14 }, { "strip_units", 7 },
                                                    { "sell_price", 5000 }, { "cost_price", 3500 } });
    const Row it = *fx.db().find("ph_items", id);
    ph->addStock(it, "B-1", day(40), 28, 3500);
    ph->addStock(it, "", day(-2), 7, 3500);
    auto* page = show(new ItemScreen(ph, id));
    ASSERT_TRUE(eventually([&] { return page->data().has_value(); }));
    EXPECT_EQ(page->data()->batches.size(), 2);
    EXPECT_EQ(page->data()->movements.size(), 2);
    EXPECT_EQ(page->findChild<desk::StatCard*>("stockCard")->value(), Pharmacy::stockLabel(it, 35));
    EXPECT_EQ(page->findChild<desk::StatCard*>("packCard")->value(), "14 حبة");
    EXPECT_EQ(page->findChildren<QPushButton*>("writeOff").size(), 2);
    EXPECT_EQ(page->findChild<QLabel*>("movementQty")->text(), QStringLiteral("\u2066+7\u2069 حبات"));

    // Deleted for good: the page says so.
    removeRows(fx.db(), "ph_items", "id = ?", { id });
    fx.db().touch();
    ASSERT_TRUE(eventually([&] { return page->findChild<desk::EmptyState*>("itemGone") != nullptr; }));
    EXPECT_EQ(page->findChild<desk::EmptyState*>("itemGone")->title(), "هذا الصنف لم يعد موجوداً");
}

TEST_F(ItemsScreens, WriteOffAsksThenWritesAndARefusalChangesNothing)
{
    const QString id = item("Ventolin", { { "pack_units", 1 } });
    ph->addStock(*fx.db().find("ph_items", id), "V1", day(-3), 5, 100);
    auto* page = show(new ItemScreen(ph, id));
    ASSERT_TRUE(eventually([&] { return page->findChild<QPushButton*>("writeOff") != nullptr; }));
    const auto stock = [&] { return desk::i(fx.db().find("ph_items", id)->value("stock_units")); };
    const auto answer = [&](const char* which) {
        QDialog* d = nullptr;
        EXPECT_TRUE(eventually([&] { return (d = window.findChild<QDialog*>("deskConfirm")) && d->isVisible(); }));
        if (d)
            QTest::mouseClick(d->findChild<QPushButton*>(which), Qt::LeftButton);
        QApplication::processEvents();
    };

    // Cancelled: nothing.
    QTest::mouseClick(page->findChild<QPushButton*>("writeOff"), Qt::LeftButton);
    EXPECT_EQ(window.findChild<QDialog*>("deskConfirm")->findChild<QLabel*>() != nullptr, true);
    answer("cancelButton");
    EXPECT_EQ(stock(), 5);

    // The right to keep stock was taken away meanwhile: refused, nothing written.
    const qint64 moves = rowCount(fx.db(), "ph_movements");
    fx.setRole("assistant", QStringList {});
    QTest::mouseClick(page->findChild<QPushButton*>("writeOff"), Qt::LeftButton);
    answer("confirmButton");
    EXPECT_EQ(stock(), 5);
    EXPECT_EQ(rowCount(fx.db(), "ph_movements"), moves);
    EXPECT_EQ(toastText(), "الإتلاف من صلاحيات الصيدلي المسؤول.");

    fx.setRole("owner");
    QTest::mouseClick(page->findChild<QPushButton*>("writeOff"), Qt::LeftButton);
    answer("confirmButton");
    EXPECT_EQ(stock(), 0);
    EXPECT_EQ(desk::s(firstOf(fx.db(), "ph_movements", {}, {}, "rowid DESC")->value("type")), "expired");
    ASSERT_TRUE(eventually([&] { return page->findChild<QLabel*>("batchListNone") != nullptr; }));
    EXPECT_EQ(page->findChild<QLabel*>("batchListNone")->text(), "لا يوجد مخزون.");
}

TEST_F(ItemsScreens, CountingScanTypeEnterAndNextScan)
{
    const QString a = item("Panadol", { { "strength", "500 mg" }, { "barcode", "111" } });
    ph->addStock(*fx.db().find("ph_items", a), "", day(300), 20, 0);
    const QString b = item("Zyrtec", { { "barcode", "222" } });
    ph->addStock(*fx.db().find("ph_items", b), "", day(300), 5, 0);
    auto* page = show(new StockCountScreen(ph));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(eventually([&] { return page->searchBox()->hasFocus(); }));
    EXPECT_TRUE(page->findChild<QLabel*>("countPrompt")->isVisible());

    // Unknown: an error toast, nothing chosen.
    typeText(page->searchBox(), "999");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    EXPECT_EQ(toastText(), "لا يوجد صنف بهذا الباركود أو الاسم.");
    EXPECT_FALSE(page->chosen());

    // Scan, type 2 packs and 3 units, Enter: +3 units recorded, the search waits for the next.
    page->searchBox()->clear();
    typeText(page->searchBox(), "111");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(page->chosen());
    EXPECT_EQ(page->findChild<QLabel*>("countName")->text(), "Panadol  500 mg");
    ASSERT_TRUE(eventually([&] { return page->packsField()->lineEdit()->hasFocus(); }));
    typeText(page->packsField()->lineEdit(), "2");
    typeText(page->unitsField()->lineEdit(), "3");
    QTest::keyClick(page->unitsField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(page->chosen());
    EXPECT_TRUE(page->searchBox()->text().isEmpty());
    EXPECT_TRUE(page->searchBox()->hasFocus());
    EXPECT_EQ(desk::i(fx.db().find("ph_items", a)->value("stock_units")), 23);

    // By name, both fields left empty: counted as 0.
    typeText(page->searchBox(), "zyr");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(page->chosen());
    QTest::keyClick(page->packsField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(desk::i(fx.db().find("ph_items", b)->value("stock_units")), 0);

    ASSERT_EQ(page->counted().size(), 2);
    EXPECT_EQ(page->counted()[0].text, "Zyrtec ");
    EXPECT_EQ(page->counted()[0].difference, -5);
    EXPECT_EQ(page->counted()[1].text, "Panadol 500 mg");
    EXPECT_EQ(page->counted()[1].difference, 3);
    QStringList shown;
    for (QLabel* l : page->findChildren<QLabel*>("countedDifference"))
        shown << l->text();
    EXPECT_EQ(shown, (QStringList { QStringLiteral("\u2066-5\u2069 حبات"), QStringLiteral("\u2066+3\u2069 حبات") }));
}

// ---- Focus, permissions, scans, items switched off, returns to the supplier ----

// It opened with the focus on "جرد المخزون": a scan or a typed name went nowhere.
TEST_F(ItemsScreens, TheItemsPageOpensWithTheSearchFocused)
{
    auto* page = show(new ItemsScreen(ph));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(eventually([&] { return page->searchBox()->hasFocus(); }));
    typeText(QApplication::focusWidget(), "Pan");
    EXPECT_EQ(page->search(), "Pan");
}

// An assistant opened the editor and saw the cost, refused only on saving.
TEST_F(ItemsScreens, WithoutTheItemsPermissionTheItemPageOffersNoEditingAndShowsNoCost)
{
    const QString id = item("Augmentin", { { "sell_price", 5000 }, { "cost_price", 3500 } });
    fx.setRole("assistant", QStringList { "stock", "reports" });
    auto* page = show(new ItemScreen(ph, id));
    ASSERT_TRUE(eventually([&] { return page->data().has_value(); }));
    EXPECT_EQ(page->findChild<QPushButton*>("editItem"), nullptr);
    EXPECT_EQ(page->findChild<QPushButton*>("switchItemOff"), nullptr);
    EXPECT_NE(page->findChild<QPushButton*>("addStock"), nullptr);
    for (auto* label : page->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("التكلفة") || label->text().contains("3,500")) << label->text().toStdString();
    auto* list = show(new ItemsScreen(ph));
    EXPECT_EQ(list->findChild<QPushButton*>("newItem"), nullptr);

    // With it, both are there.
    fx.setRole("assistant", QStringList { "items" });
    auto* editing = show(new ItemScreen(ph, id));
    ASSERT_TRUE(eventually([&] { return editing->data().has_value(); }));
    EXPECT_NE(editing->findChild<QPushButton*>("editItem"), nullptr);
    bool cost = false;
    for (auto* label : editing->findChildren<QLabel*>())
        cost = cost || label->text().contains("3,500");
    EXPECT_TRUE(cost);
}

// A pack's data matrix, as the search boxes keep it.
QString packCode(const QString& gtin, const QString& expiry, const QString& batch)
{
    return QStringLiteral("]d201") + gtin + QStringLiteral("17") + expiry + QStringLiteral("10") + batch + QChar(desk::kGroupSeparatorMark)
        + QStringLiteral("21SN1");
}

TEST_F(ItemsScreens, AScanFindsTheItemAndOpensItsPageAtTheScannedBatch)
{
    const QString id = item("Augmentin", { { "barcode", "6221000000010" } });
    item("Brufen", { { "barcode", "6221000000027" } });
    batch(id, 20, "2029-06-30", "LOT42");
    const QString scanned = batch(id, 10, "2030-01-31", "LOT43");
    EXPECT_EQ(names(listItems(*ph, packCode("06221000000010", "300100", "LOT43"), StockFilter::all)), QStringList { "Augmentin" });

    auto ph = this->ph;
    auto* shell = new desk::DeskShell(fx.desk(),
                                      { { .label = QStringLiteral("الأصناف والمخزون"),
                                          .page = [ph](desk::DeskShell&) { return new ItemsScreen(ph); } } },
                                      {}, &window);
    shell->resize(window.size());
    shell->show();
    auto* list = qobject_cast<ItemsScreen*>(shell->currentPage());
    ASSERT_NE(list, nullptr);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(eventually([&] { return list->searchBox()->hasFocus(); }));
    typeText(list->searchBox(), "]d20106221000000010173001001" "0LOT43");
    QTest::sendKeyEvent(QTest::Click, list->searchBox(), Qt::Key_BracketRight, QString(), Qt::ControlModifier);
    typeText(list->searchBox(), "21SN1");
    QTest::keyClick(list->searchBox(), Qt::Key_Return);
    auto* page = qobject_cast<ItemScreen*>(shell->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(eventually([&] { return page->data().has_value(); }));
    EXPECT_EQ(desk::s(page->data()->item->value("id")), id);
    QWidget* marked = page->findChild<QWidget*>("scannedBatch");
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(page->data()->batches.size(), 2);
    EXPECT_EQ(scanned, desk::s(page->data()->batches[1].value("id")));
    // Ready for the next scan.
    EXPECT_TRUE(list->searchBox()->text().isEmpty());
}

TEST_F(ItemsScreens, CountingAScannedPackShowsItsBatchAndExpiry)
{
    const QString id = item("Augmentin", { { "barcode", "6221000000010" }, { "pack_units", 1 } });
    ph->addStock(*fx.db().find("ph_items", id), "LOT42", "2026-03-01", 6, 0); // expired last week
    auto* page = show(new StockCountScreen(ph));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(eventually([&] { return page->searchBox()->hasFocus(); }));
    typeText(page->searchBox(), "]d2010622100000001017260301" "10LOT42");
    QTest::sendKeyEvent(QTest::Click, page->searchBox(), Qt::Key_BracketRight, QString(), Qt::ControlModifier);
    typeText(page->searchBox(), "21SN7");
    QTest::keyClick(page->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(page->chosen().has_value());
    EXPECT_EQ(desk::s(page->chosen()->value("id")), id);
    auto* pack = page->findChild<QLabel*>("countScannedPack");
    ASSERT_NE(pack, nullptr);
    EXPECT_TRUE(pack->isVisible());
    EXPECT_EQ(pack->text(), "العبوة: طبخة LOT42 · تنتهي 2026/03/01 (منتهي)");
    EXPECT_EQ(pack->palette().color(QPalette::WindowText), desk::color::danger);

    // A count typed and not recorded: leaving asks first (the page is not in a shell here,
    // so the question is all that happens).
    typeText(page->packsField()->lineEdit(), "4");
    EXPECT_TRUE(page->hasUnsavedInput());
    page->goBack();
    EXPECT_TRUE(page->asking());
    QTest::keyClick(page->packsField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(desk::i(fx.db().find("ph_items", id)->value("stock_units")), 4);
    EXPECT_FALSE(page->hasUnsavedInput());
}

TEST_F(ItemsScreens, AnItemSwitchedOffLeavesTheListAndComesBackFromItsPage)
{
    const QString id = item("Panadol");
    item("Brufen");
    ph->addStock(*fx.db().find("ph_items", id), "", day(300), 20, 0);
    auto* list = show(new ItemsScreen(ph));
    ASSERT_TRUE(eventually([&] { return list->shown().size() == 2; }));
    auto* page = show(new ItemScreen(ph, id));
    ASSERT_TRUE(eventually([&] { return page->data().has_value(); }));
    EXPECT_FALSE(page->findChild<QPushButton*>("switchItemOn")->isVisibleTo(page));

    // It holds stock: asked first.
    QTest::mouseClick(page->findChild<QPushButton*>("switchItemOff"), Qt::LeftButton);
    QDialog* asked = nullptr;
    ASSERT_TRUE(eventually([&] { return (asked = page->findChild<QDialog*>("deskConfirm")) && asked->isVisible(); }));
    EXPECT_EQ(asked->windowTitle(), "إيقاف صنف فيه مخزون؟");
    QTest::mouseClick(asked->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    EXPECT_EQ(desk::i(fx.db().find("ph_items", id)->value("is_active")), 0);
    EXPECT_EQ(toastText(), "أُوقف الصنف: لا يظهر في البحث والقوائم، وتبقى حركاته.");
    ASSERT_TRUE(eventually([&] { return page->findChild<QLabel*>("itemSwitchedOff") != nullptr; }));
    EXPECT_TRUE(page->findChild<QPushButton*>("switchItemOn")->isVisibleTo(page));
    EXPECT_FALSE(page->findChild<QPushButton*>("switchItemOff")->isVisibleTo(page));

    ASSERT_TRUE(eventually([&] { return list->shown().size() == 1; }));
    EXPECT_EQ(names(list->shown()), QStringList { "Brufen" });
    list->setFilter(StockFilter::inactive);
    ASSERT_TRUE(eventually([&] { return names(list->shown()) == QStringList { "Panadol" }; }));
    EXPECT_EQ(list->chip(StockFilter::inactive)->text(), "موقوفة");

    // Back on: no question.
    QTest::mouseClick(page->findChild<QPushButton*>("switchItemOn"), Qt::LeftButton);
    EXPECT_EQ(desk::i(fx.db().find("ph_items", id)->value("is_active")), 1);
    ASSERT_TRUE(eventually([&] { return list->shown().isEmpty(); }));
}

TEST_F(ItemsScreens, ABatchGoesBackToItsSupplierFromTheItemPage)
{
    const QString supplier = fx.db().insert("ph_suppliers", { { "name", "مستودع الرازي" }, { "balance", 0 } });
    fx.db().insert("ph_suppliers", { { "name", "مستودع آخر" }, { "balance", 0 } });
    const QString id = item("Panadol", { { "pack_units", 10 } });
    ph->receive({ { .item = *fx.db().find("ph_items", id), .packs = 5, .cost = 1000, .batch = "P-1", .expiry = day(200) } }, "F-1",
                supplier, 0, 0);
    auto* page = show(new ItemScreen(ph, id));
    ASSERT_TRUE(eventually([&] { return page->findChild<QPushButton*>("returnToSupplier") != nullptr; }));
    QTest::mouseClick(page->findChild<QPushButton*>("returnToSupplier"), Qt::LeftButton);
    desk::FormDialog* d = nullptr;
    ASSERT_TRUE(eventually([&] { return (d = window.findChild<desk::FormDialog*>()) && d->isVisible(); }));
    EXPECT_EQ(desk::s(d->findChild<desk::Dropdown*>("returnSupplier")->value()), supplier);
    typeText(d->findChild<desk::Field*>("returnUnits")->lineEdit(), "15");
    d->findChild<desk::Dropdown*>("returnReason")->setValue("wrong");
    d->save();
    ASSERT_TRUE(eventually([&] { return page->data() && desk::i(page->data()->item->value("stock_units")) == 35; }));
    EXPECT_DOUBLE_EQ(desk::n(fx.db().find("ph_suppliers", supplier)->value("balance")), 5000 - 1500);
    EXPECT_EQ(movementLabel(desk::s(page->data()->movements.first().value("type"))), "مرتجع للمورد");

    // Without the purchases permission the batch offers no return.
    fx.setRole("assistant", QStringList { "stock" });
    auto* other = show(new ItemScreen(ph, id));
    ASSERT_TRUE(eventually([&] { return other->data().has_value(); }));
    EXPECT_EQ(other->findChild<QPushButton*>("returnToSupplier"), nullptr);
}

} // namespace
