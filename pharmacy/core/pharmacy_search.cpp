// Searching items and the drug catalogue, and the barcode lookup. These run on every
// keystroke of the counter's search box, over catalogues of tens of thousands of drugs,
// so they are built to cost little more than one substring pass over the catalogue
// (bench/counter_search_bench.cpp measures them against that pass).
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "pharmacy/core/search_memory.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include <algorithm>
#include <optional>

namespace pharmacy {

using desk::DrugSearch;

namespace {

QString cleanQuery(const QString& query) { return desk::latinDigits(query.trimmed()); }

// How many drugs, in name order, the catalogue search reads to recognise dense matches.
constexpr qint64 kDenseSample = 400;
// How many items the items' index may give before testing and ranking them all costs more
// than reading the best through the name index.
constexpr qint64 kDenseItems = 120;
// The index's answer for every match is sorted (each of its rows read, a page of the
// table each) when it holds fewer than kSorted rows; a larger answer is looked for among
// the first names, and when at least 1/kSpread of the rows wanted lay there, read in
// name order (the name index walked, each entry looked up in the answer, until the
// window is full), otherwise sorted.
constexpr qint64 kSorted = 400;
constexpr qint64 kSpread = 8;

// The patterns of LIKE are bound as "+?": SQLite prepares a statement again whenever a
// value bound straight to the right of a LIKE changes (in case the pattern could use an
// index), which here is at every keystroke, for several statements each; "+?" is the
// same value and keeps the statement as prepared.
QString likePlus(QString sql)
{
    sql.replace(QStringLiteral(" LIKE ?"), QStringLiteral(" LIKE +?"));
    return sql;
}

// DrugSearch::where with the columns compared as they are stored: SQLite's LIKE already
// ignores the case of ASCII letters and its LOWER() folds nothing else, so
// "LOWER(c) LIKE ?" matches exactly the rows "c LIKE ?" matches, but first copies the
// text of every row it scans.
std::pair<QString, QVariantList> likeWhere(const QString& q, const QStringList& columns, const QString& keyColumn)
{
    auto [cond, args] = DrugSearch::where(q, columns, keyColumn);
    for (const QString& c : columns)
        cond.replace(QStringLiteral("LOWER(") + c + QStringLiteral(") LIKE ?"), c + QStringLiteral(" LIKE ?"));
    return { likePlus(cond), args };
}

// The first string after every string that begins with `prefix`, in SQLite's binary
// order (UTF-8 keeps the order of code points): `prefix` with its last code point one
// higher. Empty when there is none to make.
QString prefixEnd(const QString& prefix)
{
    QList<uint> points = prefix.toUcs4();
    if (points.isEmpty())
        return {};
    const uint last = points.last() + 1;
    if (last > 0x10FFFF || (last >= 0xD800 && last <= 0xDFFF))
        return {};
    points.last() = last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

// Every way of writing `text` with its ASCII letters in either case (the first three
// letters of a query: eight forms at most).
QStringList asciiCaseForms(const QString& text)
{
    QStringList out { QString() };
    for (const QChar c : text) {
        const bool letter = c.unicode() < 0x80 && c.isLetter();
        QStringList next;
        for (const QString& f : out) {
            if (letter) {
                next << f + c.toUpper() << f + c.toLower();
            } else {
                next << f + c;
            }
        }
        out = next;
    }
    return out;
}

QVariantList rowids(const Rows& rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const Row& r : rows)
        out << r.value(QStringLiteral("r"));
    return out;
}

QString marks(qsizetype count) { return QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')); }

// The terms (trigrams) of the trigram index `fts` that begin with `pair`, through its
// vocabulary table made by LocalDb::open.
QStringList termsBeginning(desk::LocalDb& db, const QString& fts, const QString& pair)
{
    QStringList terms;
    for (const Row& r : db.q(QStringLiteral("SELECT term FROM temp.") + fts
                                 + QStringLiteral("_terms WHERE term >= ? AND term < ?"),
                             { pair, prefixEnd(pair) }))
        terms << desk::s(r.value(QStringLiteral("term")));
    return terms;
}

// The rows of `table` with these rowids, every column, in the order given (each row's map
// built once: taking a column out of a row read would copy it whole).
Rows inOrder(desk::LocalDb& db, const QString& table, const QVariantList& shown)
{
    if (shown.isEmpty())
        return {};
    QString list = QStringLiteral("[");
    for (const QVariant& r : shown) {
        if (list.size() > 1)
            list += QLatin1Char(',');
        list += QString::number(desk::i(r));
    }
    list += QLatin1Char(']');
    return db.q(QStringLiteral("SELECT t.* FROM json_each(?) j JOIN ") + table
                    + QStringLiteral(" t ON t.rowid = j.value ORDER BY j.key"),
                { list });
}

// The patterns DrugSearch::where binds, word by word: for each word, one per text column
// (its "%word%") and then those of the key column.
struct WordPatterns
{
    QList<QStringList> columns; // per word
    QList<QStringList> keys;    // per word
    bool any = true;            // false: no word (the condition is true for every row)
};

WordPatterns wordPatterns(const QString& q, const QStringList& columns, const QString& keyColumn)
{
    const auto [cond, args] = DrugSearch::where(q, columns, keyColumn);
    WordPatterns out;
    if (cond == QLatin1String("1")) {
        out.any = false;
        return out;
    }
    qsizetype at = 0;
    for (const QString& group : cond.split(QStringLiteral(" AND "))) {
        const qsizetype marks = group.count(QLatin1Char('?'));
        QStringList cols, keys;
        for (qsizetype k = 0; k < marks; ++k)
            (k < columns.size() ? cols : keys) << desk::s(args.value(at + k));
        at += marks;
        out.columns << cols;
        out.keys << keys;
    }
    return out;
}

// Sets in `rows` the rows where every word matches one of `texts` or the key: the longest
// word marked over every row at once, each other word tested on the rows left (or marked
// over every row too, when many are left).
void markWords(const WordPatterns& words, const std::vector<const memory::Texts*>& texts, const memory::Texts& key,
               std::vector<char>& rows)
{
    const size_t n = rows.size();
    if (!words.any) {
        std::fill(rows.begin(), rows.end(), 1);
        return;
    }
    struct Word
    {
        std::vector<memory::Like> columns, keys;
        qsizetype length = 0;
    };
    std::vector<Word> list;
    for (qsizetype w = 0; w < words.columns.size(); ++w) {
        Word word;
        for (qsizetype c = 0; c < words.columns[w].size() && c < qsizetype(texts.size()); ++c)
            word.columns.emplace_back(words.columns[w][c]);
        for (const QString& k : words.keys[w])
            word.keys.emplace_back(k);
        for (const memory::Like& l : word.columns)
            word.length = std::max(word.length, l.literal().size());
        list.push_back(std::move(word));
    }
    std::stable_sort(list.begin(), list.end(), [](const Word& a, const Word& b) { return a.length > b.length; });
    std::vector<char> marked;
    size_t left = n;
    for (size_t w = 0; w < list.size(); ++w) {
        const Word& word = list[w];
        if (w == 0 || left * 8 > n) {
            std::vector<char>& into = w == 0 ? rows : marked;
            if (w > 0)
                marked.assign(n, 0);
            for (size_t c = 0; c < word.columns.size(); ++c)
                texts[c]->mark(word.columns[c], into);
            for (const memory::Like& k : word.keys)
                key.mark(k, into);
            if (w > 0)
                for (size_t r = 0; r < n; ++r)
                    rows[r] = char(rows[r] && marked[r]);
        } else {
            for (size_t r = 0; r < n; ++r) {
                if (!rows[r])
                    continue;
                bool found = false;
                for (size_t c = 0; c < word.columns.size() && !found; ++c)
                    found = texts[c]->matches(qsizetype(r), word.columns[c]);
                for (size_t k = 0; k < word.keys.size() && !found; ++k)
                    found = key.matches(qsizetype(r), word.keys[k]);
                rows[r] = char(found);
            }
        }
        left = size_t(std::count(rows.begin(), rows.end(), 1));
    }
}

bool matchesText(const memory::Texts& t, qsizetype row, const memory::Like& pattern)
{
    return !t.isNull(row) && pattern.matchesFolded(t.at(row), t.length(row));
}

// A drug is held when a live item links it or carries its non-empty barcode.
const QString kHeld = QStringLiteral(
    "(EXISTS (SELECT 1 FROM ph_items i WHERE i.drug_id = d.id AND i.deleted_at IS NULL) OR (d.barcode IS NOT NULL "
    "AND d.barcode <> '' AND EXISTS (SELECT 1 FROM ph_items i WHERE i.barcode = d.barcode AND i.deleted_at IS NULL)))");

QString jsonList(const QVariantList& rowids)
{
    QString list = QStringLiteral("[");
    for (const QVariant& r : rowids) {
        if (list.size() > 1)
            list += QLatin1Char(',');
        list += QString::number(desk::i(r));
    }
    return list + QLatin1Char(']');
}

} // namespace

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

Rows Pharmacy::searchDrugs(const QString& query, DrugQuery options)
{
    const QString q = cleanQuery(query);
    if (q.size() < 2 || options.limit == 0)
        return {};
    if (const auto shown = drugsFromMemory(q, options))
        return inOrder(m_desk.db(), QStringLiteral("drugs"), *shown);
    const auto [cond, condArgs] = likeWhere(q, { QStringLiteral("search") }, QStringLiteral("skey"));
    const QString nq = DrugSearch::normalize(q);
    desk::LocalDb& db = m_desk.db();

    const QString match = QStringLiteral("(d.barcode = ? OR (") + cond + QStringLiteral("))");
    QVariantList matchArgs { q };
    matchArgs += condArgs;
    // Where the query's words can be looked up in the catalogue's trigram index, a pass
    // over every match tests the condition only on the rows the index gives (every row
    // holding the words or their keys, or the barcode); otherwise on every row.
    // (FTS5 reads its query up to a NUL character: a query holding one is not looked up.)
    const bool noNul = !q.contains(QChar(0));
    // The rows the index answers for, and those written since it was last brought up to
    // date (noted by the catalogue's triggers; the writers index them, never a keystroke,
    // which would then wait behind another connection's write): their indexed text may
    // be missing or old, so they are tested as they are now.
    const QString indexed
        = QStringLiteral("(SELECT rowid FROM drugs_fts WHERE drugs_fts MATCH ? UNION ALL SELECT r FROM drugs_fts_pending)");
    // A word of two letters is looked up through the index's trigrams beginning with it,
    // once the first names (below) showed its matches to be sparse there: where they
    // are dense the rows of those trigrams are a good part of the catalogue, read
    // through the index at a higher cost than a scan.
    bool sparse = false;
    const auto pairTerms = [&](const QString& pair) { return termsBeginning(db, QStringLiteral("drugs_fts"), pair); };
    // The index's query for every match, or empty when it cannot tell (a pass then scans).
    const auto everyMatch = [&]() -> QString {
        std::function<QStringList(const QString&)> pairs;
        if (sparse)
            pairs = pairTerms;
        // A query of one word that is its own barcode phrase (as the index folds it) looks
        // the word up in the search text and the barcode at once: one phrase read instead of
        // two, most of whose trigrams are in both (the search text holds the barcode).
        const QStringList ws = DrugSearch::words(q);
        QString folded = q;
        for (QChar& c : folded)
            if (c.unicode() < 0x80)
                c = c.toLower();
        const bool together = noNul && ws.size() == 1 && ws.first() == folded && q.toUcs4().size() >= 3
            && DrugSearch::foldsToItself(folded);
        const QString words = noNul ? DrugSearch::narrowing(q,
                                                            together ? QStringLiteral("{search barcode}")
                                                                     : QStringLiteral("search"),
                                                            QStringLiteral("skey"), pairs)
                                    : QString();
        if (together)
            return words;
        // The barcode equal to the query: a phrase of it, or for two characters (which
        // the index holds before its end mark) the terms beginning with it, folded.
        QString barcode;
        if (q.toUcs4().size() >= 3) {
            barcode = QStringLiteral("barcode : ") + DrugSearch::phrase(q);
        } else if (sparse) {
            if (DrugSearch::foldsToItself(folded))
                barcode = DrugSearch::anyTerm(QStringLiteral("barcode"), pairTerms(folded));
        }
        if (words.isEmpty() || barcode.isEmpty())
            return {};
        return QLatin1Char('(') + words + QStringLiteral(") OR ") + barcode;
    };
    // The condition of a pass over every match, and its arguments.
    const auto anyMatch = [&]() -> std::pair<QString, QVariantList> {
        const QString fts = everyMatch();
        if (fts.isEmpty())
            return { match, matchArgs };
        QVariantList args { fts };
        args += matchArgs;
        return { QStringLiteral("d.rowid IN ") + indexed + QStringLiteral(" AND ") + match, args };
    };
    // The rank: the name begins with the query (0), the names' search text does (1), the
    // rest (2); then by name, and by rowid so that equal names keep one order. The search
    // text is stored normalized (lower case), so "begins with" is a range of the binary
    // order, tested without a call of LIKE, unless the query holds a LIKE wildcard.
    const QString end = prefixEnd(nq);
    const bool plainPrefix = !end.isEmpty() && !nq.contains(QLatin1Char('%')) && !nq.contains(QLatin1Char('_'));
    const QString searchPrefix
        = plainPrefix ? QStringLiteral("(d.search >= ? AND d.search < ?)") : QStringLiteral("d.search LIKE +?");
    const QVariantList searchPrefixArgs
        = plainPrefix ? QVariantList { nq, end } : QVariantList { nq + QLatin1Char('%') };
    const QString rank = QStringLiteral("CASE WHEN d.name LIKE +? THEN 0 WHEN ") + searchPrefix
        + QStringLiteral(" THEN 1 ELSE 2 END");
    QVariantList rankArgs { nq + QLatin1Char('%') };
    rankArgs += searchPrefixArgs;
    // A drug is held when a live item links it or carries its non-empty barcode.
    const QString held = QStringLiteral(
        "(EXISTS (SELECT 1 FROM ph_items i WHERE i.drug_id = d.id AND i.deleted_at IS NULL) OR (d.barcode IS NOT NULL "
        "AND d.barcode <> '' AND EXISTS (SELECT 1 FROM ph_items i WHERE i.barcode = d.barcode AND i.deleted_at IS NULL)))");
    // Every match ranked through one sorter of narrow rows (rowid, rank, name).
    const auto ranked = [&](const QString& extra, qint64 size) {
        const auto [every, everyArgs] = anyMatch();
        QVariantList args = rankArgs;
        args += everyArgs;
        args << size;
        return rowids(db.q(QStringLiteral("SELECT d.rowid AS r, ") + rank
                               + QStringLiteral(" AS rank, d.name AS name FROM drugs d WHERE ") + every + extra
                               + QStringLiteral(" ORDER BY rank, name, r LIMIT ?"),
                           args));
    };
    // The first `size` matches of rank 2 (and `extra`) among the first names, read
    // through the name index, in name order.
    const auto firstNames = [&](qint64 size, const QString& extra) {
        QVariantList args { kDenseSample };
        args += matchArgs;
        args += rankArgs;
        args << size;
        return rowids(db.q(
            QStringLiteral("SELECT s.r AS r FROM (SELECT rowid AS r, name FROM drugs ORDER BY name, rowid LIMIT ?) s "
                           "JOIN drugs d ON d.rowid = s.r WHERE ")
                + match + QStringLiteral(" AND ") + rank + QStringLiteral(" = 2") + extra
                + QStringLiteral(" ORDER BY s.name, s.r LIMIT ?"),
            args));
    };

    // Most queries are taken rank by rank (below); not those holding a LIKE wildcard or a
    // NUL, or of a single character once normalized.
    const QList<uint> points = nq.toUcs4();
    const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                           std::min<qsizetype>(points.size(), 3));
    const bool byRank = plainPrefix && noNul && !prefixEnd(head).isEmpty() && points.size() >= 2;

