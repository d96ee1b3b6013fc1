// One keystroke in the counter's search box, as the point of sale runs it: own items
// (searchItems(q, 12)), their sellable stock, and catalogue drugs that are not yet
// items (searchDrugs, 6 or 3), over a catalogue of 10,000 / 40,000 / 160,000 drugs and
// 5,000 items. The baseline, measured in the same run on the same keystrokes, is one
// plain LIKE '%word%' scan of the catalogue's search column: what any substring search
// of the catalogue must at least do. Goal: p99 under 1x the baseline, and inside one
// 60 Hz frame (16 ms) at 40,000 drugs.
//
// Times are CPU time of the thread (the keystroke's own cost, whatever else the machine
// runs). Counters, in milliseconds: key_med, key_p99, key_max (the keystroke), base_med,
// base_p99 (the scan); ratios: p99_x_base (key_p99 / base_med), p99_x_base_p99
// (key_p99 / base_p99), ratio_p99 (the 99th percentile of each keystroke's time over its
// own scan's); items_med, items_p99, drugs_med, drugs_p99: the keystroke's two parts
// (own items with their stock, catalogue drugs); index_sync: bringing the catalogue's
// trigram index up to date after the catalogue was written (as the pull does after a
// download; the search itself never writes). VELMORA_BENCH_EVERY=k times every k-th
// keystroke only (for slow builds); VELMORA_BENCH_SLOWEST=n prints the n slowest
// keystrokes (those that set the p99) and the figures by the query's length (1, 2, 3+
// characters).
#include "fixtures/big_pharmacy/barcodes.h"
#include "bench/bench_util.h"
#include "fixtures/big_pharmacy/drug_names.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/ulid.h"
#include "pharmacy/core/pharmacy.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <vector>

using desk::DrugSearch;
using pharmacy::Pharmacy;

namespace {

// Items of the pharmacy beside the catalogue (a handful in the smoke run).
int itemCount() { return bench::smoke() ? 40 : 5000; }

// The names of the large pharmacy's catalogue (fixtures/big_pharmacy/drug_names.h); the generic names in Latin only.
using bench::names::kArabicWords;
using bench::names::kMakers;
using bench::names::kStrengths;
using bench::names::kSuffixes;
using bench::names::kSyllables;
using bench::names::Syllable;
const auto& kGenerics = bench::names::kGenericNames;
const char* kForms[] = { "أقراص", "كبسولات", "شراب", "معلق", "حقن", "كريم", "قطرة عينية", "بخاخ" };

using bench::barcodeOf;

struct Drug
{
    QString id, name, arabic, generic, strength, maker, form, barcode;
};

// A catalogue of `count` drugs and 5,000 items in a database of its own, built once
// per size with a fixed generator, with the keystrokes typed over it.
struct Catalogue
{
    QTemporaryDir dir;
    std::unique_ptr<desk::Desk> desk;
    std::unique_ptr<Pharmacy> ph;
    QStringList keystrokes;
    double syncMs = 0;
    double memoryMs = 0;

