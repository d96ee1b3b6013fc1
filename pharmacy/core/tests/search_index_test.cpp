// The catalogue search through its trigram index finds exactly what the plain scan
// finds (the condition of DrugSearch::where on every row, a correlated test of held
// drugs, the same rank and ties), over an odd catalogue: spelling forms of Arabic
// letters, digits of both scripts, LIKE wildcards in names and queries, quotes, texts
// stored in upper case, short keys, barcodes that are not in the search text, held,
// deleted and inactive items. The index follows every way the table is written.
#include "pharmacy_fixture.h"

#include <QDir>
#include <sqlite3.h>

namespace pharmacy::test {
namespace {

class SearchIndex : public PharmacyFixture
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
            "Cold & Flu", "ab", "abc", "x",
        };
        int n = 0;
        for (const QString& name : names) {
            ++n;
            Row d { { QStringLiteral("name"), name },
                    { QStringLiteral("generic_name"), n % 3 == 0 ? QStringLiteral("Paracetamol") : QString() },
                    { QStringLiteral("barcode"), QStringLiteral("62100%1").arg(n, 5, 10, QLatin1Char('0')) } };
            if (n % 11 == 0)
                d.insert(QStringLiteral("barcode"), QVariant());
            if (n % 13 == 0)
                d.insert(QStringLiteral("barcode"), QString());
            drugs << addDrug(d);
        }
        // Stored texts that are not normalized (an older import): LIKE folds only ASCII
        // letters, so "ÉCLAIR" is no match for "éclair" while the index folds it.
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("ECLAIR FORTE") },
                           { QStringLiteral("search"), QStringLiteral("ÉCLAIR FORTE PANADOL") },
                           { QStringLiteral("skey"), QStringLiteral("KLR FRT") } });
        // Barcodes that the search text does not hold, of letters, short, and equal to a query.
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Coded") },
                           { QStringLiteral("barcode"), QStringLiteral("ABC123") } });
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Short code") },
                           { QStringLiteral("barcode"), QStringLiteral("77") } });
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Three code") },
                           { QStringLiteral("barcode"), QStringLiteral("123") } });
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Quoted code") },
                           { QStringLiteral("barcode"), QStringLiteral("a\"b c") } });
        // Barcodes of two characters in upper case and with a hamza (equality is exact).
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Upper code") },
                           { QStringLiteral("barcode"), QStringLiteral("QZ") } });
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Hamza code") },
                           { QStringLiteral("barcode"), QStringLiteral("أب") } });
        // No key at all, an empty key, no search text.
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Keyless Panadol") },
                           { QStringLiteral("skey"), QVariant() } });
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Empty key Panadol") },
                           { QStringLiteral("skey"), QString() } });
        drugs << addDrug({ { QStringLiteral("name"), QStringLiteral("Textless") }, { QStringLiteral("search"), QVariant() } });

        // Enough matches of a short prefix for the search's dense path (ranks 0 and 1 read
        // through the indexes): names beginning with it in every case, with a hamza, and
        // holding it further on, before and after it in name order.
        for (int k = 0; k < 120; ++k) {
            static const char* const forms[] = { "Apa", "Bpa", "PAN", "Pan", "pAn", "pan", "Xpa", "ẞpa", "أبا", "ابا" };
            const QString name = QString::fromUtf8(forms[k % 10]) + QStringLiteral(" %1").arg(k);
            Row d { { QStringLiteral("name"), name } };
            if (k % 5 == 2) // "PAN", "pAn": a search text that does not begin with the name
                d.insert(QStringLiteral("search"), QStringLiteral("x ") + desk::DrugSearch::normalize(name));
            // "bq" begins no name, begins the search text of "Apa" and follows in many more.
            if (k % 10 == 0)
                d.insert(QStringLiteral("search"), QStringLiteral("bq ") + desk::DrugSearch::normalize(name));
            if (k % 10 >= 6)
                d.insert(QStringLiteral("search"), desk::DrugSearch::normalize(name) + QStringLiteral(" bq"));
            drugs << addDrug(d);
        }
        // Held by drug, by barcode only, by a deleted item (holds nothing), by an inactive one.
        const auto byName = [&](const QString& name) {
            for (const Row& d : drugs)
                if (desk::s(d.value(QStringLiteral("name"))) == name)
                    return d;
            return Row();
        };
        const Row panadol = byName(QStringLiteral("Panadol"));
        addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") }, { QStringLiteral("drug_id"), panadol.value("id") },
                  { QStringLiteral("barcode"), panadol.value("barcode") } });
        addItem({ { QStringLiteral("name"), QStringLiteral("بنادول اكسترا") },
                  { QStringLiteral("barcode"), byName(QStringLiteral("Panadol Extra")).value("barcode") } });
        const Row gone = addItem({ { QStringLiteral("name"), QStringLiteral("Panadol 500") },
                                   { QStringLiteral("drug_id"), byName(QStringLiteral("Panadol 500")).value("id") } });
        ph->_saveItem({ { QStringLiteral("deleted_at"), desk::nowUtc() } }, desk::s(gone.value("id")));
        addItem({ { QStringLiteral("name"), QStringLiteral("أموكسيسيلين") }, { QStringLiteral("is_active"), 0 },
                  { QStringLiteral("drug_id"), byName(QStringLiteral("أموكسيسيلين")).value("id") } });
        addItem({ { QStringLiteral("name"), QStringLiteral("Coded item") }, { QStringLiteral("barcode"), QStringLiteral("ABC123") } });
    }

    // The catalogue search written plainly: every row tested, held drugs per row.
    static QStringList plainDrugs(desk::LocalDb& db, const QString& query, bool all, int limit)
    {
        const QString q = desk::latinDigits(query.trimmed());
        if (q.size() < 2 || limit == 0)
            return {};
        const auto [cond, condArgs] = desk::DrugSearch::where(q, { QStringLiteral("search") }, QStringLiteral("skey"));
        const QString nq = desk::DrugSearch::normalize(q);
        QVariantList args { q };
        args += condArgs;
        args << nq + QLatin1Char('%') << nq + QLatin1Char('%') << limit;
        return ids(db.q(
            QStringLiteral("SELECT d.* FROM drugs d NOT INDEXED WHERE (d.barcode = ? OR (") + cond
                + QStringLiteral(")) AND (") + (all ? QStringLiteral("1") : QStringLiteral("0"))
                + QStringLiteral(" OR NOT EXISTS (SELECT 1 FROM ph_items i WHERE i.deleted_at IS NULL AND (i.drug_id = d.id "
                                 "OR (d.barcode IS NOT NULL AND d.barcode <> '' AND i.barcode = d.barcode)))) "
                                 "ORDER BY CASE WHEN d.name LIKE ? THEN 0 WHEN d.search LIKE ? THEN 1 ELSE 2 END, "
                                 "d.name, d.rowid LIMIT ?"),
            args));
    }

    static void expectSameAsPlain(Pharmacy& ph, desk::LocalDb& db, const QStringList& queries)
    {
        for (const QString& query : queries) {
            for (const DrugQuery options : { DrugQuery {}, DrugQuery { .limit = 3 }, DrugQuery { .all = true },
                                             DrugQuery { .limit = -1 }, DrugQuery { .all = true, .limit = -1 } }) {
                SCOPED_TRACE(query.toStdString() + " all=" + std::to_string(options.all)
                             + " limit=" + std::to_string(options.limit));
                EXPECT_EQ(ids(ph.searchDrugs(query, options)), plainDrugs(db, query, options.all, options.limit));
            }
        }
    }

    // Brought up to date as the writers do (the pull after catalogue entries, the store
    // when it opens), the index holds one entry per catalogue row, each with the row's
    // texts, and FTS5 finds it sound. A search never brings it up to date itself.
    static void expectIndexInStep(Pharmacy& ph, desk::LocalDb& db)
    {
        ph.searchDrugs(QStringLiteral("zzzz"));
        db.syncSearchIndexes();
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts_pending")), 0);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts")),
                  db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs")));
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs d JOIN drugs_fts f ON f.rowid = d.rowid "
                                             "WHERE f.search IS char(1) || d.search || char(2) AND f.skey IS ' ' || d.skey "
                                             "AND f.barcode IS d.barcode || char(2)")),
                  db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs")));
        EXPECT_NO_THROW(db.exec(QStringLiteral("INSERT INTO drugs_fts (drugs_fts) VALUES ('integrity-check')")));
    }

    QList<Row> drugs;
};

