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

// Sorts the rows by name as SQLite's binary order does (NULL first), ties by rowid.
std::vector<qsizetype> nameOrderOf(const Exact& name, const std::vector<qint64>& rowid, std::vector<qsizetype>* byName = nullptr)
{
    std::vector<qsizetype> rows(rowid.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::sort(rows.begin(), rows.end(), [&](qsizetype a, qsizetype b) {
        const bool na = name.null[size_t(a)], nb = name.null[size_t(b)];
        if (na != nb)
            return na;
        if (!na) {
            const int c = name.values[size_t(a)].compare(name.values[size_t(b)]);
            if (c != 0)
                return c < 0;
        }
        return rowid[size_t(a)] < rowid[size_t(b)];
    });
    std::vector<qsizetype> order(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        order[size_t(rows[k])] = qsizetype(k);
    if (byName)
        *byName = std::move(rows);
    return order;
}

// Whether the columns hold only texts and NULLs (what the copies model).
bool onlyTexts(desk::LocalDb& db, const QString& table, const QStringList& columns)
{
    QStringList tests;
    for (const QString& c : columns)
        tests << QStringLiteral("typeof(%1) NOT IN ('text', 'null')").arg(c);
    return db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2)").arg(table, tests.join(QStringLiteral(" OR "))))
        == 0;
}

// The rows of `select` (a SELECT of a table with its rowid as "r", no WHERE) in rowid
// order, a few thousand at a time: each part's maps are freed before the next is read, so
// that a copy of a large catalogue never leaves a million small blocks behind in the heap
// (the next large allocation would first gather them all: tens of milliseconds).
template <class F>
void forEachRow(desk::LocalDb& db, const QString& select, F&& each)
{
    qint64 last = std::numeric_limits<qint64>::min();
    for (;;) {
        const Rows part = db.q(select + QStringLiteral(" WHERE rowid > ? ORDER BY rowid LIMIT 2000"), { last });
        for (const Row& r : part)
            each(r);
        if (part.size() < 2000)
            return;
        last = desk::i(part.last().value(QStringLiteral("r")));
    }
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

qint64 versionOf(desk::LocalDb& db, const char* table)
{
    try {
        const auto row = db.one(QStringLiteral("SELECT n FROM ph_search_versions WHERE k = ?"), { QString::fromLatin1(table) });
        return row ? desk::i(row->value(QStringLiteral("n"))) : -1;
    } catch (const desk::DbError&) {
        return -1; // a store the pharmacy did not prepare
    }
}

std::shared_ptr<const Catalogue> Catalogue::read(desk::LocalDb& db)
{
    std::shared_ptr<Catalogue> out;
    db.readSnapshot([&] {
        const qint64 version = versionOf(db, "drugs");
        if (version < 0 || !onlyTexts(db, QStringLiteral("drugs"), { "name", "search", "skey", "barcode" }))
            return;
        auto c = std::make_shared<Catalogue>();
        c->version = version;
        forEachRow(db, QStringLiteral("SELECT rowid AS r, name, search, skey, barcode FROM drugs"), [&](const Row& r) {
            const qsizetype row = qsizetype(c->rowid.size());
            c->rowid.push_back(desk::i(r.value(QStringLiteral("r"))));
            const QVariant name = r.value(QStringLiteral("name"));
            const QVariant search = r.value(QStringLiteral("search"));
            c->name.add(name);
            c->search.add(search);
            c->nameLike.add(name);
            c->searchLike.add(search);
            c->skeyLike.add(r.value(QStringLiteral("skey")));
            const QVariant barcode = r.value(QStringLiteral("barcode"));
            if (!barcode.isNull())
                c->byBarcode.insert(barcode.toString().toUtf8(), row);
        });
        c->nameLike.finish();
        c->searchLike.finish();
        c->skeyLike.finish();
        c->nameOrder = nameOrderOf(c->name, c->rowid, &c->byName);
        c->bytes = c->nameLike.bytes() + c->searchLike.bytes() + c->skeyLike.bytes() + 80 * qsizetype(c->rowid.size());
        out = std::move(c);
    });
    return out;
}

std::shared_ptr<const Items> Items::read(desk::LocalDb& db)
{
    std::shared_ptr<Items> out;
    db.readSnapshot([&] {
        const qint64 version = versionOf(db, "items");
        if (version < 0
            || !onlyTexts(db, QStringLiteral("ph_items"),
                          { "name", "generic_name", "manufacturer", "strength", "search_key", "barcode", "shelf" }))
            return;
        auto it = std::make_shared<Items>();
        it->version = version;
        forEachRow(db, QStringLiteral(
            "SELECT rowid AS r, name, generic_name, manufacturer, strength, search_key, barcode, shelf, "
            "deleted_at IS NULL AS live, deleted_at IS NULL AND (is_active IS NULL OR is_active = 1) AS active, "
            "COALESCE(stock_units,0) > 0 AS stocked FROM ph_items"), [&](const Row& r) {
            it->rowid.push_back(desk::i(r.value(QStringLiteral("r"))));
            const QVariant name = r.value(QStringLiteral("name"));
            it->name.add(name);
            it->nameLike.add(name);
            it->genericLike.add(r.value(QStringLiteral("generic_name")));
            it->makerLike.add(r.value(QStringLiteral("manufacturer")));
            it->strengthLike.add(r.value(QStringLiteral("strength")));
            it->keyLike.add(r.value(QStringLiteral("search_key")));
            it->barcode.add(r.value(QStringLiteral("barcode")));
            it->shelf.add(r.value(QStringLiteral("shelf")));
            it->live.push_back(char(desk::i(r.value(QStringLiteral("live"))) != 0));
            it->active.push_back(char(desk::i(r.value(QStringLiteral("active"))) != 0));
            it->stocked.push_back(char(desk::i(r.value(QStringLiteral("stocked"))) != 0));
        });
        for (Texts* t : { &it->nameLike, &it->genericLike, &it->makerLike, &it->strengthLike, &it->keyLike })
            t->finish();
        it->nameOrder = nameOrderOf(it->name, it->rowid);
        it->bytes = it->nameLike.bytes() + it->genericLike.bytes() + it->makerLike.bytes() + it->strengthLike.bytes()
            + it->keyLike.bytes() + 120 * qsizetype(it->rowid.size());
        out = std::move(it);
    });
    return out;
}

} // namespace pharmacy::memory

namespace pharmacy {



bool Pharmacy::refreshSearchMemory()
{
    desk::LocalDb& db = m_desk.db();
    bool made = false;
    if (!m_memory->currentCatalogue(db) && memory::versionOf(db, "drugs") >= 0) {
        m_memory->catalogue = memory::Catalogue::read(db);
        made = true;
    }
    if (!m_memory->currentItems(db) && memory::versionOf(db, "items") >= 0) {
        m_memory->items = memory::Items::read(db);
        made = true;
    }
    return made;
}

bool Pharmacy::loadSearchMemory()
{
    refreshSearchMemory();
    desk::LocalDb& db = m_desk.db();
    return m_memory->currentCatalogue(db) && m_memory->currentItems(db);
}

qint64 Pharmacy::searchMemoryBytes() const
{
    return (m_memory->catalogue ? m_memory->catalogue->bytes : 0) + (m_memory->items ? m_memory->items->bytes : 0);
}

} // namespace pharmacy
