// The counter's searches return exactly what their plain forms return (the condition of
// DrugSearch::where as written, a correlated test of held drugs per matching drug), over
// a catalogue large enough for dense matches, with items linked by drug, by barcode
// only, deleted, and holding most of the best-ranked drugs of a prefix.
#include "pharmacy_fixture.h"

#include <QRandomGenerator>

namespace pharmacy::test {
namespace {

class Search : public PharmacyFixture
{
protected:
    void SetUp() override
    {
        PharmacyFixture::SetUp();
        QRandomGenerator rng(7311u); // fixed generator: the same catalogue every run
        const char* latin[] = { "pa", "Pa", "ra", "no", "vex", "tal", "mi", "zor", "lin", "dol", "cef", "amo", "ka", "lo" };
        const char* arabic[] = { "با", "را", "نو", "فكس", "تال", "مي", "زور", "لين", "دول", "سيف" };
        const char* generics[] = { "Paracetamol", "Amoxicillin", "Cetirizine", "Omeprazole", "" };
        for (int k = 0; k < 1500; ++k) {
            QString name;
            if (k % 9 == 0) {
                // Arabic names, some with a hamza or a diacritic that the search text drops.
                for (int s = 0; s < 2 + rng.bounded(2); ++s)
                    name += QString::fromUtf8(arabic[rng.bounded(int(std::size(arabic)))]);
                if (k % 27 == 0)
                    name = QStringLiteral("أ") + name;
                if (k % 45 == 0)
                    name.insert(1, QChar(0x064E));
            } else {
                for (int s = 0; s < 2 + rng.bounded(2); ++s)
                    name += QString::fromLatin1(latin[rng.bounded(int(std::size(latin)))]);
            }
            if (k % 50 == 0)
                name = QStringLiteral("Zeta"); // equal names: ties broken the same way
            QVariant barcode = QStringLiteral("6210%1").arg(100000 + k * 7);
            if (k % 31 == 0)
                barcode = QString();
            if (k % 37 == 0)
                barcode = QVariant();
            const Row d = addDrug({ { QStringLiteral("name"), name },
                                    { QStringLiteral("generic_name"),
                                      QString::fromLatin1(generics[rng.bounded(int(std::size(generics)))]) },
                                    { QStringLiteral("barcode"), barcode } });
            drugs << d;
        }
        // Items: linked by drug, linked by barcode only, deleted (holding nothing), and one
        // with an empty barcode (which must not hold drugs without barcode).
        for (int k = 0; k < drugs.size(); ++k) {
            const Row& d = drugs[k];
            const bool pa = desk::s(d.value(QStringLiteral("name"))).startsWith(QStringLiteral("Pa"));
            if (k % 7 == 0 || pa)
                addItem({ { QStringLiteral("name"), d.value(QStringLiteral("name")) },
                          { QStringLiteral("drug_id"), d.value(QStringLiteral("id")) },
                          { QStringLiteral("barcode"), d.value(QStringLiteral("barcode")) } });
            else if (k % 11 == 0)
                addItem({ { QStringLiteral("name"), QStringLiteral("By code %1").arg(k) },
                          { QStringLiteral("barcode"), d.value(QStringLiteral("barcode")) } });
            else if (k % 13 == 0) {
                const Row gone = addItem({ { QStringLiteral("name"), d.value(QStringLiteral("name")) },
                                           { QStringLiteral("drug_id"), d.value(QStringLiteral("id")) } });
                ph->_saveItem({ { QStringLiteral("deleted_at"), desk::nowUtc() } }, desk::s(gone.value("id")));
            }
        }
        addItem({ { QStringLiteral("name"), QStringLiteral("Empty code") }, { QStringLiteral("barcode"), QString() } });
    }