const QStringList kOddQueries = {
    // One, two and three characters (the shorter ones are not looked up in the index).
    "p", "pa", "pan", "PAN", "ab", "abc", "x", "xx", "Ze", "zet",
    // Words in any order, several words, more than three words, a word of two letters.
    "panadol", "PANADOL", "extra pan", "pan extra", "panadol extra 500", "pa extra", "panadol ni ex tra",
    "panadol extra 500 mg tablets for children and adults twice a day",
    // Digits of both scripts, wildcards and quotes typed by the user.
    "500", "٥٠٠", "1000", "5%", "%", "_", "%%%", "___", "a_b", "vit_d", "vit d", "100%p", "pa\"n", "\"\"\"", "pa\"nadol",
    // Arabic: hamza and alef forms, taa marbuta, alef maqsura, diacritics, keys of two letters.
    "أموكس", "اموكس", "إيبو", "ايبو", "امين", "آمين", "مؤكد", "موكد", "قطرة", "قطره", "مقوي", "مقوى", "فيتامين سي",
    "سي فيتامين", "نوفا", "نوف", "بَنادول", "بنادول", "باراسيتامول",
    // Latin spellings found by key, and keys found at a word start only.
    "amoksisilin", "nofaljin", "novalg", "parasetamol", "klr",
    // Case beyond ASCII letters, letters that grow when lowered, letters outside the BMP.
    "éclair", "ÉCLAIR", "Éclair forte", "İlaç", "İİ", "𝒜sp", "𝒜spirin",
    // Barcodes: whole, partial, of letters (equality is exact), short, quoted, unknown.
    "6210000001", "6210000005", "62100", "ABC123", "abc123", "77", "123", "a\"b c", "9999999999999", "zzzz",
    // Dense prefixes.
    "Pa", "PA", "pAn", "ap", "Xp", "با", "ابا", "أبا", "pan 1", "pa 1", "bq", "BQ",
    // Two letters looked up through the index's terms: at the end of a text only, in
    // either case, Arabic with a key of two letters, barcodes of two characters.
    "ol", "OL", "ta", "in", "ين", "نف", "قط", "ره", "QZ", "qz", "Qz", "أب", "اب", "e%", "%e", "_a", "7 7", "٧٧",
    // Blank and padded queries.
    "   ", "  panadol  ", "cold & flu",
};

