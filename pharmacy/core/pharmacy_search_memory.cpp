// The searched texts of the catalogue and of the items in memory (search_memory.h): what
// SQLite's LIKE, "=" and binary order give, replayed on copies of the columns, and the
// searches of a keystroke answered from them while they are as the store is.
#include "pharmacy/core/search_memory.h"

#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PHARMACY_SSE2 1
#endif

namespace pharmacy::memory {

namespace {

// sqlite3Utf8Read: one character of UTF-8, as SQLite reads it.
const unsigned char kTrans1[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

quint32 readUtf8(const unsigned char*& z)
{
    quint32 c = *z++;
    if (c >= 0xc0) {
        c = kTrans1[c - 0xc0];
        while ((*z & 0xc0) == 0x80)
            c = (c << 6) + (0x3f & *z++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    return c;
}

quint32 read(const unsigned char*& z) { return z[0] < 0x80 ? *z++ : readUtf8(z); }

quint32 lower(quint32 c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
quint32 upper(quint32 c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

enum { kMatch = 0, kNoMatch = 1, kNoWildcardMatch = 2 };

// patternCompare of SQLite (func.c) for LIKE: "%" and "_", no escape, ASCII case folded.
int compare(const unsigned char* pattern, const unsigned char* text)
{
    quint32 c, c2;
    while ((c = read(pattern)) != 0) {
        if (c == '%') {
            while ((c = read(pattern)) == '%' || c == '_') {
                if (c == '_' && readUtf8(text) == 0)
                    return kNoWildcardMatch;
            }
            if (c == 0)
                return kMatch;
            if (c < 0x80) {
                const char stop[3] = { char(upper(c)), char(lower(c)), 0 };
                for (;;) {
                    text += std::strcspn(reinterpret_cast<const char*>(text), stop);
                    if (text[0] == 0)
                        break;
                    ++text;
                    const int m = compare(pattern, text);
                    if (m != kNoMatch)
                        return m;
                }
            } else {
                while ((c2 = read(text)) != 0) {
                    if (c2 != c)
                        continue;
                    const int m = compare(pattern, text);
                    if (m != kNoMatch)
                        return m;
                }
            }
            return kNoWildcardMatch;
        }
        c2 = read(text);
        if (c == c2)
            continue;
        if (lower(c) == lower(c2) && c < 0x80 && c2 < 0x80)
            continue;
        if (c == '_' && c2 != 0)
            continue;
        return kNoMatch;
    }
    return *text == 0 ? kMatch : kNoMatch;
}

QByteArray cutAtNul(QByteArray bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// Sorts the rows by name as SQLite's binary order does (NULL first), ties by rowid: by the
// first eight bytes at once, the rest compared only where those agree.
std::vector<qsizetype> nameOrderOf(const Exact& name, const std::vector<qint64>& rowid, std::vector<qsizetype>* byName = nullptr)
{
    struct Key
    {
        quint64 head; // the first eight bytes, big end first (NULL: 0 and `null`)
        qsizetype row;
    };
    std::vector<Key> keys(rowid.size());
    for (size_t r = 0; r < keys.size(); ++r) {
        quint64 head = 0;
        const QByteArray& v = name.values[r];
        for (qsizetype k = 0; k < 8; ++k)
            head = (head << 8) | (k < v.size() ? quint8(v[k]) : 0);
        keys[r] = { head, qsizetype(r) };
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        const bool na = name.null[size_t(a.row)], nb = name.null[size_t(b.row)];
        if (na != nb)
            return na;
        if (!na) {
            if (a.head != b.head)
                return a.head < b.head;
            const int c = name.values[size_t(a.row)].compare(name.values[size_t(b.row)]);
            if (c != 0)
                return c < 0;
        }
        return rowid[size_t(a.row)] < rowid[size_t(b.row)];
    });
    std::vector<qsizetype> order(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        order[size_t(keys[k].row)] = qsizetype(k);
    if (byName) {
        byName->resize(keys.size());
        for (size_t k = 0; k < keys.size(); ++k)
            (*byName)[k] = keys[k].row;
    }
    return order;
}

} // namespace

const char* find(const char* text, qsizetype length, const char* needle, qsizetype size)
{
    if (size <= 0)
        return text;
    if (size > length)
        return nullptr;
    const char first = needle[0];
    const char last = needle[size - 1];
    qsizetype at = 0;
#ifdef PHARMACY_SSE2
    // Sixteen places at a time: those where both the needle's first and its last byte sit
    // are compared whole (most places are neither).
    const __m128i f = _mm_set1_epi8(first);
    const __m128i l = _mm_set1_epi8(last);
    for (; at + size - 1 + 16 <= length; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + size - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(b, l))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (size <= 2 || std::memcmp(text + at + bit + 1, needle + 1, size_t(size - 2)) == 0)
                return text + at + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; at + size <= length; ++at)
        if (text[at] == first && text[at + size - 1] == last && std::memcmp(text + at, needle, size_t(size)) == 0)
            return text + at;
    return nullptr;
}

bool like(const char* pattern, const char* text)
{
    return compare(reinterpret_cast<const unsigned char*>(pattern), reinterpret_cast<const unsigned char*>(text)) == kMatch;
}

QByteArray foldAscii(QByteArray text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return text;
}

Like::Like(const QString& pattern)
    : m_pattern(cutAtNul(pattern.toUtf8()))
{
    const QByteArray& p = m_pattern;
    const auto wild = [](const QByteArray& s) { return s.contains('%') || s.contains('_'); };
    if (!p.isEmpty() && std::all_of(p.begin(), p.end(), [](char c) { return c == '%'; })) {
        m_kind = Kind::Everything;
    } else if (p.size() >= 3 && p.startsWith('%') && p.endsWith('%') && !wild(p.mid(1, p.size() - 2))) {
        m_kind = Kind::Contains;
        m_literal = foldAscii(p.mid(1, p.size() - 2));
    } else if (p.size() >= 2 && p.endsWith('%') && !wild(p.left(p.size() - 1))) {
        m_kind = Kind::Prefix;
        m_literal = foldAscii(p.left(p.size() - 1));
    }
}

bool Like::matchesFolded(const char* folded, qsizetype length) const
{
    switch (m_kind) {
    case Kind::Everything:
        return true;
    case Kind::Prefix:
        return length >= m_literal.size() && std::memcmp(folded, m_literal.constData(), size_t(m_literal.size())) == 0;
    case Kind::Contains:
        return find(folded, length, m_literal.constData(), m_literal.size()) != nullptr;
    case Kind::General:
        break;
    }
    return like(m_pattern.constData(), folded);
}

void Texts::add(const QVariant& value)
{
    if (m_start.empty())
        m_start.push_back(0);
    m_null.push_back(value.isNull());
    if (!value.isNull())
        m_buffer += foldAscii(cutAtNul(value.toString().toUtf8()));
    m_buffer += '\0';
    m_start.push_back(quint32(m_buffer.size()));
}

void Texts::finish()
{
    if (m_start.empty())
        m_start.push_back(0);
    m_buffer.squeeze();
    m_start.shrink_to_fit();
}

void Texts::mark(const Like& pattern, std::vector<char>& rows) const
{
    const qsizetype n = size();
    switch (pattern.kind()) {
    case Like::Kind::Contains: {
        const QByteArray& lit = pattern.literal();
        const char* const base = m_buffer.constData();
        const char* p = base;
        const char* const end = base + m_buffer.size();
        size_t row = 0;
        while (p < end) {
            const char* hit = find(p, end - p, lit.constData(), lit.size());
            if (!hit)
                break;
            const quint32 at = quint32(hit - base);
            // The row holding it: the next ones in turn when they are near, else a search.
            if (m_start[std::min(row + 8, m_start.size() - 1)] > at) {
                while (m_start[row + 1] <= at)
                    ++row;
            } else {
                row = size_t(std::upper_bound(m_start.begin() + qsizetype(row), m_start.end(), at) - m_start.begin() - 1);
            }
            rows[row] = 1; // (a NULL row is empty: it holds no literal)
            p = base + m_start[row + 1];
        }
        return;
    }
    case Like::Kind::Everything:
        for (qsizetype r = 0; r < n; ++r)
            if (!isNull(r))
                rows[size_t(r)] = 1;
        return;
    case Like::Kind::Prefix:
    case Like::Kind::General:
        for (qsizetype r = 0; r < n; ++r)
            if (!rows[size_t(r)] && !isNull(r) && pattern.matchesFolded(at(r), length(r)))
                rows[size_t(r)] = 1;
        return;
    }
}

void Exact::add(const QVariant& value)
{
    null.push_back(value.isNull());
    values.push_back(value.isNull() ? QByteArray() : value.toString().toUtf8());
}

namespace {

// Whether a row's texts are all what the copies model (texts and NULLs: a number or a blob
// in a text column would compare otherwise).
bool textsOnly(const Row& r, const char* const* columns)
{
    for (const char* const* c = columns; *c; ++c) {
        const QVariant v = r.value(QString::fromLatin1(*c));
        if (!v.isNull() && v.typeId() != QMetaType::QString)
            return false;
    }
    return true;
}

const char* const kCatalogueColumns[] = { "name", "search", "skey", "barcode", nullptr };
const char* const kItemsColumns[] = { "name", "generic_name", "manufacturer", "strength", "search_key", "barcode", "shelf",
                                      nullptr };

} // namespace

bool Catalogue::add(const Row& r)
{
    if (!textsOnly(r, kCatalogueColumns))
        return false;
    const qsizetype row = qsizetype(rowid.size());
    rowid.push_back(desk::i(r.value(QStringLiteral("r"))));
    const QVariant n = r.value(QStringLiteral("name"));
    const QVariant text = r.value(QStringLiteral("search"));
    name.add(n);
    search.add(text);
    nameLike.add(n);
    searchLike.add(text);
    skeyLike.add(r.value(QStringLiteral("skey")));
    const QVariant barcode = r.value(QStringLiteral("barcode"));
    if (!barcode.isNull())
        byBarcode.insert(barcode.toString().toUtf8(), row);
    return true;
}

void Catalogue::finish()
{
    nameLike.finish();
    searchLike.finish();
    skeyLike.finish();
    nameOrder = nameOrderOf(name, rowid, &byName);
    bytes = nameLike.bytes() + searchLike.bytes() + skeyLike.bytes() + 80 * qsizetype(rowid.size());
}

bool Items::add(const Row& r)
{
    if (!textsOnly(r, kItemsColumns))
        return false;
    rowid.push_back(desk::i(r.value(QStringLiteral("r"))));
    const QVariant n = r.value(QStringLiteral("name"));
    name.add(n);
    nameLike.add(n);
    genericLike.add(r.value(QStringLiteral("generic_name")));
    makerLike.add(r.value(QStringLiteral("manufacturer")));
    strengthLike.add(r.value(QStringLiteral("strength")));
    keyLike.add(r.value(QStringLiteral("search_key")));
    barcode.add(r.value(QStringLiteral("barcode")));
    shelf.add(r.value(QStringLiteral("shelf")));
    live.push_back(char(desk::i(r.value(QStringLiteral("live"))) != 0));
    active.push_back(char(desk::i(r.value(QStringLiteral("active"))) != 0));
    stocked.push_back(char(desk::i(r.value(QStringLiteral("stocked"))) != 0));
    return true;
}

void Items::finish()
{
    for (Texts* t : { &nameLike, &genericLike, &makerLike, &strengthLike, &keyLike })
        t->finish();
    nameOrder = nameOrderOf(name, rowid);
    bytes = nameLike.bytes() + genericLike.bytes() + makerLike.bytes() + strengthLike.bytes() + keyLike.bytes()
        + 120 * qsizetype(rowid.size());
}

const QString Catalogue::kSelect = QStringLiteral("SELECT rowid AS r, name, search, skey, barcode FROM drugs");
const QString Items::kSelect = QStringLiteral(
    "SELECT rowid AS r, name, generic_name, manufacturer, strength, search_key, barcode, shelf, "
    "deleted_at IS NULL AS live, deleted_at IS NULL AND (is_active IS NULL OR is_active = 1) AS active, "
    "COALESCE(stock_units,0) > 0 AS stocked FROM ph_items");

template <class Copy>
typename Reading<Copy>::Status Reading<Copy>::step(desk::LocalDb& db, const char* table, int rows)
{
    const qint64 now = versionOf(db, table);
    if (now < 0) {
        m_copy.reset();
        return Status::Impossible;
    }
    if (!m_copy || m_copy->version != now) {
        // Begun again from the start: the table changed since the parts read so far.
        m_copy = std::make_shared<Copy>();
        m_copy->version = now;
        m_last = std::numeric_limits<qint64>::min();
    }
    // Each part's rows are freed before the next is read, so that a copy of a large
    // catalogue never leaves a million small blocks behind in the heap (the next large
    // allocation would first gather them all: tens of milliseconds).
    const Rows part = db.q(Copy::kSelect + QStringLiteral(" WHERE rowid > ? ORDER BY rowid LIMIT ?"), { m_last, rows });
    for (const Row& r : part) {
        if (!m_copy->add(r)) {
            m_copy.reset();
            return Status::Impossible;
        }
    }
    if (!part.isEmpty())
        m_last = desk::i(part.last().value(QStringLiteral("r")));
    if (part.size() == rows)
        return Status::Reading;
    m_copy->finish();
    return Status::Done;
}

template <class Copy>
std::shared_ptr<const Copy> Reading<Copy>::take()
{
    std::shared_ptr<const Copy> out = std::move(m_copy);
    m_copy.reset();
    return out;
}

template class Reading<Catalogue>;
template class Reading<Items>;

std::shared_ptr<Copies> Copies::of(desk::LocalDb& db)
{
    // Kept with the store itself, so that another store never finds them; held weakly, so
    // that they go with the last Pharmacy.
    static const char* const kProperty = "pharmacy_search_copies";
    if (std::shared_ptr<Copies> kept = db.property(kProperty).value<std::weak_ptr<Copies>>().lock())
        return kept;
    auto made = std::make_shared<Copies>();
    db.setProperty(kProperty, QVariant::fromValue(std::weak_ptr<Copies>(made)));
    return made;
}

qint64 versionOf(desk::LocalDb& db, const char* table)
{
    try {
        const auto row = db.one(QStringLiteral("SELECT n FROM ph_search_versions WHERE k = ?"), { QString::fromLatin1(table) });
        return row ? desk::i(row->value(QStringLiteral("n"))) : -1;
    } catch (const desk::DbError&) {
        return -1; // a store the pharmacy did not prepare
    }
}

} // namespace pharmacy::memory

namespace pharmacy {



namespace {

// Reads `reading` on until `current` is the table's or the time is up; false when a part is
// left to read.
template <class Copy>
bool advance(desk::LocalDb& db, std::shared_ptr<const Copy>& current, memory::Reading<Copy>& reading, const char* table,
             const QElapsedTimer& clock, int budgetMs)
{
    using Status = typename memory::Reading<Copy>::Status;
    while (!memory::Copies::current(current, db, table)) {
        switch (reading.step(db, table, 2000)) {
        case Status::Done:
            current = reading.take();
            break;
        case Status::Impossible:
            return true; // searched by SQL: nothing to read
        case Status::Reading:
            break;
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return memory::Copies::current(current, db, table) != nullptr;
    }
    return true;
}

} // namespace

bool Pharmacy::refreshSearchMemory(int budgetMs)
{
    // A part at a time (2,000 rows take a few milliseconds), the items first.
    desk::LocalDb& db = m_desk.db();
    QElapsedTimer clock;
    clock.start();
    memory::Copies& m = *m_memory;
    return advance(db, m.items, m.readingItems, "items", clock, budgetMs)
        && advance(db, m.catalogue, m.readingCatalogue, "drugs", clock, budgetMs);
}

bool Pharmacy::loadSearchMemory()
{
    refreshSearchMemory(-1);
    desk::LocalDb& db = m_desk.db();
    return m_memory->currentCatalogue(db) && m_memory->currentItems(db);
}

qint64 Pharmacy::searchMemoryBytes() const
{
    return (m_memory->catalogue ? m_memory->catalogue->bytes : 0) + (m_memory->items ? m_memory->items->bytes : 0);
}

} // namespace pharmacy