    // The best `size` matches (and `extra`) as rowids, in rank order, rank by rank, so that
    // a rank that fills the window stops its pass there and the ranks after it are not read.
    const auto rankByRank = [&](qint64 size, const QString& extra) -> QVariantList {
        // Rank 0 lies in ranges of the name index, one for each way of writing the first
        // letters in either case (LIKE folds ASCII letters only; case never changes the
        // last letter's end), each read in name order, the ranges in name order too:
        // a two-letter prefix that begins a thousand names reads the first few.
        QVariantList out;
        QStringList forms = asciiCaseForms(head);
        std::sort(forms.begin(), forms.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        for (const QString& v : forms) {
            QVariantList args { v, prefixEnd(v), nq + QLatin1Char('%') };
            args += matchArgs;
            args << size - out.size();
            out += rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE d.name >= ? AND d.name < ? "
                                              "AND d.name LIKE +? AND ")
                                   + match + extra + QStringLiteral(" ORDER BY d.name, d.rowid LIMIT ?"),
                               args));
            if (out.size() == size)
                return out;
        }
        // Rank 1, whose rows hold the start mark and the query in their indexed search text.
        const auto rankOne = [&]() {
            QVariantList args { QStringLiteral("search : ") + DrugSearch::phrase(QChar(1) + nq) };
            args += rankArgs;
            args += matchArgs;
            args << size - out.size();
            return rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE d.rowid IN ") + indexed
                                   + QStringLiteral(" AND ") + rank + QStringLiteral(" = 1 AND ") + match + extra
                                   + QStringLiteral(" ORDER BY +d.name, d.rowid LIMIT ?"),
                               args));
        };
        // The index's answer to `fts`, read once: its first kSorted rows (in rowid order)
        // as a JSON array, whether that is all of it, and if not, the last rowid read (the
        // rest is read from there on when needed).
        struct Answer
        {
            QString fts;
            qint64 count = 0;
            QVariant rows, last;
        };
        const auto answer = [&](const QString& fts) {
            const Row a = db.q(QStringLiteral("SELECT COUNT(*) AS n, MAX(r) AS last, json_group_array(r) AS rs FROM "
                                              "(SELECT rowid AS r FROM drugs_fts WHERE drugs_fts MATCH ? ORDER BY rowid LIMIT ?)"),
                               { fts, kSorted })
                              .value(0);
            return Answer { fts, desk::i(a.value(QStringLiteral("n"))), a.value(QStringLiteral("rs")),
                            a.value(QStringLiteral("last")) };
        };
        // The rows of an answer (with those noted since the index was brought up to date), as
        // a condition on d.rowid (`walk`: tested as the name index passes each entry, rather
        // than looked up one by one).
        const auto within = [&](const Answer& a, bool walk, QVariantList& args) {
            args << a.rows;
            QString rows = QStringLiteral("(SELECT value FROM json_each(?) UNION ALL ");
            if (a.count >= kSorted) {
                rows += QStringLiteral("SELECT rowid FROM drugs_fts WHERE drugs_fts MATCH ? AND rowid > ? UNION ALL ");
                args << a.fts << a.last;
            }
            return (walk ? QStringLiteral("+d.rowid IN ") : QStringLiteral("d.rowid IN ")) + rows
                + QStringLiteral("SELECT r FROM drugs_fts_pending) AND ");
        };
        // Ranks 1 and 2 among an answer's rows (or all rows), sorted, each row read (a page
        // of the table each).
        const auto sorted = [&](const std::optional<Answer>& a) {
            QVariantList args;
            const QString from = a ? within(*a, false, args) : QString();
            args += rankArgs;
            args += matchArgs;
            args += rankArgs;
            args << size - out.size();
            return out
                + rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE ") + from + rank
                                  + QStringLiteral(" > 0 AND ") + match + extra + QStringLiteral(" ORDER BY ") + rank
                                  + QStringLiteral(", +d.name, d.rowid LIMIT ?"),
                              args));
        };
        // Rank 1, then rank 2 in name order: the name index walked, each entry looked up in
        // the answer, stopping once the window is full.
        const auto walked = [&](const Answer& a) {
            out += rankOne();
            QVariantList args;
            const QString from = within(a, true, args);
            args += rankArgs;
            args += matchArgs;
            args << size - out.size();
            return out
                + rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE ") + from + rank
                                  + QStringLiteral(" = 2 AND ") + match + extra
                                  + QStringLiteral(" ORDER BY d.name, d.rowid LIMIT ?"),
                              args));
        };
        // Whether the index's query looks up every word (otherwise its answer holds rows
        // that the words left out do not match).
        const auto everyWord = [&] {
            for (const QString& w : DrugSearch::words(q)) {
                const qsizetype length = w.toUcs4().size();
                if (length < 2 || (length == 2 && !(sparse && DrugSearch::foldsToItself(w))))
                    return false;
            }
            return true;
        };
        const qint64 wanted = size - out.size();
        // Where rank 2 crowds the first names, its best are there, whatever rank 1 takes.
        const auto crowded = [&](const QVariantList& first) {
            out += rankOne();
            out += first;
            return out.mid(0, size);
        };
        // An answer of fewer than kSorted rows is sorted at once. A larger one is a crowd,
        // whose best of rank 2 the first names may hold; otherwise it is read in name order
        // when a fair part of the window lay there (it is spread over the names) and every
        // word was looked up, or sorted.
        const auto byAnswer = [&](const Answer& a, const std::optional<QVariantList>& sample) {
            if (a.count == 0 && qint64(db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts_pending"))) == 0)
                return out;
            if (a.count < kSorted)
                return sorted(a);
            const QVariantList first = sample ? *sample : firstNames(wanted, extra);
            if (first.size() == wanted)
                return crowded(first);
            if (everyWord() && first.size() * kSpread >= wanted)
                return walked(a);
            return sorted(a);
        };

        // Words of three letters or more are looked up in the index at once.
        if (const QString fts = everyMatch(); !fts.isEmpty()) {
            const Answer a = answer(fts);
            if (a.count < kSorted || everyWord())
                return byAnswer(a, std::nullopt);
            // A crowd, while words of two letters were left out: the first names, then the
            // answer with those words too.
            const QVariantList first = firstNames(wanted, extra);
            if (first.size() == wanted)
                return crowded(first);
            sparse = true;
            const QString all = everyMatch();
            return all.isEmpty() ? sorted(std::nullopt) : byAnswer(answer(all), first);
        }
        // Otherwise the first names are read first: a short word's matches are often a crowd,
        // whose index terms (below) would cost more than a scan.
        const QVariantList first = firstNames(wanted, extra);
        if (first.size() == wanted)
            return crowded(first);
        sparse = true;
        const QString fts = everyMatch();
        if (fts.isEmpty())
            return sorted(std::nullopt);
        return byAnswer(answer(fts), first);
    };

    // The best `size` matches as rowids, in rank order, where the query is not taken rank
    // by rank.
    const auto window = [&](qint64 size) -> QVariantList {
        // Where matches are dense (a barcode's first digits), ranking every one of them
        // costs more than finding them. The best of rank 2 then lie among the first
        // names, read through the name index; ranks 0 and 1 take one pass whose prefix
        // tests fail at once on almost every row.
        const QVariantList dense = firstNames(size, QString());
        if (dense.size() < size) {
            sparse = true;
            return ranked(QString(), size);
        }
        QVariantList prefixArgs = rankArgs;
        prefixArgs << nq + QLatin1Char('%');
        prefixArgs += searchPrefixArgs;
        prefixArgs += matchArgs;
        prefixArgs << size;
        QVariantList out = rowids(db.q(QStringLiteral("SELECT d.rowid AS r, ") + rank
                                           + QStringLiteral(" AS rank, d.name AS name FROM drugs d WHERE (d.name LIKE +? OR ")
                                           + searchPrefix + QStringLiteral(") AND ") + match
                                           + QStringLiteral(" ORDER BY rank, name, r LIMIT ?"),
                                       prefixArgs));
        out += dense;
        return out.mid(0, size);
    };

    QVariantList shown;
    bool done = false;
    if (options.limit > 0) {
        const qint64 size = options.all ? options.limit : options.limit * 4 + 16;
        const QVariantList best = byRank ? rankByRank(size, QString()) : window(size);
        if (options.all || best.isEmpty()) {
            shown = best;
            done = true;
        } else {
            // The held test runs on this window only (two index probes a drug), never on
            // every match: a short prefix matches most of the catalogue.
            QSet<qint64> heldRows;
            for (const Row& r : db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE d.rowid IN (")
                                         + marks(best.size()) + QStringLiteral(") AND ") + held,
                                     best))
                heldRows.insert(desk::i(r.value(QStringLiteral("r"))));
            for (const QVariant& r : best) {
                if (!heldRows.contains(desk::i(r)))
                    shown << r;
                if (shown.size() == options.limit)
                    break;
            }
            done = shown.size() == options.limit || best.size() < size;
        }
    }
    // The window was mostly held already (or no limit was asked): the matches not held,
    // rank by rank, or every match at once.
    if (!done) {
        const QString notHeld = QStringLiteral(" AND NOT ") + held;
        if (byRank && options.limit > 0)
            shown = rankByRank(options.limit, notHeld);
        else
            shown = ranked(options.all ? QString() : notHeld, options.limit);
    }
    if (shown.isEmpty())
        return {};

    return inOrder(db, QStringLiteral("drugs"), shown);
}