TEST_F(SearchIndex, FindsWhatThePlainScanFinds)
{
    // A control character a scanner may send, which ends the index's query text.
    const QString nul = QStringLiteral("pan") + QChar(0) + QStringLiteral("adol");
    // Every row as written (noted, not yet indexed), then every row indexed, then the
    // catalogue's texts in memory.
    for (const int mode : { 0, 1, 2 }) {
        SCOPED_TRACE(mode == 0 ? "noted" : mode == 1 ? "indexed" : "in memory");
        if (mode == 1)
            db().syncSearchIndexes();
        if (mode == 2) {
            ASSERT_TRUE(ph->loadSearchMemory());
        }
        ASSERT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) > 0 FROM drugs_fts_pending")), mode == 0 ? 1 : 0);
        expectSameAsPlain(*ph, db(), kOddQueries + QStringList { nul, nul + QStringLiteral(" extra") });
    }
}

TEST_F(SearchIndex, NeverWritesAndNeverWaitsForAWriter)
{
    // Rows written since the index was brought up to date, then another connection
    // holding the file's write lock (a sync writing): the search answers at once from
    // the index and the noted rows as they are, the same as the plain scan, and leaves
    // the indexing to the writers.
    db().syncSearchIndexes();
    for (int k = 0; k < drugs.size(); k += 4) {
        const Row& d = drugs[k];
        const QString name = desk::s(d.value(QStringLiteral("name"))) + QStringLiteral(" Retard");
        db().exec(QStringLiteral("UPDATE drugs SET name = ?, search = ?, skey = ? WHERE id = ?"),
                  { name, desk::DrugSearch::normalize(name), desk::DrugSearch::skeleton(name), d.value(QStringLiteral("id")) });
    }
    addDrug({ { QStringLiteral("name"), QStringLiteral("Panadol Cold") } });
    db().exec(QStringLiteral("DELETE FROM drugs WHERE name = 'Panadol Extra'"));
    const QVariant noted = db().scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts_pending"));
    ASSERT_GT(noted.toLongLong(), 0);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(db().folder()).filePath(QString::fromLatin1(desk::LocalDb::kFileName)).toUtf8().constData(),
                           &other),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NO_THROW(expectSameAsPlain(*ph, db(), kOddQueries + QStringList { "retard", "panadol cold", "pan ret" }));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts_pending")), noted);
}

