// The items search through the items' trigram index and the name index finds exactly
// what the plain scan finds (the condition of DrugSearch::where on the four texts and the
// key, the barcode and the shelf, the same rank, stock order and ties), over odd items:
// Arabic spelling forms, digits of both scripts, LIKE wildcards and quotes, texts in
// upper case, equal names, keys, shelves and barcodes equal to a query, deleted and
// inactive items, items in and out of stock, and enough items sharing short prefixes for
// the walks through the name index. The index follows every way the table is written.
#include "pharmacy_fixture.h"

#include <QDir>

namespace pharmacy::test {
namespace {

class ItemsIndex : public PharmacyFixture
{
protected:
    void SetUp() override
    {
        PharmacyFixture::SetUp();
        const QStringList names = {
            "Panadol", "Panadol Extra", "Panadol 500", "panadol night", "Extra Panadol", "Pan-adol", "Vit_D 1000",
            "Gel 5%", "100%pure", "Pa\"nadol", "Zeta", "Zeta", "Zeta", "Amoxicillin 500", "Amoxil", "Moxal",
            "أموكسيسيلين", "اموكسيسيلين ٥٠٠", "إيبوبروفين", "آمين", "مؤكد", "قطرة عينية", "قطره أنف", "فيتامين سي",
            "شراب مقوى", "نوفا", "نوفالجين", "بَنادول", "باراسيتامول", "Novalgin", "Éclair", "İlaç", "𝒜spirin",
            "Cold & Flu", "ab", "abc", "x", "6 in 1", "Wax off",
        };
        static const char* const generics[] = { "Paracetamol", "باراسيتامول", "Ibuprofen", "" };
        static const char* const makers[] = { "Pharco", "إيبيكو", "EVA", "" };
        static const char* const strengths[] = { "500 mg", "٥٠٠ مجم", "5%", "", "1000 IU" };
        int n = 0;
        for (const QString& name : names) {
            ++n;
            Row v { { QStringLiteral("name"), name },
                    { QStringLiteral("generic_name"), QString::fromUtf8(generics[n % 4]) },
                    { QStringLiteral("manufacturer"), QString::fromUtf8(makers[n % 4]) },
                    { QStringLiteral("strength"), QString::fromUtf8(strengths[n % 5]) },
                    { QStringLiteral("barcode"), QStringLiteral("62200%1").arg(n, 5, 10, QLatin1Char('0')) } };
            if (n % 7 == 0)
                v.insert(QStringLiteral("shelf"), QStringLiteral("A%1").arg(n % 3));
            if (n % 11 == 0)
                v.insert(QStringLiteral("barcode"), QVariant());
            items << addItem(v);
        }
        // Barcodes and shelves equal to a query, of letters and short; a barcode that is
        // a name's beginning; no texts at all.
        items << addItem({ { QStringLiteral("name"), QStringLiteral("Coded") }, { QStringLiteral("barcode"), "ABC123" } });
        items << addItem({ { QStringLiteral("name"), QStringLiteral("Short code") }, { QStringLiteral("barcode"), "77" } });
        items << addItem({ { QStringLiteral("name"), QStringLiteral("Pa code") }, { QStringLiteral("barcode"), "pa" } });
        items << addItem({ { QStringLiteral("name"), QStringLiteral("Quoted code") }, { QStringLiteral("barcode"), "a\"b c" } });
        items << addItem({ { QStringLiteral("name"), QStringLiteral("On shelf P") }, { QStringLiteral("shelf"), "p" } });
        items << addItem({ { QStringLiteral("name"), QStringLiteral("Shelved") }, { QStringLiteral("shelf"), "B-12" } });
        items << addItem({ { QStringLiteral("name"), QVariant() }, { QStringLiteral("generic_name"), "Nameless pan" } });
        // Dense prefixes for the walks: names beginning with them in every case, holding
        // them further on (before and after in name order), Arabic names after the Latin
        // ones, generic names and makers holding them, in and out of stock.
        for (int k = 0; k < 240; ++k) {
            static const char* const forms[] = { "Apa", "Bpa", "PAN", "Pan", "pAn", "pan", "Xpa", "ẞpa", "أبا", "ابا",
                                                 "بر", "ترو", "v", "Zwe", "6x" };
            Row v { { QStringLiteral("name"), QString::fromUtf8(forms[k % 15]) + QStringLiteral(" %1").arg(k % 40) } };
            // Keys beginning with "br" in most items, which an Arabic "بار" finds.
            v.insert(QStringLiteral("generic_name"), k % 3 == 1 ? QStringLiteral("pan generic") : QStringLiteral("Brufen"));
            if (k % 3 == 2)
                v.insert(QStringLiteral("manufacturer"), QStringLiteral("Trowa بر"));
            if (k % 9 == 3)
                v.insert(QStringLiteral("strength"), QStringLiteral("6 mg"));
            items << addItem(v);
        }
        // Stock (the ledger's figure, written as the stock recalculation does): about half.
        for (int k = 0; k < items.size(); ++k) {
            if (k % 2 == 0 || k % 5 == 0)
                db().exec(QStringLiteral("UPDATE ph_items SET stock_units = ? WHERE id = ?"),
                          { k % 5 == 0 ? -3 : 10 + k, items[k].value(QStringLiteral("id")) });
        }
        // Deleted and inactive items.
        for (int k = 3; k < items.size(); k += 17)
            ph->_saveItem({ { QStringLiteral("deleted_at"), desk::nowUtc() } }, desk::s(items[k].value("id")));
        for (int k = 5; k < items.size(); k += 13)
            ph->_saveItem({ { QStringLiteral("is_active"), 0 } }, desk::s(items[k].value("id")));
    }