    // The catalogue search in its plain form: DrugSearch::where as written, the held test
    // per matching drug; rowid breaks ties of the rank and name.
    QStringList plainDrugs(const QString& query, bool all, int limit)
    {
        const QString q = desk::latinDigits(query.trimmed());
        if (q.size() < 2)
            return {};
        const auto [cond, condArgs] = desk::DrugSearch::where(q, { QStringLiteral("search") }, QStringLiteral("skey"));
        const QString nq = desk::DrugSearch::normalize(q);
        QVariantList args { q };
        args += condArgs;
        args << nq + QLatin1Char('%') << nq + QLatin1Char('%') << limit;
        return ids(db().q(
            QStringLiteral("SELECT d.* FROM drugs d WHERE (d.barcode = ? OR (") + cond + QStringLiteral(")) AND (")
                + (all ? QStringLiteral("1") : QStringLiteral("0"))
                + QStringLiteral(" OR NOT EXISTS (SELECT 1 FROM ph_items i WHERE i.deleted_at IS NULL AND (i.drug_id = d.id "
                                 "OR (d.barcode IS NOT NULL AND d.barcode <> '' AND i.barcode = d.barcode)))) "
                                 "ORDER BY CASE WHEN LOWER(d.name) LIKE ? THEN 0 WHEN d.search LIKE ? THEN 1 ELSE 2 END, "
                                 "d.name, d.rowid LIMIT ?"),
            args));
    }

    QList<Row> drugs;
};

const QStringList kQueries = {
    // Dense: barcode prefixes and short prefixes that match most of the catalogue.
    "62", "621", "6210", "62101", "٦٢١٠", "pa", "Pa", "PA", "ra", "lo", "با",
    // Held: every drug whose name begins with "Pa" (the best-ranked of "pa") is an item.
    "pal", "pamo", "Pacef",
    // Keys: Latin and Arabic spellings of one name, several words.
    "palin", "بالين", "نوتال", "ravex", "رافكس", "vexdol mi", "cet", "cetirizine", "سيتريزين", "amoxicillin 62",
    // Exact barcodes, an unknown word, wildcard characters, diacritics and hamza.
    "6210100007", "6210100210", "zzz", "a_b", "p%", "%", "__", "أبا", "بَا", "zeta", "ZETA", "Zeta pa",
};

TEST_F(Search, CatalogueFindsWhatThePlainSearchFinds)
{
    // The catalogue as written (its rows noted for the index), then indexed, then in memory.
    for (const int mode : { 0, 1, 2 }) {
        SCOPED_TRACE(mode == 0 ? "noted" : mode == 1 ? "indexed" : "in memory");
        if (mode == 1)
            db().syncSearchIndexes();
        if (mode == 2) {
            ASSERT_TRUE(ph->loadSearchMemory());
        }
        for (const QString& query : kQueries) {
            for (const DrugQuery options :
                 { DrugQuery {}, DrugQuery { .limit = 6 }, DrugQuery { .limit = 3 }, DrugQuery { .all = true },
                   DrugQuery { .all = true, .limit = 50 }, DrugQuery { .limit = 60 }, DrugQuery { .limit = -1 } }) {
                SCOPED_TRACE(query.toStdString() + " all=" + std::to_string(options.all)
                             + " limit=" + std::to_string(options.limit));
                EXPECT_EQ(ids(ph->searchDrugs(query, options)), plainDrugs(query, options.all, options.limit));
            }
        }
    }
}

TEST_F(Search, ItemsFindWhatThePlainSearchFinds)
{
    for (const bool memory : { false, true }) {
        if (memory) {
            ASSERT_TRUE(ph->loadSearchMemory());
        }
        for (const QString& query : kQueries + QStringList { "", "By code", "Empty", "By code 1" }) {
            SCOPED_TRACE(query.toStdString() + (memory ? " in memory" : ""));
            EXPECT_EQ(ids(ph->searchItems(query, 12)), plainItems(db(), query, 12));
        }
    }
}

} // namespace
} // namespace pharmacy::test