    explicit Catalogue(int count)
    {
        desk = std::make_unique<desk::Desk>(desk::LocalDb::open(dir.path()));
        desk->db().setWorkspaceId(1);
        ph = std::make_unique<Pharmacy>(*desk);
        QRandomGenerator rng(20240611u + quint32(count));
        std::vector<Drug> drugs;
        drugs.reserve(count);
        auto pick = [&](auto& list) { return QString::fromUtf8(list[rng.bounded(int(std::size(list)))]); };
        for (int k = 0; k < count; ++k) {
            Drug d;
            d.id = QString::number(k + 1);
            QString latin, arabic;
            const int parts = 2 + rng.bounded(2);
            for (int s = 0; s < parts; ++s) {
                const Syllable& y = kSyllables[rng.bounded(int(std::size(kSyllables)))];
                latin += QString::fromLatin1(y.latin);
                arabic += QString::fromUtf8(y.arabic);
            }
            latin[0] = latin[0].toUpper();
            const QString suffix = pick(kSuffixes);
            d.arabic = arabic;
            if (rng.bounded(5) == 0)
                d.name = pick(kArabicWords) + QLatin1Char(' ') + arabic; // a local product named in Arabic
            else
                d.name = latin + suffix;
            d.generic = pick(kGenerics);
            d.strength = pick(kStrengths);
            d.maker = pick(kMakers);
            d.form = pick(kForms);
            d.barcode = barcodeOf(100200 + quint64(k) * 7);
            drugs.push_back(d);
        }

        desk::LocalDb& db = desk->db();
        db.tx([&](desk::Tx& tx) {
            for (const Drug& d : drugs) {
                // As the pull stores catalogue rows: the normalized names and the keys.
                const QString search = DrugSearch::normalize(
                    QStringList { d.name, d.generic, d.maker, d.form, d.barcode }.join(QLatin1Char(' ')));
                const QString skey = (DrugSearch::skeleton(d.name) + QLatin1Char(' ') + DrugSearch::skeleton(d.generic))
                                         .trimmed();
                tx.exec(QStringLiteral("INSERT INTO drugs (id, name, generic_name, strength, form, form_label, "
                                       "manufacturer, barcode, pack_units, strip_units, price, rx_only, search, skey) "
                                       "VALUES (?, ?, ?, ?, 'tablet', ?, ?, ?, 20, 10, 4500, 0, ?, ?)"),
                        { d.id, d.name, d.generic, d.strength, d.form, d.maker, d.barcode, search, skey });
            }
            // Items: most made from the catalogue, some linked by barcode only, some the
            // pharmacy's own; one batch each, a few empty or expired.
            const QString today = desk::today();
            for (int k = 0; k < itemCount(); ++k) {
                const Drug& d = drugs[size_t(rng.bounded(count))];
                const int kind = k % 10;
                desk::Row item { { "name", kind == 9 ? QStringLiteral("صنف خاص %1").arg(k) : d.name },
                                 { "generic_name", d.generic }, { "strength", d.strength }, { "manufacturer", d.maker },
                                 { "barcode", kind == 9 ? QStringLiteral("200%1").arg(k, 7, 10, QLatin1Char('0')) : d.barcode },
                                 { "pack_units", 20 }, { "strip_units", 10 }, { "sell_price", 4500 },
                                 { "shelf", QStringLiteral("A%1").arg(k % 40) } };
                if (kind < 8)
                    item.insert("drug_id", d.id);
                const QString itemId = ph->_saveItem(item, {}, &tx);
                const int units = k % 13 == 0 ? 0 : 20 * (1 + rng.bounded(30));
                const QString expiry = k % 17 == 0 ? QStringLiteral("2020-01-28") : QStringLiteral("2031-06-28");
                tx.insert(QStringLiteral("ph_batches"),
                          { { "item_id", itemId }, { "expires_on", expiry }, { "unit_cost", 180 }, { "qty_units", units } });
                tx.exec(QStringLiteral("UPDATE ph_items SET stock_units = ? WHERE id = ?"), { units, itemId });
            }
        });
        db.exec(QStringLiteral("ANALYZE"));
        // The catalogue was written straight into the table: its trigram index takes the rows
        // as the pull does after a download (timed apart as "index_sync").
        const double t0 = bench::threadMs();
        db.syncSearchIndexes();
        syncMs = bench::threadMs() - t0;
        // The searched texts in memory, as the program takes them once the store has been
        // quiet a moment after it opened or a download ended (timed apart as "memory_load").
        const double m0 = bench::threadMs();
        if (!ph->loadSearchMemory())
            throw std::runtime_error("the searched texts were not taken into memory");
        memoryMs = bench::threadMs() - m0;

        // What cashiers type, keystroke by keystroke: trade names in Latin letters and
        // as heard in Arabic, with a strength or a maker after them, generics, the
        // Arabic names of local products, and barcodes from the scanner.
        // 200 queries in these shares: 50 first words of names, 25 with a strength, 15 with
        // a strength and a maker, 40 Arabic names, 15 with a strength, 20 generics, three
        // fixed Arabic queries and 32 barcodes.
        QStringList queries;
        for (int k = 0; k < 50; ++k) {
            const Drug& d = drugs[size_t(rng.bounded(count))];
            queries << d.name.section(QLatin1Char(' '), 0, 0).toLower();
        }
        for (int k = 0; k < 25; ++k) {
            const Drug& d = drugs[size_t(rng.bounded(count))];
            queries << d.name.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + d.strength.section(QLatin1Char(' '), 0, 0);
        }
        for (int k = 0; k < 15; ++k) {
            const Drug& d = drugs[size_t(rng.bounded(count))];
            queries << d.name.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ')
                    + d.strength.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + d.maker.section(QLatin1Char(' '), 0, 0);
        }
        for (int k = 0; k < 40; ++k)
            queries << drugs[size_t(rng.bounded(count))].arabic;
        for (int k = 0; k < 15; ++k) {
            const Drug& d = drugs[size_t(rng.bounded(count))];
            queries << d.arabic + QLatin1Char(' ') + d.strength.section(QLatin1Char(' '), 0, 0);
        }
        for (int k = 0; k < 20; ++k)
            queries << QString::fromUtf8(kGenerics[rng.bounded(int(std::size(kGenerics)))]).toLower();
        queries << QStringLiteral("باراسيتامول") << QStringLiteral("شراب سعال") << QStringLiteral("فيتامين");
        for (int k = 0; k < 32; ++k)
            queries << drugs[size_t(rng.bounded(count))].barcode;
        for (const QString& q : queries)
            for (int n = 1; n <= q.size(); ++n)
                keystrokes << q.left(n);
    }
};

Catalogue& catalogue(int count)
{
    static std::map<int, std::unique_ptr<Catalogue>> built;
    auto& c = built[count];
    if (!c)
        c = std::make_unique<Catalogue>(count);
    return *c;
}

// What the point of sale does with the text after one keystroke. `itemsMs` gets the
// CPU time of the items' part (search and sellable stock), the rest is the catalogue's.
qint64 keystroke(Pharmacy& ph, const QString& text, double* itemsMs = nullptr, double* stockMs = nullptr)
{
    qint64 seen = 0;
    const double t0 = bench::threadMs();
    const desk::Rows items = text.trimmed().isEmpty() ? desk::Rows() : ph.searchItems(text, 12);
    const double t1 = bench::threadMs();
    for (const desk::Row& item : items)
        seen += ph.sellable(desk::s(item.value(QStringLiteral("id"))));
    if (itemsMs)
        *itemsMs = bench::threadMs() - t0;
    if (stockMs)
        *stockMs = bench::threadMs() - t1;
    if (text.trimmed().size() >= 2)
        seen += ph.searchDrugs(text, { .limit = items.size() < 8 ? 6 : 3 }).size();
    return seen + items.size();
}

// One plain substring scan of the catalogue's search column for the text's first word.
qint64 baselineScan(desk::LocalDb& db, const QString& text)
{
    const QStringList words = DrugSearch::words(text);
    const QString word = words.isEmpty() ? text : words.first();
    return qint64(db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs WHERE search LIKE ?"),
                            { QLatin1Char('%') + word + QLatin1Char('%') }));
}

