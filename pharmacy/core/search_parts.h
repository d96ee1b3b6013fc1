#pragma once
// What the items' and the catalogue's searches share (pharmacy_search*.cpp): the query's
// cleaning, the LIKE patterns and their words, the trigram index's terms and the rows read
// back in the order given. Internal to the pharmacy's core.

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/search_memory.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

namespace pharmacy::search_parts {

using desk::DrugSearch;
using desk::Row;
using desk::Rows;

inline QString cleanQuery(const QString& query) { return desk::latinDigits(query.trimmed()); }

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
inline QString likePlus(QString sql)
{
    sql.replace(QStringLiteral(" LIKE ?"), QStringLiteral(" LIKE +?"));
    return sql;
}

// DrugSearch::where with the columns compared as they are stored: SQLite's LIKE already
// ignores the case of ASCII letters and its LOWER() folds nothing else, so
// "LOWER(c) LIKE ?" matches exactly the rows "c LIKE ?" matches, but first copies the
// text of every row it scans.
inline std::pair<QString, QVariantList> likeWhere(const QString& q, const QStringList& columns, const QString& keyColumn)
{
    auto [cond, args] = DrugSearch::where(q, columns, keyColumn);
    for (const QString& c : columns)
        cond.replace(QStringLiteral("LOWER(") + c + QStringLiteral(") LIKE ?"), c + QStringLiteral(" LIKE ?"));
    return { likePlus(cond), args };
}

// The first string after every string that begins with `prefix`, in SQLite's binary
// order (UTF-8 keeps the order of code points): `prefix` with its last code point one
// higher. Empty when there is none to make.
inline QString prefixEnd(const QString& prefix)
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
inline QStringList asciiCaseForms(const QString& text)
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

inline QVariantList rowids(const Rows& rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const Row& r : rows)
        out << r.value(QStringLiteral("r"));
    return out;
}

inline QString marks(qsizetype count) { return QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')); }

// The terms (trigrams) of the trigram index `fts` that begin with `pair`, through its
// vocabulary table made by LocalDb::open.
inline QStringList termsBeginning(desk::LocalDb& db, const QString& fts, const QString& pair)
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
inline Rows inOrder(desk::LocalDb& db, const QString& table, const QVariantList& shown)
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

inline WordPatterns wordPatterns(const QString& q, const QStringList& columns, const QString& keyColumn)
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
inline void markWords(const WordPatterns& words, const std::vector<const memory::Texts*>& texts, const memory::Texts& key,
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

inline bool matchesText(const memory::Texts& t, qsizetype row, const memory::Like& pattern)
{
    return !t.isNull(row) && pattern.matchesFolded(t.at(row), t.length(row));
}

// A drug is held when a live item links it or carries its non-empty barcode.
inline const QString kHeld = QStringLiteral(
    "(EXISTS (SELECT 1 FROM ph_items i WHERE i.drug_id = d.id AND i.deleted_at IS NULL) OR (d.barcode IS NOT NULL "
    "AND d.barcode <> '' AND EXISTS (SELECT 1 FROM ph_items i WHERE i.barcode = d.barcode AND i.deleted_at IS NULL)))");

inline QString jsonList(const QVariantList& rowids)
{
    QString list = QStringLiteral("[");
    for (const QVariant& r : rowids) {
        if (list.size() > 1)
            list += QLatin1Char(',');
        list += QString::number(desk::i(r));
    }
    return list + QLatin1Char(']');
}

} // namespace pharmacy::search_parts