TEST_F(SearchIndex, FollowsEveryWriteOfTheCatalogue)
{
    expectIndexInStep(*ph, db());
    ASSERT_TRUE(ph->loadSearchMemory()); // taken before the writes: no longer the table's after them
    // REPLACE of existing rows (the pull's write), an UPDATE of the texts and of the
    // barcode, an UPDATE that changes nothing searched, deletes, and an insert that
    // conflicts and is ignored.
    for (int k = 0; k < drugs.size(); k += 3) {
        const Row& d = drugs[k];
        const QString name = desk::s(d.value(QStringLiteral("name"))) + QStringLiteral(" Retard");
        db().exec(QStringLiteral("INSERT OR REPLACE INTO drugs (id, name, search, skey, barcode) VALUES (?, ?, ?, ?, ?)"),
                  { d.value(QStringLiteral("id")), name, desk::DrugSearch::normalize(name),
                    desk::DrugSearch::skeleton(name), QStringLiteral("555%1").arg(k) });
    }
    db().exec(QStringLiteral("UPDATE drugs SET search = 'renamed', skey = 'rnmd' WHERE name LIKE 'Zeta%'"));
    db().exec(QStringLiteral("UPDATE drugs SET barcode = 'QQQ999' WHERE name = 'Coded'"));
    db().exec(QStringLiteral("UPDATE drugs SET price = 7 WHERE name LIKE 'Pan%'"));
    db().exec(QStringLiteral("DELETE FROM drugs WHERE name LIKE 'Amox%'"));
    db().exec(QStringLiteral("INSERT OR IGNORE INTO drugs (id, name, search) VALUES (?, 'Ignored', 'ignored')"),
              { drugs[1].value(QStringLiteral("id")) });
    const QStringList written = kOddQueries + QStringList { "retard", "renamed", "rnmd", "QQQ999", "5553", "ignored", "zeta" };
    expectSameAsPlain(*ph, db(), written); // the written rows noted, not yet indexed
    expectIndexInStep(*ph, db());
    expectSameAsPlain(*ph, db(), kOddQueries + QStringList { "retard", "renamed", "rnmd", "QQQ999", "5553", "ignored", "zeta" });
    ASSERT_TRUE(ph->loadSearchMemory());
    expectSameAsPlain(*ph, db(), written);
    // Items made from catalogue drugs take them out of the offer (the held test is live).
    for (int k = 0; k < drugs.size(); k += 5)
        ph->_saveItem({ { QStringLiteral("name"), QStringLiteral("Held %1").arg(k) }, { QStringLiteral("drug_id"), drugs[k].value("id") } });
    expectSameAsPlain(*ph, db(), written);

    // Emptied, the catalogue leaves nothing in the index.
    db().wipe();
    expectSameAsPlain(*ph, db(), { "pan", "zeta" });
    expectIndexInStep(*ph, db());
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts")), 0);
}

