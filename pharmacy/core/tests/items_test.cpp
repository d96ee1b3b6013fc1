#include "pharmacy_fixture.h"

namespace pharmacy::test {
namespace {

using Items = PharmacyFixture;

QStringList names(const Rows& rows)
{
    QStringList out;
    for (const Row& r : rows)
        out << desk::s(r.value(QStringLiteral("name")));
    return out;
}

// ---- Saving items ----

TEST_F(Items, NewItemGetsDefaultsAndSearchKey)
{
    const QString id = ph->saveItem({ { QStringLiteral("name"), QStringLiteral("Panadol") },
                                      { QStringLiteral("generic_name"), QStringLiteral("Paracetamol") } });
    const Row row = item(id);
    EXPECT_EQ(desk::i(row["rx_only"]), 0);
    EXPECT_EQ(desk::i(row["is_listed"]), 0);
    EXPECT_EQ(desk::i(row["is_active"]), 1);
    EXPECT_EQ(desk::i(row["stock_units"]), 0);
    EXPECT_EQ(desk::s(row["search_key"]),
              desk::DrugSearch::skeleton(QStringLiteral("Panadol")) + QLatin1Char(' ')
                  + desk::DrugSearch::skeleton(QStringLiteral("Paracetamol")));
    EXPECT_EQ(desk::i(row["_dirty"]), 1);

    const QString rx = ph->saveItem({ { QStringLiteral("name"), QStringLiteral("Augmentin") },
                                      { QStringLiteral("rx_only"), 1 },
                                      { QStringLiteral("is_listed"), QVariant() } });
    EXPECT_EQ(desk::i(item(rx)["rx_only"]), 1);
    EXPECT_EQ(desk::i(item(rx)["is_listed"]), 0);
}

TEST_F(Items, UpdateRecomputesKeyFromTheNamesItCarries)
{
    const QString id = ph->saveItem({ { QStringLiteral("name"), QStringLiteral("Panadol") },
                                      { QStringLiteral("generic_name"), QStringLiteral("Paracetamol") } });
    EXPECT_EQ(ph->saveItem({ { QStringLiteral("name"), QStringLiteral("Adol") } }, id), id);
    EXPECT_EQ(desk::s(item(id)["search_key"]), desk::DrugSearch::skeleton(QStringLiteral("Adol")));

    ph->saveItem({ { QStringLiteral("shelf"), QStringLiteral("B2") } }, id);
    EXPECT_EQ(desk::s(item(id)["search_key"]), desk::DrugSearch::skeleton(QStringLiteral("Adol")));
    EXPECT_EQ(desk::s(item(id)["shelf"]), QStringLiteral("B2"));
}

TEST_F(Items, UpdateWithAStaleRowKeepsTheLedgerStock)
{
    const Row it = addItem();
    const QString id = desk::s(it["id"]);
    addBatch(id, dayOffset(100), 25);
    Row edited = it; // loaded before the stock arrived: stock_units 0
    edited.insert(QStringLiteral("sell_price"), 1500);
    ph->saveItem(edited, id);
    EXPECT_EQ(stockOf(id), 25);
    EXPECT_EQ(desk::n(item(id)["sell_price"]), 1500);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(Items, SavingARowWithItsIdButNoIdArgumentNeverReplacesTheStoredItem)
{
    const Row it = addItem();
    const QString id = desk::s(it["id"]);
    addBatch(id, dayOffset(100), 25);
    ph->saveItem({ { QStringLiteral("is_active"), 0 } }, id);
    const Row stored = item(id);

    // A screen hands the whole row back on the "new item" path.
    Row copy = item(id);
    copy.insert(QStringLiteral("name"), QStringLiteral("Copy"));
    const QString made = ph->saveItem(copy);

    EXPECT_NE(made, id);
    EXPECT_EQ(item(id), stored);
    EXPECT_EQ(stockOf(id), 25);
    EXPECT_EQ(desk::i(item(id)["is_active"]), 0);
    // The new item starts with no stock of its own: the ledger has none for it.
    EXPECT_EQ(desk::s(item(made)["name"]), QStringLiteral("Copy"));
    EXPECT_EQ(stockOf(made), 0);
    EXPECT_EQ(desk::i(item(made)["is_active"]), 1);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_EQ(rows(QStringLiteral("ph_items")), 2);
}

TEST_F(Items, ItemFromDrugCopiesTheCatalogAndNeverDuplicates)
{
    const Row drug = addDrug({ { QStringLiteral("name"), QStringLiteral("Panadol") },
                               { QStringLiteral("generic_name"), QStringLiteral("Paracetamol") },
                               { QStringLiteral("strength"), QStringLiteral("500 mg") },
                               { QStringLiteral("form"), QStringLiteral("tab") },
                               { QStringLiteral("manufacturer"), QStringLiteral("GSK") },
                               { QStringLiteral("barcode"), QStringLiteral("6221") },
                               { QStringLiteral("pack_units"), 0 },
                               { QStringLiteral("strip_units"), 0 },
                               { QStringLiteral("price"), 2500 },
                               { QStringLiteral("rx_only"), 1 } });
    signInWith({ QStringLiteral("purchases") });
    const Row made = ph->itemFromDrug(drug);
    EXPECT_EQ(desk::s(made["drug_id"]), desk::s(drug["id"]));
    EXPECT_EQ(desk::s(made["name"]), QStringLiteral("Panadol"));
    EXPECT_EQ(desk::s(made["strength"]), QStringLiteral("500 mg"));
    EXPECT_EQ(desk::s(made["barcode"]), QStringLiteral("6221"));
    EXPECT_EQ(desk::i(made["pack_units"]), 1);
    EXPECT_TRUE(made["strip_units"].isNull());
    EXPECT_EQ(desk::n(made["sell_price"]), 2500);
    EXPECT_EQ(desk::n(made["cost_price"]), 0);
    EXPECT_EQ(desk::i(made["rx_only"]), 1);
    EXPECT_EQ(desk::i(made["is_active"]), 1);
    EXPECT_FALSE(desk::s(made["search_key"]).isEmpty());

    const Row again = ph->itemFromDrug(drug);
    EXPECT_EQ(desk::s(again["id"]), desk::s(made["id"]));
    EXPECT_EQ(rows(QStringLiteral("ph_items")), 1);
}

// ---- Permission refusals ----

TEST_F(Items, RefusalsWriteNothing)
{
    const Row drug = addDrug({ { QStringLiteral("name"), QStringLiteral("Brufen") } });
    signInWith({ QStringLiteral("discount"), QStringLiteral("credit"), QStringLiteral("returns"),
                 QStringLiteral("till") });
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("إضافة الأصناف وتعديلها من صلاحيات الصيدلي المسؤول."),
                        [&] { ph->saveItem({ { QStringLiteral("name"), QStringLiteral("X") } }); }));
    EXPECT_TRUE(refused(QStringLiteral("إضافة الأصناف من صلاحيات الصيدلي المسؤول."),
                        [&] { ph->itemFromDrug(drug); }));
    EXPECT_EQ(snapshot(), before);

