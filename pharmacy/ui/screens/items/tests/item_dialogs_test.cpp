// The item editor, its catalogue picker, and the add-stock and count dialogs, driven as a
// pharmacist would: typing into the fields, picking a drug, saving, reading the messages.
#include "pharmacy/ui/screens/items/item_dialogs.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/clock.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/screens/items/cell_button.h"
#include "pharmacy/ui/screens/items/drug_picker.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

using desk::Row;
using desk::testing::SignedInDesk;
using desk::testing::wait;
using pharmacy::Pharmacy;
using namespace pharmacy::testing;

namespace {

class ItemDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime));
        page.resize(1000, 700);
        page.show();
        ph = std::make_shared<Pharmacy>(fx.desk());
    }
    void TearDown() override
    {
        ph.reset();
        desk::Clock::unpin();
    }

    desk::FormDialog* dialog()
    {
        QApplication::processEvents();
        return page.findChild<desk::FormDialog*>();
    }
    desk::Field* field(const char* name) { return dialog()->findChild<desk::Field*>(QString::fromLatin1(name)); }
    void type(const char* name, const QString& text)
    {
        desk::Field* f = field(name);
        ASSERT_NE(f, nullptr) << name;
        f->lineEdit()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(f->lineEdit(), Qt::Key_Delete);
        else
            typeText(f->lineEdit(), text);
    }
    QString toastText()
    {
        QWidget* strip = desk::currentToast(&page);
        return strip && strip->isVisible() ? strip->property("message").toString() : QString();
    }

    Row addItem(const Row& values)
    {
        Row v { { "name", "Item" }, { "pack_units", 10 }, { "sell_price", 1000 }, { "cost_price", 600 } };
        for (auto it = values.begin(); it != values.end(); ++it)
            v.insert(it.key(), it.value());
        return *fx.db().find("ph_items", ph->_saveItem(v));
    }
    void addDrug(const Row& d)
    {
        const QString names = desk::s(d.value("name")) + ' ' + desk::s(d.value("generic_name"));
        Row row = d;
        row.insert("search", desk::DrugSearch::normalize(names + ' ' + desk::s(d.value("barcode"))));
        row.insert("skey", desk::DrugSearch::skeleton(names));
        placeRow(fx.db(), "drugs", row);
    }

    SignedInDesk fx;
    QWidget page;
    std::shared_ptr<Pharmacy> ph;
};

// ---- The item editor ----

TEST_F(ItemDialogs, EditorRefusesAnEmptyNameAndABarcodeOfAnotherItem)
{
    addItem({ { "name", "Brufen 400" }, { "barcode", "6221" } });
    const Row own = addItem({ { "name", "Panadol" }, { "barcode", "5000" }, { "strip_units", 10 }, { "min_stock", 2 } });

    auto task = pharmacy::editItem(&page, ph, own);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "تعديل الصنف");
    EXPECT_EQ(field("itemPackUnits")->text(), "10");
    EXPECT_EQ(field("itemStripUnits")->text(), "10");
    EXPECT_EQ(field("itemSellPrice")->text(), "1000");
    EXPECT_EQ(dialog()->findChild<pharmacy::DrugPicker*>(), nullptr); // editing: no picker

    type("itemName", "   ");
    dialog()->save();
    EXPECT_EQ(dialog()->error(), "اكتب اسم الصنف.");

    // Another item's barcode, typed in Arabic-Indic digits, is compared in Latin digits.
    type("itemName", "Panadol Extra");
    type("itemBarcode", "٦٢٢١");
    dialog()->save();
    EXPECT_EQ(dialog()->error(), "هذا الباركود مستخدم للصنف Brufen 400.");

    // Its own barcode is no duplicate; an Arabic-Indic barcode is stored in Latin digits.
    type("itemBarcode", "٥٠٠٠");
    dialog()->save();
    const std::optional<QString> saved = wait(std::move(task));
    ASSERT_EQ(saved, desk::s(own.value("id")));
    const Row row = *fx.db().find("ph_items", *saved);
    EXPECT_EQ(desk::s(row.value("name")), "Panadol Extra");
    EXPECT_EQ(desk::s(row.value("barcode")), "5000");
    EXPECT_EQ(desk::i(row.value("strip_units")), 10);
    EXPECT_EQ(desk::i(row.value("min_stock")), 2);
}