// ---- from the copies in memory (search_memory.h) ----------------------------------
//
// The same conditions, ranks and order as the SQL above, tested on every row of the copy
// at once (a memmem over each column's texts for a word, or the row's own test).

std::optional<QVariantList> Pharmacy::itemsFromMemory(const QString& q, int limit, bool all)
{
    const std::shared_ptr<const memory::Items> items = m_memory ? m_memory->currentItems(m_desk.db()) : nullptr;
    if (!items)
        return std::nullopt;
    const size_t n = items->rowid.size();
    std::vector<char> match(n);
    markWords(wordPatterns(q,
                           { QStringLiteral("name"), QStringLiteral("generic_name"), QStringLiteral("manufacturer"),
                             QStringLiteral("strength") },
                           QStringLiteral("search_key")),
              { &items->nameLike, &items->genericLike, &items->makerLike, &items->strengthLike }, items->keyLike, match);
    const QByteArray exact = q.toUtf8();
    const auto equal = [&](const memory::Exact& column, size_t r) { return !column.null[r] && column.values[r] == exact; };
    const QString nq = DrugSearch::normalize(q);
    const memory::Like begins(nq + QLatin1Char('%')), holds(QLatin1Char('%') + nq + QLatin1Char('%'));
    struct Hit
    {
        int rank;
        int unstocked;
        qsizetype order;
        qint64 rowid;
    };
    std::vector<Hit> hits;
    for (size_t r = 0; r < n; ++r) {
        if (!(all ? items->live[r] : items->active[r]))
            continue;
        const bool code = equal(items->barcode, r);
        if (!match[r] && !code && !equal(items->shelf, r))
            continue;
        const qsizetype row = qsizetype(r);
        const int rank = code                                       ? 0
            : matchesText(items->nameLike, row, begins)             ? 1
            : matchesText(items->nameLike, row, holds)              ? 2
            : matchesText(items->genericLike, row, holds)           ? 3
                                                                    : 4;
        hits.push_back({ rank, items->stocked[r] ? 0 : 1, items->nameOrder[r], items->rowid[r] });
    }
    const auto before = [](const Hit& a, const Hit& b) {
        return std::tie(a.rank, a.unstocked, a.order) < std::tie(b.rank, b.unstocked, b.order);
    };
    const size_t take = limit < 0 ? hits.size() : std::min(hits.size(), size_t(limit));
    std::partial_sort(hits.begin(), hits.begin() + qsizetype(take), hits.end(), before);
    QVariantList out;
    for (size_t k = 0; k < take; ++k)
        out << hits[k].rowid;
    return out;
}