    // A plain assistant without a list holds the default four permissions only.
    signIn(QStringLiteral("assistant"));
    EXPECT_TRUE(refused(QStringLiteral("إضافة الأصناف وتعديلها من صلاحيات الصيدلي المسؤول."),
                        [&] { ph->saveItem({ { QStringLiteral("name"), QStringLiteral("X") } }); }));
    // A manager with a short list still holds everything.
    signIn(QStringLiteral("manager"), QStringList { QStringLiteral("till") });
    EXPECT_NO_THROW(ph->saveItem({ { QStringLiteral("name"), QStringLiteral("X") } }));
}

// ---- Searching items ----

TEST_F(Items, SearchRanksBarcodeThenNamePrefixThenContainsThenIngredient)
{
    const Row omega = addItem({ { QStringLiteral("name"), QStringLiteral("Omega") },
                                { QStringLiteral("barcode"), QStringLiteral("500") } });
    addItem({ { QStringLiteral("name"), QStringLiteral("Zinc 500") } });
    addItem({ { QStringLiteral("name"), QStringLiteral("500 Plus") } });
    EXPECT_EQ(names(ph->searchItems(QStringLiteral("500"), 12)),
              (QStringList { QStringLiteral("Omega"), QStringLiteral("500 Plus"), QStringLiteral("Zinc 500") }));
    // Arabic-Indic digits typed by the cashier are the same code.
    EXPECT_EQ(names(ph->searchItems(QStringLiteral(" ٥٠٠ "), 1)), QStringList { QStringLiteral("Omega") });

    const Row outPrefix = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") } });
    const Row inPrefix = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol Extra") } });
    addBatch(desk::s(inPrefix["id"]), dayOffset(200), 30);
    addItem({ { QStringLiteral("name"), QStringLiteral("Expanol") } });
    addItem({ { QStringLiteral("name"), QStringLiteral("Bepanthen") },
              { QStringLiteral("generic_name"), QStringLiteral("Dexpanthenol") } });
    addItem({ { QStringLiteral("name"), QStringLiteral("Vitamin C") },
              { QStringLiteral("generic_name"), QStringLiteral("Panthenol") } });
    EXPECT_EQ(names(ph->searchItems(QStringLiteral("Pan"), 12)),
              (QStringList { QStringLiteral("Panadol Extra"), QStringLiteral("Panadol"), QStringLiteral("Bepanthen"),
                             QStringLiteral("Expanol"), QStringLiteral("Vitamin C") }));
    EXPECT_EQ(ph->searchItems(QStringLiteral("Pan"), 2).size(), 2);
}

TEST_F(Items, SearchFindsShelfArabicSpellingAndSkipsInactiveAndDeleted)
{
    addItem({ { QStringLiteral("name"), QStringLiteral("Brufen") }, { QStringLiteral("shelf"), QStringLiteral("A3") } });
    addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") } });
    const Row old = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol Night") } });
    ph->saveItem({ { QStringLiteral("is_active"), 0 } }, desk::s(old["id"]));
    const Row gone = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol Cold") } });
    ph->saveItem({ { QStringLiteral("deleted_at"), desk::nowUtc() } }, desk::s(gone["id"]));

    EXPECT_EQ(names(ph->searchItems(QStringLiteral("A3"), 12)), QStringList { QStringLiteral("Brufen") });
    EXPECT_EQ(names(ph->searchItems(QStringLiteral("بنادول"), 12)), QStringList { QStringLiteral("Panadol") });
    EXPECT_EQ(names(ph->searchItems(QStringLiteral("panadol"), 12, true)),
              (QStringList { QStringLiteral("Panadol"), QStringLiteral("Panadol Night") }));
    // An empty query lists active items by name.
    EXPECT_EQ(names(ph->searchItems(QStringLiteral("  "), 12)),
              (QStringList { QStringLiteral("Brufen"), QStringLiteral("Panadol") }));
    EXPECT_EQ(names(ph->searchItems(QString(), 1)), QStringList { QStringLiteral("Brufen") });
}

TEST_F(Items, ByBarcodeFindsInactiveButNotDeletedItems)
{
    const Row it = addItem({ { QStringLiteral("barcode"), QStringLiteral("6221") } });
    ph->saveItem({ { QStringLiteral("is_active"), 0 } }, desk::s(it["id"]));
    addItem({ { QStringLiteral("barcode"), QString() } });
    const Row gone = addItem({ { QStringLiteral("barcode"), QStringLiteral("777") } });
    ph->saveItem({ { QStringLiteral("deleted_at"), desk::nowUtc() } }, desk::s(gone["id"]));

    const auto found = ph->byBarcode(QStringLiteral(" ٦٢٢١ "));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(desk::s((*found)["id"]), desk::s(it["id"]));
    EXPECT_FALSE(ph->byBarcode(QStringLiteral("777")).has_value());
    EXPECT_FALSE(ph->byBarcode(QStringLiteral("   ")).has_value());
}

// ---- Switching items off ----

TEST_F(Items, AnItemSwitchedOffLeavesTheSearchAndTheListsKeepsItsHistoryAndComesBack)
{
    const Row it = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") },
                             { QStringLiteral("barcode"), QStringLiteral("6221000") },
                             { QStringLiteral("min_stock"), 5 } });
    const QString id = desk::s(it["id"]);
    const QString b = addBatch(id, dayOffset(200), 20);
    const QString movementId = desk::s(movements(id).first()["id"]);
    db().exec(QStringLiteral("UPDATE ph_items SET _dirty = 0"));
    ASSERT_EQ(ids(ph->lowStockItems(10)), QStringList { id });

    ph->setItemActive(id, false);
    const Row off = item(id);
    EXPECT_EQ(desk::i(off["is_active"]), 0);
    EXPECT_EQ(desk::i(off["_dirty"]), 1) << "synced as any change of the row";
    EXPECT_TRUE(ph->searchItems(QStringLiteral("Panadol"), 12).isEmpty());
    EXPECT_TRUE(ph->searchItems(QString(), 12).isEmpty());
    EXPECT_EQ(ids(ph->searchItems(QStringLiteral("Panadol"), 8, true)), QStringList { id });
    EXPECT_TRUE(ph->lowStockItems(10).isEmpty());
    EXPECT_EQ(ph->lowStockCount(), 0);
    // Its barcode still finds it (a pack brought back), and its history is whole.
    ASSERT_TRUE(ph->byBarcode(QStringLiteral("6221000")).has_value());
    EXPECT_EQ(desk::s(ph->byBarcode(QStringLiteral("6221000"))->value(QStringLiteral("id"))), id);
    EXPECT_EQ(qtyOf(b), 20);
    EXPECT_EQ(desk::s(movements(id).first()["id"]), movementId);

    // Switched off again: nothing is written.
    db().exec(QStringLiteral("UPDATE ph_items SET _dirty = 0"));
    const QString stamped = desk::s(item(id)["updated_at"]);
    advance(5);
    ph->setItemActive(id, false);
    EXPECT_EQ(desk::i(item(id)["_dirty"]), 0);
    EXPECT_EQ(desk::s(item(id)["updated_at"]), stamped);

    ph->setItemActive(id, true);
    EXPECT_EQ(desk::i(item(id)["is_active"]), 1);
    EXPECT_EQ(ids(ph->searchItems(QStringLiteral("Panadol"), 12)), QStringList { id });
    EXPECT_EQ(ids(ph->lowStockItems(10)), QStringList { id });
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(Items, SwitchingOffAnItemThatIsGoneIsRefused)
{
    const QString id = desk::s(addItem()["id"]);
    db().exec(QStringLiteral("UPDATE ph_items SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?"), { id });
    for (const QString& which : { id, QStringLiteral("nothing") }) {
        const QString before = snapshot();
        EXPECT_TRUE(refused(QStringLiteral("هذا الصنف لم يعد موجوداً."), [&] { ph->setItemActive(which, false); }));
        EXPECT_EQ(snapshot(), before);
    }
    // A row pulled without is_active is active: switching it on writes nothing.
    const QString pulled = desk::s(addItem()["id"]);
    db().exec(QStringLiteral("UPDATE ph_items SET is_active = NULL, _dirty = 0 WHERE id = ?"), { pulled });
    ph->setItemActive(pulled, true);
    EXPECT_EQ(desk::i(item(pulled)["_dirty"]), 0);
}