TEST_F(ItemDialogs, ABarcodeOfADeletedItemIsFree)
{
    const Row gone = addItem({ { "name", "Old" }, { "barcode", "777" } });
    fx.db().update("ph_items", desk::s(gone.value("id")), { { "deleted_at", desk::nowUtc() } });
    auto task = pharmacy::editItem(&page, ph, std::nullopt, "777");
    type("itemName", "New");
    dialog()->save();
    ASSERT_TRUE(wait(std::move(task)).has_value());
}

TEST_F(ItemDialogs, NewItemFromThePickerKeepsTheScannedBarcodeOfADrugWithoutOne)
{
    addDrug({ { "id", "d-1" }, { "name", "Augmentin" }, { "generic_name", "Amoxicillin" }, { "strength", "1 g" },
              { "manufacturer", "GSK" }, { "form_label", "أقراص" }, { "barcode", "" }, { "pack_units", 14 },
              { "strip_units", 7 }, { "price", 28450.4 }, { "rx_only", 1 } });
    addDrug({ { "id", "d-2" }, { "name", "Augmentin Duo" }, { "barcode", "6299" }, { "pack_units", 0 }, { "price", 0 } });

    auto task = pharmacy::editItem(&page, ph, std::nullopt, "6290001");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "صنف جديد");
    EXPECT_EQ(field("itemBarcode")->text(), "6290001");
    EXPECT_EQ(field("itemPackUnits")->text(), "1");
    auto* picker = dialog()->findChild<pharmacy::DrugPicker*>("_DrugPicker");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(eventually([&] { return dialog()->focusWidget() == static_cast<QWidget*>(picker->searchField()); }));

    typeText(picker->searchField(), "اوغمن"); // heard in Arabic, found by its key
    ASSERT_TRUE(eventually([&] { return picker->results().size() == 2; }));
    const auto rows = picker->findChildren<pharmacy::CellButton*>("drugPickerRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->options().start.text, "Augmentin");
    EXPECT_EQ(rows[0]->options().start.strong, "1 g");
    EXPECT_EQ(rows[0]->options().end.text, "أقراص · GSK");

    QTest::keyClick(picker->searchField(), Qt::Key_Return); // the first, selected
    EXPECT_TRUE(picker->results().isEmpty());
    EXPECT_EQ(field("itemName")->text(), "Augmentin");
    EXPECT_EQ(field("itemGeneric")->text(), "Amoxicillin");
    EXPECT_EQ(field("itemStrength")->text(), "1 g");
    EXPECT_EQ(field("itemMaker")->text(), "GSK");
    EXPECT_EQ(field("itemBarcode")->text(), "6290001"); // the drug has none: the scan stays
    EXPECT_EQ(field("itemPackUnits")->text(), "14");
    EXPECT_EQ(field("itemStripUnits")->text(), "7");
    EXPECT_EQ(field("itemSellPrice")->text(), "28450");
    EXPECT_TRUE(dialog()->findChild<QCheckBox*>("itemRxOnly")->isChecked());

    // A drug without pack size or price leaves those fields as they are.
    picker->searchField()->clear();
    QTest::keyClicks(picker->searchField(), "augmentin duo");
    ASSERT_TRUE(eventually([&] { return picker->results().size() == 1; }));
    pharmacy::CellButton* duo = nullptr;
    ASSERT_TRUE(eventually([&] {
        duo = picker->findChild<pharmacy::CellButton*>("drugPickerRow");
        return duo && duo->isVisible() && duo->options().start.text == "Augmentin Duo";
    }));
    QTest::mouseClick(duo, Qt::LeftButton);
    EXPECT_EQ(field("itemBarcode")->text(), "6299");
    EXPECT_EQ(field("itemPackUnits")->text(), "14");
    EXPECT_EQ(field("itemSellPrice")->text(), "28450");
    EXPECT_FALSE(dialog()->findChild<QCheckBox*>("itemRxOnly")->isChecked());

    dialog()->save();
    const auto id = wait(std::move(task));
    ASSERT_TRUE(id.has_value());
    const Row row = *fx.db().find("ph_items", *id);
    EXPECT_EQ(desk::s(row.value("drug_id")), "d-2");
    EXPECT_EQ(desk::s(row.value("name")), "Augmentin Duo");
    EXPECT_EQ(desk::i(row.value("pack_units")), 14);
    EXPECT_EQ(desk::i(row.value("strip_units")), 7);
    EXPECT_EQ(desk::n(row.value("sell_price")), 28450);
    EXPECT_EQ(desk::i(row.value("rx_only")), 0);
    EXPECT_EQ(desk::i(row.value("min_stock")), 0);
    EXPECT_EQ(desk::i(row.value("is_active")), 1);
}