std::optional<QVariantList> Pharmacy::drugsFromMemory(const QString& q, DrugQuery options)
{
    desk::LocalDb& db = m_desk.db();
    const std::shared_ptr<const memory::Catalogue> drugs = m_memory ? m_memory->currentCatalogue(db) : nullptr;
    if (!drugs)
        return std::nullopt;
    const size_t n = drugs->rowid.size();
    std::vector<char> match(n);
    markWords(wordPatterns(q, { QStringLiteral("search") }, QStringLiteral("skey")), { &drugs->searchLike },
              drugs->skeyLike, match);
    for (auto it = drugs->byBarcode.constFind(q.toUtf8()); it != drugs->byBarcode.cend() && it.key() == q.toUtf8(); ++it)
        match[size_t(*it)] = 1;

    // The rank: the name begins with the query (0), the search text does (1: a binary range
    // where the query holds no LIKE wildcard, as the SQL tests it), the rest (2).
    const QString nq = DrugSearch::normalize(q);
    const bool plainPrefix = !prefixEnd(nq).isEmpty() && !nq.contains(QLatin1Char('%')) && !nq.contains(QLatin1Char('_'));
    const memory::Like begins(nq + QLatin1Char('%'));
    const QByteArray prefix = nq.toUtf8();
    // Ranks 0 and 1 are few and found by their first bytes; rank 2 is every other match,
    // read in name order as far as needed (a short query matches most of the catalogue).
    const bool nameFast = begins.kind() == memory::Like::Kind::Prefix;
    const char nameFirst = nameFast ? begins.literal().at(0) : 0;
    const char searchFirst = prefix.isEmpty() ? 0 : prefix.at(0);
    std::vector<qsizetype> first, second;
    for (size_t r = 0; r < n; ++r) {
        if (!match[r])
            continue;
        const qsizetype row = qsizetype(r);
        if ((!nameFast || drugs->nameLike.first(row) == nameFirst) && matchesText(drugs->nameLike, row, begins)) {
            first.push_back(row);
            match[r] = 2;
        } else if (plainPrefix ? (!drugs->search.null[r] && !drugs->search.values[r].isEmpty()
                                  && drugs->search.values[r].at(0) == searchFirst && drugs->search.values[r].startsWith(prefix))
                               : matchesText(drugs->searchLike, row, begins)) {
            second.push_back(row);
            match[r] = 2;
        }
    }
    const auto byName = [&](qsizetype a, qsizetype b) { return drugs->nameOrder[size_t(a)] < drugs->nameOrder[size_t(b)]; };
    std::sort(first.begin(), first.end(), byName);
    std::sort(second.begin(), second.end(), byName);
    size_t firstAt = 0, secondAt = 0, rest = 0;
    // The next match in rank order, or -1.
    const auto next = [&]() -> qsizetype {
        if (firstAt < first.size())
            return first[firstAt++];
        if (secondAt < second.size())
            return second[secondAt++];
        for (; rest < drugs->byName.size(); ++rest) {
            const qsizetype row = drugs->byName[rest];
            if (match[size_t(row)] == 1) {
                ++rest;
                return row;
            }
        }
        return -1;
    };
    const size_t wanted = options.limit < 0 ? n : size_t(options.limit);
    QVariantList out;
    if (options.all) {
        for (qsizetype row; size_t(out.size()) < wanted && (row = next()) >= 0;)
            out << drugs->rowid[size_t(row)];
        return out;
    }
    // The first that no item holds, the held test run on a window at a time.
    size_t window = options.limit < 0 ? n : size_t(options.limit) * 4 + 16;
    for (bool more = true; more && size_t(out.size()) < wanted; window *= 2) {
        QVariantList rows;
        while (size_t(rows.size()) < window) {
            const qsizetype row = next();
            if (row < 0) {
                more = false;
                break;
            }
            rows << drugs->rowid[size_t(row)];
        }
        if (rows.isEmpty())
            break;
        QSet<qint64> held;
        for (const Row& r : db.q(QStringLiteral("SELECT d.rowid AS r FROM json_each(?) j JOIN drugs d ON d.rowid = j.value "
                                                "WHERE ")
                                     + kHeld,
                                 { jsonList(rows) }))
            held.insert(desk::i(r.value(QStringLiteral("r"))));
        for (const QVariant& r : rows) {
            if (size_t(out.size()) == wanted)
                break;
            if (!held.contains(desk::i(r)))
                out << r;
        }
    }
    return out;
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