// ---- Searching the catalog ----

TEST_F(Items, SearchDrugsInArabicAndLatinLeavingOutHeldDrugs)
{
    const Row panadol = addDrug({ { QStringLiteral("name"), QStringLiteral("Panadol") },
                                  { QStringLiteral("generic_name"), QStringLiteral("Paracetamol") },
                                  { QStringLiteral("name_ar"), QStringLiteral("بنادول") },
                                  { QStringLiteral("barcode"), QStringLiteral("111") } });
    addDrug({ { QStringLiteral("name"), QStringLiteral("Phenergan") }, { QStringLiteral("barcode"), QString() } });
    const Row brufen = addDrug({ { QStringLiteral("name"), QStringLiteral("Brufen") },
                                 { QStringLiteral("barcode"), QStringLiteral("222") } });

    EXPECT_TRUE(ph->searchDrugs(QStringLiteral("p")).isEmpty());
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("بنادول"))), QStringList { QStringLiteral("Panadol") });
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("panadol"))), QStringList { QStringLiteral("Panadol") });
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("fenerjan"))), QStringList { QStringLiteral("Phenergan") });
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("111"))), QStringList { QStringLiteral("Panadol") });

    // Held by drug id, or by the same non-empty barcode: offered only with `all`.
    ph->itemFromDrug(panadol);
    addItem({ { QStringLiteral("name"), QStringLiteral("Ibuprofen 400") }, { QStringLiteral("barcode"), QStringLiteral("222") } });
    addItem({ { QStringLiteral("name"), QStringLiteral("No code") }, { QStringLiteral("barcode"), QString() } });
    EXPECT_TRUE(ph->searchDrugs(QStringLiteral("بنادول")).isEmpty());
    EXPECT_TRUE(ph->searchDrugs(QStringLiteral("brufen")).isEmpty());
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("phenergan"))), QStringList { QStringLiteral("Phenergan") });
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("panadol"), { .all = true })), QStringList { QStringLiteral("Panadol") });
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("brufen"), { .all = true })), QStringList { QStringLiteral("Brufen") });
    Q_UNUSED(brufen);
}