// An assistant used to see the editor, costs included, and was refused only on saving.
TEST_F(ItemDialogs, TheEditorIsNotOfferedWithoutTheItemsPermission)
{
    const Row item = addItem({ { "name", "Panadol" }, { "cost_price", 6500 } });
    fx.setRole("assistant", QStringList { "discount", "stock" });
    for (const std::optional<Row>& edited : { std::optional<Row>(), std::optional<Row>(item) }) {
        auto task = pharmacy::editItem(&page, ph, edited, QString());
        ASSERT_EQ(page.findChild<desk::FormDialog*>(), nullptr);
        EXPECT_EQ(toastText(), "إضافة الأصناف وتعديلها من صلاحيات الصيدلي المسؤول.");
        EXPECT_FALSE(wait(std::move(task)).has_value());
    }
    // Adding stock is theirs, at the item's own cost, which the dialog does not show.
    auto task = pharmacy::addStockDialog(&page, ph, item);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(field("stockCost"), nullptr);
    for (auto* label : dialog()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("6500") || label->text().contains("6,500")) << label->text().toStdString();
    type("stockPacks", "2");
    dialog()->save();
    EXPECT_TRUE(wait(std::move(task)));
    const desk::Rows batches = rowsOf(fx.db(), "ph_batches");
    ASSERT_EQ(batches.size(), 1);
    EXPECT_DOUBLE_EQ(desk::n(batches[0].value("unit_cost")), 650);
}

TEST_F(ItemDialogs, EditorShowsARefusalOfTheSaveAndClosesUnsavedWithItsPage)
{
    auto* host = new QWidget(&page);
    host->show();
    auto task = pharmacy::editItem(host, ph, std::nullopt, QString());
    auto* dlg = host->findChild<desk::FormDialog*>();
    ASSERT_NE(dlg, nullptr);
    type("itemName", "Vitamin C");
    // The permission taken away while the editor is open (a sync brought the change).
    fx.setRole("assistant", QStringList { "discount" });
    dlg->save();
    EXPECT_EQ(dlg->error(), "إضافة الأصناف وتعديلها من صلاحيات الصيدلي المسؤول.");
    EXPECT_EQ(rowCount(fx.db(), "ph_items"), 0);
    // The page goes: the dialog closes and answers none.
    desk::closeDialogs(host);
    delete host;
    EXPECT_FALSE(wait(std::move(task)).has_value());
}

