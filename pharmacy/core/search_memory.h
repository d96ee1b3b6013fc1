#pragma once

// The searched texts of the catalogue and of the items held in memory (pharmacy_search_memory.cpp),
// so that a keystroke tests them without a statement per rank and a LIKE per row. The
// searches give exactly what their SQL gives: the same conditions (SQLite's LIKE, its
// equality and binary order, replayed here), on a copy taken at a version of the table
// that triggers raise with every write of a searched column; a copy of another version is
// not used (the SQL answers) and another is read.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace desk {
class LocalDb;
}

namespace pharmacy::memory {

// SQLite's LIKE without ESCAPE (ASCII letters in either case alike, "%" any run, "_" any
// one character) of `text` by `pattern`, both read up to their first NUL as SQLite does.
bool like(const char* pattern, const char* text);

// ASCII letters in lower case, every other byte as it is.
QByteArray foldAscii(QByteArray text);

// The first place of `needle` in `text`, or null (memmem, faster on the short needles typed).
const char* find(const char* text, qsizetype length, const char* needle, qsizetype size);

// A LIKE pattern prepared for many texts: a literal run between "%" (contains), after
// none (begins with), "%" alone, or anything else (tested as SQLite does).
class Like
{
public:
    enum class Kind { Contains, Prefix, Everything, General };
    explicit Like(const QString& pattern);
    Kind kind() const { return m_kind; }
    // The literal, ASCII folded (Contains and Prefix).
    const QByteArray& literal() const { return m_literal; }
    // Of a text already folded (and read up to its first NUL).
    bool matchesFolded(const char* folded, qsizetype length) const;

private:
    Kind m_kind = Kind::General;
    QByteArray m_literal;
    QByteArray m_pattern; // as bound, up to the first NUL
};

// One column of many rows: each text folded and cut at its first NUL (what LIKE reads),
// one after the other, each followed by a NUL; NULL values apart.
class Texts
{
public:
    void add(const QVariant& value);
    void finish();
    qsizetype size() const { return qsizetype(m_null.size()); }
    bool isNull(qsizetype row) const { return m_null[size_t(row)]; }
    const char* at(qsizetype row) const { return m_buffer.constData() + m_start[size_t(row)]; }
    qsizetype length(qsizetype row) const { return m_start[size_t(row) + 1] - m_start[size_t(row)] - 1; }
    // The first byte (0 for an empty text or NULL).
    char first(qsizetype row) const { return m_buffer.at(m_start[size_t(row)]); }
    // Sets in `rows` every row whose text `pattern` matches (NULL never).
    void mark(const Like& pattern, std::vector<char>& rows) const;
    bool matches(qsizetype row, const Like& pattern) const
    {
        return !isNull(row) && pattern.matchesFolded(at(row), length(row));
    }
    qsizetype bytes() const { return m_buffer.size() + qsizetype(m_start.size() * sizeof(quint32)); }

private:
    QByteArray m_buffer;
    std::vector<quint32> m_start;
    std::vector<bool> m_null;
};

// A column's values as SQLite compares them with "=" and orders them (binary): the bytes
// of each text, whole; NULL apart.
struct Exact
{
    std::vector<QByteArray> values;
    std::vector<bool> null;
    void add(const QVariant& value);
};

// The catalogue's searched columns at one version of the table.
struct Catalogue
{
    qint64 version = -1;
    std::vector<qint64> rowid;
    Exact name, search;     // search: for "begins with" as a binary range
    Texts nameLike, searchLike, skeyLike;
    QMultiHash<QByteArray, qsizetype> byBarcode;
    std::vector<qsizetype> nameOrder; // each row's place in name order (NULL first, ties by rowid)
    std::vector<qsizetype> byName;    // the rows in that order
    qsizetype bytes = 0;

    // Reading: the rows in rowid order as kSelect gives them (false: a row this copy does
    // not model, a number or a blob in a text column), then finish.
    static const QString kSelect;
    bool add(const QMap<QString, QVariant>& row);
    void finish();
};

// The items' searched columns, their filters and stock state at one version.
struct Items
{
    qint64 version = -1;
    std::vector<qint64> rowid;
    Exact name, barcode, shelf;
    Texts nameLike, genericLike, makerLike, strengthLike, keyLike;
    std::vector<char> live;    // deleted_at IS NULL
    std::vector<char> active;  // ... AND (is_active IS NULL OR is_active = 1)
    std::vector<char> stocked; // COALESCE(stock_units,0) > 0
    std::vector<qsizetype> nameOrder;
    qsizetype bytes = 0;

    static const QString kSelect;
    bool add(const QMap<QString, QVariant>& row);
    void finish();
};

// A copy being read a part at a time, begun again whenever the table's version moves.
template <class Copy>
class Reading
{
public:
    enum class Status { Reading, Done, Impossible };
    // Reads up to `rows` more rows: Done when the copy is complete (take it), Impossible
    // when the store has no versions or the table holds what the copy does not model.
    Status step(desk::LocalDb& db, const char* table, int rows);
    std::shared_ptr<const Copy> take();

private:
    std::shared_ptr<Copy> m_copy;
    qint64 m_last = 0;
};

// The versions the store's triggers raise (ph_search_versions), or -1 without them.
qint64 versionOf(desk::LocalDb& db, const char* table);

// The copies a Pharmacy holds.
struct Copies
{
    // The copies of the store `db`, one for every Pharmacy over it while any holds them (the
    // navigation makes a fresh Pharmacy at each announcement of the session, and the pages
    // keep the one they were made with): read once, not once per Pharmacy.
    static std::shared_ptr<Copies> of(desk::LocalDb& db);

    std::shared_ptr<const Catalogue> catalogue;
    std::shared_ptr<const Items> items;
    Reading<Catalogue> readingCatalogue;
    Reading<Items> readingItems;

    // The copy when it is at the table's present version.
    template <class Copy>
    static std::shared_ptr<const Copy> current(const std::shared_ptr<const Copy>& copy, desk::LocalDb& db, const char* table)
    {
        if (!copy)
            return nullptr;
        return versionOf(db, table) == copy->version ? copy : nullptr;
    }
    std::shared_ptr<const Items> currentItems(desk::LocalDb& db) { return current(items, db, "items"); }
    std::shared_ptr<const Catalogue> currentCatalogue(desk::LocalDb& db) { return current(catalogue, db, "drugs"); }
};

} // namespace pharmacy::memory
