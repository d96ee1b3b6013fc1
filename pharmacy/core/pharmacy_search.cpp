// Searching the pharmacy's items, and the barcode lookup; the catalogue's search is in
// pharmacy_search_drugs.cpp, both over their copies in memory in pharmacy_search_copies.cpp.
// These run on every keystroke of the counter's search box, over catalogues of tens of
// thousands of drugs, so they are built to cost little more than one substring pass over
// the catalogue (bench/counter_search_bench.cpp measures them against that pass).
#include "pharmacy/core/search_parts.h"

namespace pharmacy {

using namespace search_parts;

Rows Pharmacy::searchItems(const QString& query, int limit, bool all)
{
    const QString q = cleanQuery(query);
    const QString filter = all ? QStringLiteral("deleted_at IS NULL")
                               : QStringLiteral("deleted_at IS NULL AND (is_active IS NULL OR is_active = 1)");
    desk::LocalDb& db = m_desk.db();
    if (q.isEmpty())
        return db.q(QStringLiteral("SELECT * FROM ph_items WHERE ") + filter + QStringLiteral(" ORDER BY name LIMIT ?"),
                    { limit });
    if (const auto shown = itemsFromMemory(q, limit, all))
        return inOrder(db, QStringLiteral("ph_items"), *shown);

    const auto [cond, condArgs] = likeWhere(
        q,
        { QStringLiteral("name"), QStringLiteral("generic_name"), QStringLiteral("manufacturer"),
          QStringLiteral("strength") },
        QStringLiteral("search_key"));
    const QString nq = DrugSearch::normalize(q);
    // An item matches by its barcode, its shelf, or every word of the query in one of its
    // texts or its key; it ranks by the barcode, then where the name holds the query, the
    // generic name, the rest; then what is in stock, by name (and rowid among equal names).
    const QString match = filter + QStringLiteral(" AND (barcode = ? OR shelf = ? OR (") + cond + QStringLiteral("))");
    QVariantList matchArgs { q, q };
    matchArgs += condArgs;
    const QString rank = QStringLiteral("CASE WHEN barcode = ? THEN 0 WHEN name LIKE +? THEN 1 WHEN name LIKE +? THEN 2 "
                                        "WHEN generic_name LIKE +? THEN 3 ELSE 4 END");
    const QVariantList rankArgs { q, nq + QLatin1Char('%'), QLatin1Char('%') + nq + QLatin1Char('%'),
                                  QLatin1Char('%') + nq + QLatin1Char('%') };
    const QString stocked = QStringLiteral("CASE WHEN COALESCE(stock_units,0) > 0 THEN 0 ELSE 1 END");
    const QString order = QStringLiteral(" ORDER BY ") + rank + QStringLiteral(", ") + stocked
        + QStringLiteral(", name, rowid LIMIT ?");
    // The best `size` of the items `among` gives (a condition on the row), as rowids.
    const auto best = [&](const QString& among, const QVariantList& amongArgs, qint64 size) {
        QVariantList args = amongArgs;
        args += matchArgs;
        args += rankArgs;
        args << size;
        // The sorter keeps narrow rows; the items shown are read after.
        return rowids(db.q(QStringLiteral("SELECT rowid AS r FROM ph_items WHERE ") + among + match + order, args));
    };

    // Every match: those the items' index gives (the words or their keys; the rows written
    // since it was brought up to date, tested as they are), the barcode's and the shelf's;
    // every item where no word can be looked up.
    const auto pairTerms = [&](const QString& pair) { return termsBeginning(db, QStringLiteral("ph_items_fts"), pair); };
    // (FTS5 reads its query up to a NUL character: a query holding one is not looked up.)
    const QString lookup = q.contains(QChar(0))
        ? QString()
        : DrugSearch::narrowing(q, QStringLiteral("{name text}"), QStringLiteral("skey"), pairTerms);

    // Where the query matches many items (one or two letters, a common syllable or key),
    // testing and ranking every match costs a scan or more. The best then usually lie in
    // the first ranks, read rank by rank: each through the index where few items hold the
    // query in the texts that make the rank, otherwise walked in name order through the
    // name index, stock state by stock state, each walk stopping as soon as the list is
    // full. When the first ranks do not fill it, every match is ranked.
    const QList<uint> points = nq.toUcs4();
    // The first letters, in every way of writing them in either case (LIKE folds ASCII
    // letters only), in their binary order, which is the names' order.
    QStringList forms = asciiCaseForms(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                                         std::min<qsizetype>(points.size(), 2)));
    std::sort(forms.begin(), forms.end());
    const bool plainPrefix = !prefixEnd(forms.constFirst()).isEmpty() && !nq.contains(QLatin1Char('%'))
        && !nq.contains(QLatin1Char('_')) && !nq.contains(QChar(0));
    // Whether the index gives at least `count` items for an FTS5 query.
    const auto many = [&](const QString& ftsQuery, qint64 count = kDenseItems) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM ph_items_fts WHERE ph_items_fts MATCH ? "
                                        "LIMIT ?)"),
                         { ftsQuery, count })
            == count;
    };
    // Ranking every match the index gives costs about as much as walking as many items in
    // name order: the walks pay where the matches are a good part of the items.
    const qint64 common
        = std::max<qint64>(kDenseItems, desk::i(db.scalar(QStringLiteral("SELECT MAX(rowid) FROM ph_items"))) / 12);
    if (limit > 0 && plainPrefix && (lookup.isEmpty() || many(lookup, common))) {
        QVariantList out;
        // The best of the ranks `ranks` among the items `among` gives, added to the list.
        const auto add = [&](const QString& among, const QVariantList& amongArgs, const QString& ranks) {
            out += best(among + QStringLiteral(" AND ") + rank + ranks + QStringLiteral(" AND "), amongArgs + rankArgs,
                        limit - out.size());
        };
        // The best of one rank and stock state among the items `among` gives, walked in
        // name order (a walk of the name index stops as soon as it has them).
        const auto walk = [&](const QString& among, const QVariantList& amongArgs, int rankIs, int stockedIs) {
            QVariantList args = amongArgs;
            args += rankArgs;
            args << stockedIs;
            args += matchArgs;
            args << limit - out.size();
            out += rowids(db.q(QStringLiteral("SELECT rowid AS r FROM ph_items WHERE ") + among + QStringLiteral(" AND ")
                                   + rank + QStringLiteral(" = %1 AND ").arg(rankIs) + stocked
                                   + QStringLiteral(" = ? AND ") + match + QStringLiteral(" ORDER BY name, rowid LIMIT ?"),
                               args));
        };
        const QString indexed = QStringLiteral(
            "rowid IN (SELECT rowid FROM ph_items_fts WHERE ph_items_fts MATCH ? UNION ALL SELECT r FROM ph_items_fts_pending)");
        const bool long3 = points.size() >= 3;
        // Rank 0: the barcode.
        add(QStringLiteral("barcode = ?"), { q }, QStringLiteral(" = 0"));
        // Ranks 1 and 2: the name beginning with the query, or holding it.
        const QString inName = QStringLiteral("name : ") + DrugSearch::phrase(nq);
        if (out.size() < limit && long3 && !many(inName)) {
            add(indexed, { inName }, QStringLiteral(" BETWEEN 1 AND 2"));
        } else {
            // Rank 1 in ranges of the name index, one for each way of writing the first
            // letters; rank 2 tested in the name index (an item's row is read only for a
            // name that holds the query).
            for (const int stockedIs : { 0, 1 }) {
                for (const QString& v : forms) {
                    if (out.size() < limit)
                        walk(QStringLiteral("name >= ? AND name < ?"), { v, prefixEnd(v) }, 1, stockedIs);
                }
            }
            for (const int stockedIs : { 0, 1 }) {
                if (out.size() < limit)
                    walk(QStringLiteral("name LIKE +?"), { QLatin1Char('%') + nq + QLatin1Char('%') }, 2, stockedIs);
            }
        }
        // Rank 3, the generic name holding the query, where few other texts hold it; then
        // rank 4 in stock among the first names: those found there are the first of all.
        const QString inText = QStringLiteral("text : ") + DrugSearch::phrase(nq);
        if (out.size() < limit && long3 && !many(inText)) {
            add(indexed, { inText }, QStringLiteral(" = 3"));
            // (Items without a name come first; the walk over the others stops at the
            // name of the sample's last item, or at once when it has enough.)
            if (out.size() < limit)
                walk(QStringLiteral("name IS NULL"), {}, 4, 0);
            if (out.size() < limit)
                walk(QStringLiteral("name <= COALESCE((SELECT name FROM ph_items ORDER BY name, rowid LIMIT 1 OFFSET ?), "
                                    "(SELECT MAX(name) FROM ph_items))"),
                     { kDenseSample - 1 }, 4, 0);
        }
        if (out.size() == limit)
            return inOrder(db, QStringLiteral("ph_items"), out);
    }

    if (lookup.isEmpty())
        return inOrder(db, QStringLiteral("ph_items"), best(QString(), {}, limit));
    return inOrder(db, QStringLiteral("ph_items"),
                   best(QStringLiteral("rowid IN (SELECT rowid FROM ph_items WHERE barcode = ? UNION ALL SELECT rowid "
                                       "FROM ph_items WHERE shelf = ? UNION ALL SELECT rowid FROM ph_items_fts WHERE "
                                       "ph_items_fts MATCH ? UNION ALL SELECT r FROM ph_items_fts_pending) AND "),
                        { q, q, lookup }, limit));
}

std::optional<Row> Pharmacy::byBarcode(const QString& code)
{
    const QString q = cleanQuery(code);
    // An empty scan would otherwise match every item saved with an empty barcode.
    if (q.isEmpty())
        return std::nullopt;
    return m_desk.db().one(
        QStringLiteral("SELECT * FROM ph_items WHERE deleted_at IS NULL AND barcode = ? LIMIT 1"), { q });
}

} // namespace pharmacy