TEST_F(Items, SearchDrugsRanksNamePrefixFirstAndHonoursTheLimit)
{
    addDrug({ { QStringLiteral("name"), QStringLiteral("Co-Amoxiclav") }, { QStringLiteral("generic_name"), QStringLiteral("Amoxicillin") } });
    addDrug({ { QStringLiteral("name"), QStringLiteral("Amoxil") } });
    addDrug({ { QStringLiteral("name"), QStringLiteral("Amoxicillin 500") } });
    EXPECT_EQ(names(ph->searchDrugs(QStringLiteral("amox"))),
              (QStringList { QStringLiteral("Amoxicillin 500"), QStringLiteral("Amoxil"), QStringLiteral("Co-Amoxiclav") }));
    EXPECT_EQ(ph->searchDrugs(QStringLiteral("amox"), { .limit = 2 }).size(), 2);
}

// ---- Sale units ----

TEST_F(Items, SaleUnitsAndUnitsPer)
{
    struct Case
    {
        QVariant pack, strip;
        Labels units;
        int perPack, perStrip;
    };
    const std::pair<QString, QString> pack { QStringLiteral("pack"), QStringLiteral("علبة") };
    const std::pair<QString, QString> strip { QStringLiteral("strip"), QStringLiteral("شريط") };
    const std::pair<QString, QString> unit { QStringLiteral("unit"), QStringLiteral("حبة") };
    const Case cases[] = {
        { 0, QVariant(), { pack }, 1, 1 },
        { QVariant(), QVariant(), { pack }, 1, 1 },
        { 30, 10, { pack, strip, unit }, 30, 10 },
        { 30, 30, { pack, unit }, 30, 30 },
        { 30, 0, { pack, unit }, 30, 30 },
        { 20, QVariant(), { pack, unit }, 20, 20 },
    };
    for (const Case& c : cases) {
        const Row it { { QStringLiteral("pack_units"), c.pack }, { QStringLiteral("strip_units"), c.strip } };
        SCOPED_TRACE(desk::s(c.pack).toStdString() + "/" + desk::s(c.strip).toStdString());
        EXPECT_EQ(Pharmacy::saleUnits(it), c.units);
        EXPECT_EQ(Pharmacy::unitsPer(it, QStringLiteral("pack")), c.perPack);
        EXPECT_EQ(Pharmacy::unitsPer(it, QStringLiteral("strip")), c.perStrip);
        EXPECT_EQ(Pharmacy::unitsPer(it, QStringLiteral("unit")), 1);
        EXPECT_EQ(Pharmacy::unitsPer(it, QStringLiteral("box")), c.perPack);
    }
}