// Esc threw a half-typed item away without a word.
TEST_F(ItemDialogs, EscOnTheEditorWithSomethingTypedAsksBeforeClosing)
{
    addDrug({ { "id", "d-1" }, { "name", "Augmentin" }, { "pack_units", 14 } });
    auto task = pharmacy::editItem(&page, ph, std::nullopt, QString());
    const QPointer<desk::FormDialog> d = dialog();
    ASSERT_NE(d, nullptr);
    // Esc on the catalogue's suggestions closes them only.
    auto* picker = d->findChild<pharmacy::DrugPicker*>("_DrugPicker");
    typeText(picker->searchField(), "augm");
    ASSERT_TRUE(eventually([&] { return picker->results().size() == 1; }));
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(picker->results().isEmpty());
    ASSERT_TRUE(d && d->isVisible());
    EXPECT_EQ(d->findChild<QDialog*>("deskConfirm"), nullptr);

    type("itemName", "Vitamin C");
    type("itemShelf", "A3");
    QTest::keyClick(field("itemShelf")->lineEdit(), Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_TRUE(d && d->isVisible()) << "closed without asking";
    QDialog* asked = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (auto* q : d->findChildren<QDialog*>("deskConfirm"))
            if (q->isVisible())
                asked = q;
        return asked != nullptr;
    }));
    EXPECT_EQ(asked->windowTitle(), "تجاهل التغييرات؟");
    QTest::mouseClick(asked->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(field("itemName")->text(), "Vitamin C");

    // Confirmed: closed unsaved.
    d->cancelButton()->click();
    asked = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (auto* q : d->findChildren<QDialog*>("deskConfirm"))
            if (q->isVisible())
                asked = q;
        return asked != nullptr;
    }));
    QTest::mouseClick(asked->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    EXPECT_FALSE(wait(std::move(task)).has_value());
    EXPECT_EQ(rowCount(fx.db(), "ph_items"), 0);
}

// ---- Adding stock ----

TEST(ExpiryText, ReadsMonthsDaysAndRefusesTheRest)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "", QString() }, { "  ", QString() }, { "2027-06", "2027-06-28" }, { "2027/06", "2027-06-28" },
        { " ٢٠٢٧/٠٦ ", "2027-06-28" }, { "2027-06-15", "2027-06-15" }, { "2027/06/15", "2027-06-15" },
        // The day a time after it means, no longer the time as typed in a day's column.
        { "2027-06-15 10:30", "2027-06-15" }, { "2027/6", std::nullopt }, { "2027-13", std::nullopt },
        { "06/2027", "2027-06-28" }, { "15/06/2027", "2027-06-15" },
        { "2027-02-30", std::nullopt }, { "27-06", std::nullopt }, { "June 2027", std::nullopt },
        { "2027-06-1", std::nullopt },
    };
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(pharmacy::expiryFromText(typed), want) << typed.toStdString();
}

TEST_F(ItemDialogs, AddStockChecksQuantityAndExpiryThenAddsTheBatch)
{
    const Row item = addItem({ { "name", "Panadol" }, { "cost_price", 6500 } });
    auto task = pharmacy::addStockDialog(&page, ph, item);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "إضافة مخزون — Panadol");
    EXPECT_EQ(dialog()->saveButton()->label(), "حفظ");
    EXPECT_EQ(field("stockSellPrice"), nullptr);
    EXPECT_EQ(field("stockCost")->text(), "6500");
    ASSERT_TRUE(eventually([&] { return dialog()->focusWidget() == field("stockPacks")->lineEdit(); }));

    dialog()->save();
    EXPECT_EQ(dialog()->error(), "اكتب الكمية.");

    type("stockPacks", "3");
    type("stockUnits", "4");
    type("stockExpiry", "2027/6");
    dialog()->save();
    EXPECT_EQ(dialog()->error(), "اكتب تاريخ الانتهاء هكذا: 2027-06");
    EXPECT_EQ(rowCount(fx.db(), "ph_batches"), 0);

    type("stockExpiry", "2027/06");
    type("stockBatch", " B-77 ");
    dialog()->save();
    EXPECT_TRUE(wait(std::move(task)));
    const desk::Rows batches = rowsOf(fx.db(), "ph_batches");
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(desk::s(batches[0].value("expires_on")), "2027-06-28");
    EXPECT_EQ(desk::s(batches[0].value("batch_no")), "B-77");
    EXPECT_EQ(desk::i(batches[0].value("qty_units")), 34);
    EXPECT_DOUBLE_EQ(desk::n(batches[0].value("unit_cost")), 650);
}