    static void expectSameAsPlain(Pharmacy& ph, desk::LocalDb& db, const QStringList& queries)
    {
        for (const QString& query : queries) {
            for (const auto& [limit, all] : { std::pair { 12, false }, std::pair { 1, false }, std::pair { 8, true },
                                               std::pair { 3, false }, std::pair { -1, false }, std::pair { 0, false } }) {
                SCOPED_TRACE(query.toStdString() + " limit=" + std::to_string(limit) + " all=" + std::to_string(all));
                EXPECT_EQ(ids(ph.searchItems(query, limit, all)), plainItems(db, query, limit, all));
            }
        }
    }

    // Brought up to date as the writers do, the index holds one entry per item with the
    // item's texts, and FTS5 finds it sound.
    static void expectIndexInStep(desk::LocalDb& db)
    {
        db.syncSearchIndexes();
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items_fts_pending")), 0);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items_fts")),
                  db.scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items")));
        EXPECT_EQ(db.scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM ph_items d JOIN ph_items_fts f ON f.rowid = d.rowid WHERE f.name IS char(1) "
                      "|| COALESCE(d.name, '') || char(2) AND f.text IS COALESCE(d.generic_name, '') || char(2) || "
                      "COALESCE(d.manufacturer, '') || char(2) || COALESCE(d.strength, '') || char(2) "
                      "AND f.skey IS ' ' || d.search_key")),
                  db.scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items")));
        EXPECT_NO_THROW(db.exec(QStringLiteral("INSERT INTO ph_items_fts (ph_items_fts) VALUES ('integrity-check')")));
    }

    QList<Row> items;
};