TEST_F(Items, PriceForRoundsToWholeMoneyOnlyWithinTwoPercent)
{
    struct Case
    {
        const char* currency;
        double price;
        int pack;
        QVariant strip;
        const char* unit;
        double expected;
    };
    const Case cases[] = {
        { "SYP", 1000, 10, QVariant(), "unit", 100 },
        { "SYP", 25, 30, QVariant(), "unit", 0.83 },   // whole rounding would give 1: 20 % off
        { "SYP", 1000, 30, QVariant(), "unit", 33 },    // 33.33 -> 33 is 1 % off
        { "SYP", 100, 30, QVariant(), "unit", 3.33 },   // 3.33 -> 3 is 10 % off
        { "SYP", 1000, 30, 10, "strip", 333 },
        { "SYP", 1, 300, QVariant(), "unit", 0 },       // 0.0033: neither whole nor two decimals reach it
        { "SYP", 1234, 10, QVariant(), "pack", 1234 },
        { "SYP", 0, 10, QVariant(), "unit", 0 },
        { "USD", 25, 30, QVariant(), "unit", 0.83 },
        { "USD", 10, 3, QVariant(), "unit", 3.33 },
        { "USD", 12.5, 1, QVariant(), "unit", 12.5 },
    };
    for (const Case& c : cases) {
        desk::Money::setCurrency(QString::fromLatin1(c.currency));
        const Row it { { QStringLiteral("sell_price"), c.price },
                       { QStringLiteral("pack_units"), c.pack },
                       { QStringLiteral("strip_units"), c.strip } };
        SCOPED_TRACE(std::string(c.currency) + " " + std::to_string(c.price) + "/" + std::to_string(c.pack) + " "
                     + c.unit);
        EXPECT_DOUBLE_EQ(Pharmacy::priceFor(it, QString::fromLatin1(c.unit)), c.expected);
    }
}