TEST_F(ItemDialogs, AddStockFromTheCatalogueNeedsAPriceAndMaySaveOnlyThePrices)
{
    const Row item = addItem({ { "name", "Zyrtec" }, { "sell_price", 5499.6 }, { "cost_price", 0 } });
    auto task = pharmacy::addStockDialog(&page, ph, item, true);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "أُضيف Zyrtec إلى أصنافك");
    EXPECT_EQ(dialog()->saveButton()->label(), "حفظ وإضافة للسلة");
    EXPECT_EQ(field("stockSellPrice")->text(), "5500");
    ASSERT_TRUE(eventually([&] { return dialog()->focusWidget() == field("stockSellPrice")->lineEdit(); }));

    type("stockSellPrice", "");
    dialog()->save();
    EXPECT_EQ(dialog()->error(), "اكتب سعر بيع العلبة.");

    // No quantity: the prices are kept and the dialog closes without a batch.
    type("stockSellPrice", "6000");
    type("stockCost", "4200");
    dialog()->save();
    EXPECT_TRUE(wait(std::move(task)));
    const Row row = *fx.db().find("ph_items", desk::s(item.value("id")));
    EXPECT_EQ(desk::n(row.value("sell_price")), 6000);
    EXPECT_EQ(desk::n(row.value("cost_price")), 4200);
    EXPECT_EQ(rowCount(fx.db(), "ph_batches"), 0);
}

TEST_F(ItemDialogs, AddStockShowsARefusalOfTheLedger)
{
    fx.setRole("assistant", QStringList { "items" });
    const Row item = addItem({ { "name", "Panadol" } });
    auto task = pharmacy::addStockDialog(&page, ph, item);
    type("stockPacks", "2");
    dialog()->save();
    EXPECT_EQ(dialog()->error(), "إدخال المخزون من صلاحيات الصيدلي المسؤول.");
    dialog()->reject();
    EXPECT_FALSE(wait(std::move(task)));
}

// ---- Counting ----

TEST_F(ItemDialogs, CountRecordsPacksAndUnitsAndTellsTheDifference)
{
    const Row item = addItem({ { "name", "Brufen" }, { "pack_units", 10 } });
    ph->addStock(item, "B-1", "2027-06-28", 20, 6000);
    // Opened from a row read before the stock arrived: the dialog reads the stock now.
    auto task = pharmacy::countDialog(&page, ph, item);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "جرد Brufen");
    EXPECT_EQ(dialog()->saveButton()->label(), "تسجيل الجرد");
    QTextDocument shown;
    shown.setHtml(dialog()->findChild<QLabel*>("dialogExplanation")->text());
    EXPECT_EQ(shown.toPlainText(), "في البرنامج: علبتان. اكتب ما تراه على الرف.");
    ASSERT_TRUE(eventually([&] { return dialog()->focusWidget() == field("countPacks")->lineEdit(); }));

    dialog()->save();
    EXPECT_EQ(dialog()->error(), "اكتب الكمية الموجودة.");

    type("countPacks", "2");
    type("countUnits", "3");
    dialog()->save();
    EXPECT_TRUE(wait(std::move(task)));
    EXPECT_EQ(desk::i(fx.db().find("ph_items", desk::s(item.value("id")))->value("stock_units")), 23);
    EXPECT_EQ(toastText(), QStringLiteral("سُجّل فرق \u2066+3\u2069 حبات."));

    auto again = pharmacy::countDialog(&page, ph, item);
    type("countUnits", "23");
    dialog()->save();
    EXPECT_TRUE(wait(std::move(again)));
    EXPECT_EQ(toastText(), "المخزون مطابق.");

    auto less = pharmacy::countDialog(&page, ph, item);
    type("countPacks", "1");
    dialog()->save();
    EXPECT_TRUE(wait(std::move(less)));
    EXPECT_EQ(toastText(), QStringLiteral("سُجّل فرق \u2066-13\u2069 حبة."));
}

} // namespace
