// The items' and the catalogue's searches over their copies in memory (search_memory.h).
#include "pharmacy/core/search_parts.h"

namespace pharmacy {

using namespace search_parts;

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

} // namespace pharmacy