const QStringList kQueries = {
    // One, two and three characters, dense and sparse, in either case.
    "p", "P", "pa", "PA", "pan", "PAN", "pAn", "a", "ab", "abc", "x", "xx", "Ze", "zet", "z", "v", "V", "w", "6", "6x",
    "ap", "Xp", "ẞ", "ẞp", "بر", "ب", "ترو", "تر", "ت", "با", "ابا", "أبا", "و", "بار", "برو", "bru", "brufen",
    // Words in any order, several words, more than three, short words beside long ones.
    "panadol", "PANADOL", "extra pan", "pan extra", "panadol extra 500", "pa extra", "panadol ni ex tra", "pan 1",
    "pa 1", "pan generic", "trowa", "trowa بر", "panadol extra 500 mg tablets for children and adults twice a day",
    // Texts beyond the name: generic names, makers, strengths, keys.
    "paracetamol", "باراسيتامول", "ibuprofen", "pharco", "إيبيكو", "ايبيكو", "eva", "500 mg", "٥٠٠", "1000 iu", "iu",
    "mg", "amoksisilin", "nofaljin", "parasetamol",
    // Digits of both scripts, wildcards and quotes typed by the user.
    "500", "1000", "5%", "%", "_", "%%%", "a_b", "vit_d", "vit d", "100%p", "pa\"n", "\"\"\"", "pa\"nadol", "\\",
    // Arabic: hamza and alef forms, taa marbuta, alef maqsura, diacritics.
    "أموكس", "اموكس", "إيبو", "ايبو", "امين", "آمين", "مؤكد", "موكد", "قطرة", "قطره", "مقوي", "مقوى", "فيتامين سي",
    "سي فيتامين", "نوفا", "نوف", "بَنادول", "بنادول",
    // Case beyond ASCII letters, letters that grow when lowered, letters outside the BMP.
    "éclair", "ÉCLAIR", "İlaç", "İİ", "𝒜sp", "𝒜",
    // Barcodes and shelves: whole, partial, of letters (equality is exact), short, quoted.
    "6220000001", "6220000005", "62200", "ABC123", "abc123", "77", "pa", "a\"b c", "A1", "a1", "B-12", "b-12",
    "9999999999999", "zzzz",
    // Blank and padded queries.
    "   ", "  panadol  ", "cold & flu",
};

TEST_F(ItemsIndex, FindsWhatThePlainScanFinds)
{
    // A control character a scanner may send, which ends the index's query text.
    const QString nul = QStringLiteral("pan") + QChar(0) + QStringLiteral("adol");
    // Every item as written (noted, not yet indexed), then every item indexed, then the
    // items' texts in memory.
    for (const int mode : { 0, 1, 2 }) {
        SCOPED_TRACE(mode == 0 ? "noted" : mode == 1 ? "indexed" : "in memory");
        if (mode == 1)
            db().syncSearchIndexes();
        if (mode == 2) {
            ASSERT_TRUE(ph->loadSearchMemory());
        }
        ASSERT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) > 0 FROM ph_items_fts_pending")), mode == 0 ? 1 : 0);
        expectSameAsPlain(*ph, db(), kQueries + QStringList { nul, nul + QStringLiteral(" extra") });
    }
}

TEST_F(ItemsIndex, FollowsEveryWriteOfTheItems)
{
    expectIndexInStep(db());
    ASSERT_TRUE(ph->loadSearchMemory()); // taken before the writes: no longer the table's after them
    // A sale's stock change never notes the item: the index is not touched at the counter.
    db().exec(QStringLiteral("UPDATE ph_items SET stock_units = COALESCE(stock_units, 0) + 1, _dirty = 1"));
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items_fts_pending")), 0);

    // REPLACE of existing rows (the pull's write), an edit of the texts, of the key and of
    // the shelf through the program, deletes, and an insert that conflicts and is ignored.
    for (int k = 0; k < items.size(); k += 3) {
        const Row& it = items[k];
        const QString name = desk::s(it.value(QStringLiteral("name"))) + QStringLiteral(" Retard");
        db().exec(QStringLiteral("INSERT OR REPLACE INTO ph_items (id, name, generic_name, search_key, barcode, stock_units) "
                                 "VALUES (?, ?, 'Retardol', ?, ?, ?)"),
                  { it.value(QStringLiteral("id")), name, desk::DrugSearch::skeleton(name), QStringLiteral("555%1").arg(k),
                    k % 2 });
    }
    ph->_saveItem({ { QStringLiteral("name"), QStringLiteral("Renamed") }, { QStringLiteral("manufacturer"), "Makerx" } },
                  desk::s(items[1].value("id")));
    ph->_saveItem({ { QStringLiteral("shelf"), QStringLiteral("Z9") } }, desk::s(items[2].value("id")));
    db().exec(QStringLiteral("UPDATE ph_items SET search_key = 'rnmd' WHERE name LIKE 'Zeta%'"));
    db().exec(QStringLiteral("UPDATE ph_items SET strength = '250 ml' WHERE name LIKE 'Amox%'"));
    db().exec(QStringLiteral("DELETE FROM ph_items WHERE name LIKE 'Moxal%'"));
    db().exec(QStringLiteral("INSERT OR IGNORE INTO ph_items (id, name) VALUES (?, 'Ignored')"),
              { items[4].value(QStringLiteral("id")) });
    const QStringList written
        = kQueries + QStringList { "retard", "retardol", "renamed", "makerx", "rnmd", "250 ml", "5553", "ignored", "Z9", "moxal" };
    expectSameAsPlain(*ph, db(), written); // the written items noted, not yet indexed
    expectIndexInStep(db());
    expectSameAsPlain(*ph, db(), written);
    ASSERT_TRUE(ph->loadSearchMemory());
    expectSameAsPlain(*ph, db(), written);
    // Stock running out (or coming back) reorders the items: the copy is no longer current.
    db().exec(QStringLiteral("UPDATE ph_items SET stock_units = 0 WHERE stock_units > 0 AND rowid % 2 = 0"));
    db().exec(QStringLiteral("UPDATE ph_items SET stock_units = 4 WHERE COALESCE(stock_units, 0) <= 0 AND rowid % 3 = 0"));
    expectSameAsPlain(*ph, db(), kQueries);
    ASSERT_TRUE(ph->loadSearchMemory());
    expectSameAsPlain(*ph, db(), kQueries);

    // Wiped, the store leaves nothing of the items in the index.
    db().wipe();
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items_fts")), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts")), 0);
    expectIndexInStep(db());
}