void BM_CounterKeystroke(benchmark::State& state)
{
    Catalogue& c = catalogue(bench::smoke() ? 300 : int(state.range(0)));
    const int every = qMax(1, qEnvironmentVariableIntValue("VELMORA_BENCH_EVERY"));
    std::vector<double> keys, scans, ratios, itemParts, drugParts, stockParts;
    QStringList texts;
    // One keystroke untimed first: building the catalogue here freed a million small blocks,
    // which the heap gathers at its next large allocation (tens of milliseconds at 160,000
    // drugs), whatever makes it.
    benchmark::DoNotOptimize(keystroke(*c.ph, QStringLiteral("zq")));
    for (auto _ : state) {
        for (int k = 0; k < c.keystrokes.size(); k += every) {
            const QString& text = c.keystrokes[k];
            double itemsMs = 0, stockMs = 0;
            const double t0 = bench::threadMs();
            benchmark::DoNotOptimize(keystroke(*c.ph, text, &itemsMs, &stockMs));
            const double t1 = bench::threadMs();
            benchmark::DoNotOptimize(baselineScan(c.desk->db(), text));
            const double t2 = bench::threadMs();
            keys.push_back(t1 - t0);
            itemParts.push_back(itemsMs);
            stockParts.push_back(stockMs);
            texts << text;
            drugParts.push_back(t1 - t0 - itemsMs);
            scans.push_back(t2 - t1);
            ratios.push_back(t2 > t1 ? (t1 - t0) / (t2 - t1) : 0);
        }
    }
    // VELMORA_BENCH_SLOWEST=n prints the n slowest keystrokes (which set the p99).
    if (const int slowest = qEnvironmentVariableIntValue("VELMORA_BENCH_SLOWEST"); slowest > 0) {
        std::vector<size_t> order(keys.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] > keys[b]; });
        for (size_t k = 0; k < order.size() && k < size_t(slowest); ++k) {
            const size_t at = order[k];
            fprintf(stderr, "%8.2f ms (items %6.2f, of which stock %5.2f; scan %6.2f)  \"%s\"\n", keys[at], itemParts[at],
                    stockParts[at], scans[at], qPrintable(texts[at]));
        }
        // By the query's length in characters: which keystrokes cost what.
        for (const int length : { 1, 2, 3 }) {
            std::vector<double> k, it, st, dr, sc;
            for (size_t at = 0; at < keys.size(); ++at) {
                if (std::min<qsizetype>(texts[at].trimmed().size(), 3) != length)
                    continue;
                k.push_back(keys[at]);
                it.push_back(itemParts[at]);
                st.push_back(stockParts[at]);
                dr.push_back(drugParts[at]);
                sc.push_back(scans[at]);
            }
            if (k.empty())
                continue;
            fprintf(stderr,
                    "length %d%s: %4zu keystrokes, median / p99 (ms): keystroke %6.2f / %6.2f, items %5.2f / %5.2f "
                    "(stock %5.2f / %5.2f), drugs %6.2f / %6.2f, scan %6.2f / %6.2f\n",
                    length, length == 3 ? "+" : " ", k.size(), bench::quantile(k, 0.5), bench::quantile(k, 0.99),
                    bench::quantile(it, 0.5), bench::quantile(it, 0.99), bench::quantile(st, 0.5),
                    bench::quantile(st, 0.99), bench::quantile(dr, 0.5), bench::quantile(dr, 0.99),
                    bench::quantile(sc, 0.5), bench::quantile(sc, 0.99));
        }
    }
    const double baseMed = bench::quantile(scans, 0.5);
    state.counters["keystrokes"] = double(keys.size());
    state.counters["key_med"] = bench::quantile(keys, 0.5);
    state.counters["key_p99"] = bench::quantile(keys, 0.99);
    state.counters["key_max"] = bench::quantile(keys, 1.0);
    state.counters["base_med"] = baseMed;
    state.counters["base_p99"] = bench::quantile(scans, 0.99);
    state.counters["p99_x_base"] = baseMed > 0 ? bench::quantile(keys, 0.99) / baseMed : 0;
    state.counters["p99_x_base_p99"] = bench::quantile(keys, 0.99) / std::max(bench::quantile(scans, 0.99), 1e-9);
    state.counters["ratio_p99"] = bench::quantile(ratios, 0.99);
    state.counters["index_sync"] = c.syncMs;
    state.counters["memory_load"] = c.memoryMs;
    state.counters["memory_mb"] = double(c.ph->searchMemoryBytes()) / (1024.0 * 1024.0);
    state.counters["items_med"] = bench::quantile(itemParts, 0.5);
    state.counters["items_p99"] = bench::quantile(itemParts, 0.99);
    state.counters["drugs_med"] = bench::quantile(drugParts, 0.5);
    state.counters["drugs_p99"] = bench::quantile(drugParts, 0.99);
    bench::report(state, keys, scans, true);
}
BENCHMARK(BM_CounterKeystroke)->Name("counter search")->Arg(10000)->Arg(40000)->Arg(160000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