TEST_F(Items, StockLabel)
{
    const Row ten { { QStringLiteral("pack_units"), 10 } };
    const Row one { { QStringLiteral("pack_units"), 1 } };
    const Row none { { QStringLiteral("pack_units"), 0 } };
    struct Case
    {
        Row item;
        qint64 units;
        QString label;
    };
    const Case cases[] = {
        { ten, 0, QStringLiteral("نفد") },
        { ten, -4, QStringLiteral("نفد") },
        { ten, 25, QStringLiteral("علبتان و 5 حبات") },
        { ten, 5, QStringLiteral("5 حبات") },
        { ten, 30, QStringLiteral("3 علب") },
        { ten, 10, QStringLiteral("علبة واحدة") },
        { ten, 1, QStringLiteral("حبة واحدة") },
        { ten, 12, QStringLiteral("علبة واحدة و حبتان") },
        { ten, 110, QStringLiteral("11 علبة") },
        { ten, 12345, QStringLiteral("1,234 علبة و 5 حبات") },
        { one, 12000, QStringLiteral("12,000 علبة") },
        { one, 1003, QStringLiteral("1,003 علب") },
        { none, 5, QStringLiteral("5 علب") },
        { Row { { QStringLiteral("pack_units"), 2000 } }, 1999, QStringLiteral("1,999 حبة") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pharmacy::stockLabel(c.item, c.units), c.label) << c.units;
}

} // namespace
} // namespace pharmacy::test