TEST_F(ItemsIndex, ExistingItemsAreIndexedAtTheNextStart)
{
    // A file from before the items' index, with its items.
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    db().vacuumInto(QDir(copy.path()).filePath(QString::fromLatin1(desk::LocalDb::kFileName)));
    {
        const auto old = desk::LocalDb::open(copy.path());
        for (const char* sql : { "DROP TABLE ph_items_fts", "DROP TABLE ph_items_fts_pending",
                                 "DROP TRIGGER ph_items_fts_replace", "DROP TRIGGER ph_items_fts_insert",
                                 "DROP TRIGGER ph_items_fts_delete", "DROP TRIGGER ph_items_fts_update" })
            old->exec(QString::fromLatin1(sql));
    }
    desk::Desk reopened(desk::LocalDb::open(copy.path()));
    Pharmacy other(reopened);
    expectIndexInStep(reopened.db());
    expectSameAsPlain(other, reopened.db(), kQueries);
}

TEST_F(ItemsIndex, ThePharmacysIndexesAreInTheStoreUnderTheNamesTheyHaveAlwaysHad)
{
    // A store opened by the framework alone has none of them; a Pharmacy starting on it makes them.
    QTemporaryDir bare;
    ASSERT_TRUE(bare.isValid());
    desk::Desk plain(desk::LocalDb::open(bare.path()));
    const auto indexes = [](desk::LocalDb& db) {
        QStringList names;
        for (const Row& r : db.q(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('index', 'table')")))
            names << desk::s(r.value(QStringLiteral("name")));
        return names;
    };
    const QStringList own { QStringLiteral("ph_items_fts"), QStringLiteral("ph_items_fts_pending"),
                            QStringLiteral("ix_ph_sales__device_id__number_"), QStringLiteral("ix_ph_batches__expires_on_"),
                            QStringLiteral("ix_ph_items__drug_id_"), QStringLiteral("ix_ph_items__shelf_"),
                            QStringLiteral("ix_ph_sales__number_"), QStringLiteral("ix_ph_sale_lines__item_id_"),
                            QStringLiteral("ix_ph_batches_expiring"), QStringLiteral("ix_ph_items_low") };
    for (const QString& name : own)
        EXPECT_FALSE(indexes(plain.db()).contains(name)) << name.toStdString();
    const Pharmacy started(plain);
    for (const QString& name : own)
        EXPECT_TRUE(indexes(plain.db()).contains(name)) << name.toStdString();
}

} // namespace
} // namespace pharmacy::test