TEST_F(SearchIndex, ReadsCrowdsAndFewMatchesEitherWay)
{
    // A catalogue whose first names (in name order, the ones the search looks at first)
    // and later names hold chosen words, so that every way of reading the matches is
    // taken: a name prefix that fills the window; an answer of the index small enough to
    // be sorted; a crowd (more rows than the search sorts at once) that fills the window
    // among the first names; a crowd spread over the names, walked in name order; a crowd
    // absent from the first names, sorted; the same for a word of two letters found
    // through the index's terms; a crowd narrowed by a word of two letters left out at
    // first; and a window held as items, read again without the held drugs.
    QStringList held;
    for (int k = 0; k < 450; ++k) {
        QStringList words { QStringLiteral("qcrowdine") };
        if (k % 50 == 7)
            words << QStringLiteral("qwalkine") << QStringLiteral("oqxa");
        const Row d = addDrug({ { QStringLiteral("name"), QStringLiteral("A%1").arg(k, 4, 10, QLatin1Char('0')) },
                                { QStringLiteral("generic_name"), words.join(QLatin1Char(' ')) },
                                { QStringLiteral("barcode"), QStringLiteral("9%1").arg(k, 7, 10, QLatin1Char('0')) } });
        if (k % 50 == 7 && k > 7)
            held << desk::s(d.value(QStringLiteral("id")));
    }
    for (int k = 0; k < 700; ++k) {
        QStringList words;
        if (k % 7 != 0)
            words << QStringLiteral("qwalkine");
        if (k % 5 != 0)
            words << QStringLiteral("qsortine");
        if (k % 20 == 0)
            words << QStringLiteral("qfewine");
        if (k % 4 != 0)
            words << QStringLiteral("oqxa");
        if (k % 3 == 0)
            words << QStringLiteral("zzq");
        const Row d = addDrug({ { QStringLiteral("name"), QStringLiteral("M%1").arg(k, 4, 10, QLatin1Char('0')) },
                                { QStringLiteral("generic_name"), words.join(QLatin1Char(' ')) },
                                { QStringLiteral("barcode"), QStringLiteral("8%1").arg(k, 7, 10, QLatin1Char('0')) } });
        if (k % 7 != 0 && held.size() < 67)
            held << desk::s(d.value(QStringLiteral("id")));
    }
    for (const QString& id : held)
        addItem({ { QStringLiteral("drug_id"), id } });

    const QStringList queries = {
        "A0", "a00", "M00",                      // names beginning with the query
        "qfewine", "qfew", "qsortine zzq",         // few matches
        "qcrowdine", "qcrowd",                     // a crowd among the first names
        "qwalkine", "qwalk", "qwalkine oqxa", "qxa", // spread over the names (held first)
        "qsortine", "qsort",                       // absent from the first names
        "qx", "zz",                                // two letters, through the index's terms
        "qwalkine zz", "qsortine zz", "qwalkine z", // a short word left out, then looked up
        "90000", "80001", "9000007", "90000449",   // barcodes (not in the search text here),
        "80000699", "0000044", "000004499",        // long numbers looked up by their end
    };
    db().syncSearchIndexes();
    expectSameAsPlain(*ph, db(), queries);
    // Rows written since the index was brought up to date: tested as they are.
    for (int k = 0; k < 700; k += 9)
        db().exec(QStringLiteral("UPDATE drugs SET search = ?, skey = ? WHERE name = ?"),
                  { k % 2 ? QStringLiteral("qwalkine zzq") : QStringLiteral("qcrowdine"), QStringLiteral("kwlkn"),
                    QStringLiteral("M%1").arg(k, 4, 10, QLatin1Char('0')) });
    addDrug({ { QStringLiteral("name"), QStringLiteral("A0000b") }, { QStringLiteral("generic_name"), QStringLiteral("qsortine qwalkine") } });
    ASSERT_GT(db().scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts_pending")), 0);
    expectSameAsPlain(*ph, db(), queries);
}

TEST_F(SearchIndex, AnExistingCatalogueIsIndexedAtTheNextStart)
{
    // A file from before the index (the same catalogue without it), and one whose index
    // holds the texts without their end mark, with rows noted since.
    for (const bool marked : { false, true }) {
        SCOPED_TRACE(marked ? "index without end marks" : "no index");
        QTemporaryDir copy;
        ASSERT_TRUE(copy.isValid());
        db().vacuumInto(QDir(copy.path()).filePath(QString::fromLatin1(desk::LocalDb::kFileName)));
        {
            const auto old = desk::LocalDb::open(copy.path());
            if (marked) {
                old->exec(QStringLiteral("DELETE FROM drugs_fts"));
                old->exec(QStringLiteral("INSERT INTO drugs_fts (rowid, search, skey, barcode) "
                                         "SELECT rowid, char(1) || search, ' ' || skey, barcode FROM drugs"));
                old->exec(QStringLiteral("INSERT INTO drugs_fts_pending (r) SELECT rowid FROM drugs LIMIT 5"));
            } else {
                for (const char* sql : { "DROP TABLE drugs_fts", "DROP TABLE drugs_fts_pending",
                                         "DROP TRIGGER drugs_fts_replace", "DROP TRIGGER drugs_fts_insert",
                                         "DROP TRIGGER drugs_fts_delete", "DROP TRIGGER drugs_fts_update" })
                    old->exec(QString::fromLatin1(sql));
            }
        }
        desk::Desk reopened(desk::LocalDb::open(copy.path()));
        Pharmacy other(reopened);
        EXPECT_EQ(reopened.db().scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts_pending")), 0);
        expectIndexInStep(other, reopened.db());
        expectSameAsPlain(other, reopened.db(), kOddQueries);
    }
}

} // namespace
} // namespace pharmacy::test
