// The pharmacy on the large database: a sale, the start, the screens' live queries and
// the resident size, each against its lower bound measured in the same run.
//
// sale:    sell() of a 5-line cart (each item's sellable stock read before, as the counter
//          reads it when the item goes into the cart) | the rows that sale wrote, inserted
//          again with statements prepared once, in one transaction (the store's own connection)
// start:   Desk::boot of the file up to the lock screen | sqlite3_open_v2 + reading its schema
// screens: each section's query as the program runs it (LocalDb::q, the Pharmacy operation
//          or the statement) | the same SQL stepped once through the sqlite3 C API; for a
//          screen that reads off the painting path (reports, statement), what the program's
//          thread pays for the whole load, and as a row of its own what the worker pays
// memory:  resident size of a process that opened the large database and ran the
//          dashboard, the items list and a counter search | the same over an empty database
// Times are CPU time of this thread: the work's own cost, whatever else the shared machine runs.
#include "bench/bench_util.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <sqlite3.h>

using pharmacy::Pharmacy;

namespace bench {

namespace {

// A signed-in owner over a database folder, as after sign-in at the lock screen.
struct Session
{
    explicit Session(const QString& folder)
    {
        desk = std::make_unique<desk::Desk>(desk::LocalDb::open(folder), &platform);
        desk->setWorkspace({ { "id", bigOptions().workspaceId }, { "name", QStringLiteral("صيدلية الشفاء") },
                             { "currency", QStringLiteral("SYP") } });
        desk->setAccount({});
        desk->setDeviceId(QStringLiteral("1"));
        desk->setUser({ { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") }, { "email", "owner@velmora.test" } });
        desk->setMembers({ QVariantMap { { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") }, { "role", "owner" },
                                         { "is_active", true } } });
        desk->setStage(desk::Stage::ready);
        ph = std::make_unique<Pharmacy>(*desk);
        // What the program does once the store has been quiet a moment (otherwise its timer
        // would do it in the middle of a measurement that waits in the event loop).
        ph->loadSearchMemory();
        ph->refreshReportDays();
    }
    desk::LocalDb& db() { return desk->db(); }

    desk::testing::FakePlatform platform;
    std::unique_ptr<desk::Desk> desk;
    std::unique_ptr<Pharmacy> ph;
};

sqlite3* openRaw(const QString& folder)
{
    sqlite3* h = nullptr;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(desk::LocalDb::kFileName)));
    if (sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the large pharmacy");
    sqlite3_busy_timeout(h, 5000);
    return h;
}

void bindValue(sqlite3_stmt* st, int pos, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        sqlite3_bind_null(st, pos);
    else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        sqlite3_bind_int64(st, pos, v.toLongLong());
    else if (v.typeId() == QMetaType::Double)
        sqlite3_bind_double(st, pos, v.toDouble());
    else {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, pos, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
}

// Statements of a raw connection, prepared once (as the store keeps its own).
using Prepared = std::map<QString, sqlite3_stmt*>;

void finalizeAll(Prepared& prepared)
{
    for (auto& [sql, st] : prepared)
        sqlite3_finalize(st);
    prepared.clear();
}

// Runs a statement through the C API, stepping over every row; with `prepared`, the
// statement is prepared on first use and reused.
qint64 stepAll(sqlite3* h, const QString& sql, const QVariantList& args, Prepared* prepared = nullptr)
{
    sqlite3_stmt* st = prepared && prepared->count(sql) ? prepared->at(sql) : nullptr;
    if (!st) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(h) + " in " + text.constData());
        if (prepared)
            prepared->emplace(sql, st);
    }
    for (int k = 0; k < args.size(); ++k)
        bindValue(st, k + 1, args[k]);
    qint64 rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        ++rows;
    if (prepared)
        sqlite3_reset(st);
    else
        sqlite3_finalize(st);
    return rows;
}

// ---- sale ---------------------------------------------------------------------

void BM_Sale(benchmark::State& state)
{
    const QString folder = copyOfBig();
    std::vector<double> work, base;
    {
        desk::PinnedClock clock(anchorNoon());
        Session s(folder);
        // Items with packs to sell in batches that have not expired.
        desk::Rows stocked;
        for (const desk::Row& item : s.db().q(QStringLiteral(
                 "SELECT * FROM ph_items WHERE deleted_at IS NULL AND stock_units >= 3 * pack_units ORDER BY id LIMIT 400")))
            if (s.ph->sellable(desk::s(item.value(QStringLiteral("id")))) >= 3 * Pharmacy::packUnits(item))
                stocked.append(item);
        if (stocked.isEmpty())
            state.SkipWithError("no item of the large pharmacy has stock to sell"); // the loop below then never runs
        // A pharmacy in use: each of these items' stock was recomputed once since this build
        // opened the store (its first sale, purchase or count made the item's sums of the
        // ledger; "sale, first of its items" times that sale).
        s.db().tx([&](desk::Tx& tx) {
            for (const desk::Row& item : std::as_const(stocked))
                s.ph->_recalc(tx, desk::s(item.value(QStringLiteral("id"))));
        });
        QRandomGenerator rng(7);
        int copy = 0;
        for (auto _ : state) {
            for (int rep = 0; rep < reps(150); ++rep) {
                QList<Pharmacy::CartLine> cart;
                for (int l = 0; l < 5; ++l) {
                    const desk::Row& item = stocked[rng.bounded(int(stocked.size()))];
                    cart.append({ .item = item, .unit = QStringLiteral("pack"), .qty = 1,
                                  .price = desk::n(item.value(QStringLiteral("sell_price"))) });
                }
                // As at the counter: each item's row and sellable stock were read when it went
                // into the cart.
                for (Pharmacy::CartLine& line : cart) {
                    const QString id = desk::s(line.item.value(QStringLiteral("id")));
                    line.item = s.db().find(QStringLiteral("ph_items"), id).value_or(line.item);
                    benchmark::DoNotOptimize(s.ph->sellable(id));
                }
                const QVariant lastMovement = s.db().scalar(QStringLiteral("SELECT MAX(rowid) FROM ph_movements"));
                const double t0 = threadMs();
                QString saleId;
                try {
                    saleId = s.ph->sell(cart, {}, QStringLiteral("cash"), std::nullopt, 0);
                } catch (const desk::UserError&) {
                    continue; // sold out by the earlier carts: not a sale, not timed
                }
                const double t1 = threadMs();
                work.push_back(t1 - t0);

                // The rows the sale wrote, as the baseline inserts them again under other ids:
                // one prepared INSERT per table (the store's statement cache), the values
                // made beforehand as SQLite stores them, one transaction, on the store's own
                // connection (another connection's write would empty this one's page cache
                // before the next sale, which the program never sees).
                struct Insert
                {
                    QString sql;
                    std::vector<desk::LocalDb::Value> values;
                };
                std::vector<Insert> inserts;
                ++copy;
                const auto add = [&](const QString& table, const desk::Row& row) {
                    QStringList marks;
                    Insert in;
                    for (auto it = row.cbegin(); it != row.cend(); ++it) {
                        marks << QStringLiteral("?");
                        in.values.push_back(desk::LocalDb::valueOf(
                            it.key() == QLatin1String("id") ? QVariant(desk::s(it.value()) + QString::number(copy)) : it.value()));
                    }
                    in.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(table, row.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
                    inserts.push_back(std::move(in));
                };
                add(QStringLiteral("ph_sales"), *s.db().find(QStringLiteral("ph_sales"), saleId));
                for (const desk::Row& l : s.db().q(QStringLiteral("SELECT * FROM ph_sale_lines WHERE sale_id = ?"), { saleId }))
                    add(QStringLiteral("ph_sale_lines"), l);
                // (The sale's movements are the newest rows.)
                for (const desk::Row& m : s.db().q(QStringLiteral("SELECT * FROM ph_movements WHERE rowid > ? ORDER BY rowid"),
                                                   { lastMovement }))
                    add(QStringLiteral("ph_movements"), m);
                const double b0 = threadMs();
                s.db().exec(QStringLiteral("BEGIN IMMEDIATE"));
                for (const Insert& in : inserts)
                    s.db().execValues(in.sql, in.values);
                s.db().exec(QStringLiteral("COMMIT"));
                base.push_back(threadMs() - b0);
            }
        }
    }
    QDir(folder).removeRecursively();
    report(state, work, base);
}
BENCHMARK(BM_Sale)->Name("sale (5-line cart)")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the reports' summary of days -------------------------------------------------

// Every day of the history noted (as after a first download, or the first start of a build
// with the summary) and made again, as the program does a few days at a time once the store
// has been quiet | one report of the whole history added up from the rows.
void BM_ReportDays(benchmark::State& state)
{
    const QString folder = copyOfBig();
    std::vector<double> work, base;
    {
        desk::PinnedClock clock(anchorNoon());
        Session s(folder);
        qint64 days = 0;
        for (auto _ : state) {
            for (int rep = 0; rep < reps(3); ++rep) {
                s.db().exec(QStringLiteral("INSERT OR IGNORE INTO ph_report_stale (day) SELECT DISTINCT substr(sold_at, 1, 10) "
                                           "FROM ph_sales WHERE sold_at IS NOT NULL"));
                const double t0 = threadMs();
                days = s.ph->refreshReportDays();
                const double t1 = threadMs();
                benchmark::DoNotOptimize(Pharmacy::reportFromRows(s.db(), { QStringLiteral("2000-01-01 00:00:00"), "2000-01-01" }));
                base.push_back(threadMs() - t1);
                work.push_back(t1 - t0);
            }
        }
        state.counters["days"] = double(days);
    }
    QDir(folder).removeRecursively();
    report(state, work, base);
}
BENCHMARK(BM_ReportDays)->Name("reports: summary of every day made")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- start --------------------------------------------------------------------

void BM_Start(benchmark::State& state)
{
    const QString folder = copyOfBig();
    std::vector<double> work, base;
    {
        desk::testing::FakePlatform platform;
        platform.appDataFolder = [folder] { return folder; };
        for (auto _ : state) {
            for (int rep = 0; rep < reps(15); ++rep) {
                const double t0 = threadMs();
                auto desk = desk::Desk::boot(platform);
                const double t1 = threadMs();
                if (desk->stage() != desk::Stage::locked)
                    state.SkipWithError("the large pharmacy did not open at the lock screen");
                desk.reset();
                work.push_back(t1 - t0);

                const double b0 = threadMs();
                sqlite3* h = openRaw(folder);
                stepAll(h, QStringLiteral("SELECT name, sql FROM sqlite_master"), {});
                stepAll(h, QStringLiteral("SELECT v FROM kv WHERE k = 'link'"), {});
                sqlite3_close(h);
                base.push_back(threadMs() - b0);
            }
        }
    }
    QDir(folder).removeRecursively();
    report(state, work, base);
}
BENCHMARK(BM_Start)->Name("start (open to lock screen)")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- screens ------------------------------------------------------------------

struct Query
{
    QString sql;
    QVariantList args;
};

struct Screen
{
    const char* name;
    std::function<void(Session&)> run;    // as the screen runs it
    std::function<QList<Query>()> sql;    // the SQL it runs, for the baseline
    // A screen that reads off the painting path: the whole load as the screen makes it
    // (inputs taken, the read on the store's worker, the answer back on this thread);
    // returns the CPU time the worker spent on the read, in ms. `run` is then the read's
    // work done here, for the warm-up.
    std::function<double(Session&)> offThread = {};
};

// Runs `read` on the store's worker as a screen does, waiting in an event loop; the
// worker's CPU time for it.
template <class F>
double onWorker(Session& s, F read)
{
    return desk::testing::wait(s.db().reader().read([read](desk::LocalDb& db) {
        const double t0 = threadMs();
        benchmark::DoNotOptimize(read(db));
        return threadMs() - t0;
    }));
}

QString itemsListSql(const QString& condition)
{
    return QStringLiteral("SELECT i.*, (SELECT MIN(expires_on) FROM ph_batches b WHERE b.item_id = i.id AND b.qty_units > 0 "
                          "AND b.expires_on IS NOT NULL AND b.expires_on <> '') AS next_expiry FROM ph_items i WHERE "
                          "i.deleted_at IS NULL AND ")
        + condition + QStringLiteral(" ORDER BY i.name LIMIT 400");
}

QList<Query> itemsList(const QString& filter, const QString& search = {})
{
    QString condition = QStringLiteral("1=1");
    QVariantList args;
    if (!search.isEmpty()) {
        condition = QStringLiteral("(i.name LIKE ? OR i.generic_name LIKE ? OR i.barcode = ? OR i.shelf = ?)");
        args = { QLatin1Char('%') + search + QLatin1Char('%'), QLatin1Char('%') + search + QLatin1Char('%'), search, search };
    }
    if (filter == QLatin1String("low")) {
        const auto low = Pharmacy::lowStockWhere(QStringLiteral("i"));
        condition += QStringLiteral(" AND i.stock_units > 0 AND ") + low.sql;
        args += low.args;
    } else if (filter == QLatin1String("out")) {
        condition += QStringLiteral(" AND COALESCE(i.stock_units,0) <= 0");
    } else if (filter == QLatin1String("expiring")) {
        const auto soon = Pharmacy::expiringWhere(QStringLiteral("b"), Pharmacy::kExpirySoonDays);
        condition += QStringLiteral(" AND EXISTS (SELECT 1 FROM ph_batches b WHERE b.item_id = i.id AND ") + soon.sql
            + QStringLiteral(")");
        args += soon.args;
    }
    return { { itemsListSql(condition), args } };
}

QList<Query> busyDay()
{
    const auto [from, to] = desk::dayRangeUtc(anchorNoon());
    return { { QStringLiteral("SELECT s.*, c.name AS customer FROM ph_sales s LEFT JOIN ph_customers c ON c.id = s.customer_id "
                              "WHERE s.sold_at BETWEEN ? AND ? ORDER BY s.sold_at DESC"),
               { from, to } },
             { QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total),0) t, COALESCE(SUM(total - cost),0) p, "
                              "COALESCE(SUM(total - paid),0) d FROM ph_sales WHERE sold_at BETWEEN ? AND ?"),
               { from, to } } };
}

// The SQL of a report over `days` days (Pharmacy::reportFromRows), with its tie order.
QList<Query> reportSql(int days)
{
    const QDateTime start(anchorNoon().date().addDays(-(days - 1)), QTime(0, 0));
    const QString from = desk::dayRangeUtc(start).first;
    const QString fromDate = start.date().toString(Qt::ISODate);
    return {
        { QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) sales, COALESCE(SUM(cost),0) cost, "
                         "COALESCE(SUM(discount),0) disc FROM ph_sales WHERE sold_at >= ?"),
          { from } },
        { QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM ph_expenses WHERE deleted_at IS NULL AND spent_on >= ?"), { fromDate } },
        { QStringLiteral("SELECT COALESCE(SUM(total - COALESCE(discount,0)),0) FROM ph_purchases WHERE purchased_on >= ?"),
          { fromDate } },
        { QStringLiteral("SELECT i.name, i.strength, i.pack_units, i.strip_units, "
                         "SUM(CASE WHEN l.qty_units > 0 THEN l.total * 1.0 * (l.qty_units - COALESCE(l.returned_units,0)) "
                         "/ l.qty_units ELSE l.total END) t, "
                         "SUM(l.qty_units - COALESCE(l.returned_units,0)) u "
                         "FROM ph_sale_lines l JOIN ph_sales s ON s.id = l.sale_id "
                         "JOIN ph_items i ON i.id = l.item_id WHERE s.sold_at >= ? "
                         "GROUP BY l.item_id HAVING u > 0 ORDER BY t DESC, u DESC, l.item_id LIMIT 12"),
          { from } },
        { QStringLiteral("SELECT COALESCE(SUM(qty_units * unit_cost),0) FROM ph_batches WHERE qty_units > 0"), {} },
    };
}

QList<Query> dashboardSql()
{
    const auto [start, end] = desk::dayRangeUtc(anchorNoon());
    const QString day = anchorNoon().date().toString(Qt::ISODate);
    return {
        { QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) t, COALESCE(SUM(total - "
                         "COALESCE(returned,0) - cost),0) p, COALESCE(SUM(paid),0) cash FROM ph_sales WHERE sold_at BETWEEN ? AND ?"),
          { start, end } },
        { QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM ph_payments WHERE customer_id IS NOT NULL AND paid_on = ?"), { day } },
        { QStringLiteral("SELECT COALESCE(SUM(balance),0) FROM ph_customers WHERE deleted_at IS NULL AND balance > 0"), {} },
        { QStringLiteral("SELECT * FROM ph_items WHERE deleted_at IS NULL AND (is_active IS NULL OR is_active = 1) AND "
                         "min_stock > 0 AND stock_units < min_stock * pack_units ORDER BY stock_units LIMIT 30"),
          {} },
        { QStringLiteral("SELECT b.item_id, b.expires_on, i.name, i.strength FROM ph_batches b JOIN ph_items i ON i.id = "
                         "b.item_id WHERE b.qty_units > 0 AND b.expires_on IS NOT NULL AND b.expires_on <> '' AND "
                         "b.expires_on <= ? ORDER BY b.expires_on LIMIT 30"),
          { Pharmacy::expiryLimit(Pharmacy::kExpirySoonDays) } },
        { QStringLiteral("SELECT * FROM ph_sales WHERE sold_at BETWEEN ? AND ? ORDER BY sold_at DESC LIMIT 8"), { start, end } },
    };
}

QList<Query> statementSql()
{
    const QString id = bigId('C', 0);
    return { { QStringLiteral("SELECT * FROM ph_customers WHERE id = ?"), { id } },
             { QStringLiteral("SELECT sold_at, number, total, returned, paid FROM ph_sales WHERE customer_id = ?"), { id } },
             { QStringLiteral("SELECT id, method, note, paid_on, amount FROM ph_payments WHERE customer_id = ?"), { id } } };
}

QList<Query> expensesSql()
{
    return { { QStringLiteral("SELECT * FROM ph_expenses WHERE deleted_at IS NULL ORDER BY spent_on DESC, created_at DESC LIMIT 300"), {} },
             { QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM ph_expenses WHERE deleted_at IS NULL AND substr(spent_on,1,7) = ?"),
               { anchorNoon().date().toString(QStringLiteral("yyyy-MM")) } } };
}

// The queries run through the program's store, as a live view reloads them.
std::function<void(Session&)> viaStore(std::function<QList<Query>()> sql)
{
    return [sql](Session& s) {
        for (const Query& q : sql())
            benchmark::DoNotOptimize(s.db().q(q.sql, q.args));
    };
}

const std::vector<Screen>& screens()
{
    static const std::vector<Screen> list = {
        { "items list: all", viaStore([] { return itemsList(QStringLiteral("all")); }), [] { return itemsList(QStringLiteral("all")); } },
        { "items list: low", viaStore([] { return itemsList(QStringLiteral("low")); }), [] { return itemsList(QStringLiteral("low")); } },
        { "items list: out", viaStore([] { return itemsList(QStringLiteral("out")); }), [] { return itemsList(QStringLiteral("out")); } },
        { "items list: expiring", viaStore([] { return itemsList(QStringLiteral("expiring")); }),
          [] { return itemsList(QStringLiteral("expiring")); } },
        { "items list: search", viaStore([] { return itemsList(QStringLiteral("all"), QStringLiteral("ra")); }),
          [] { return itemsList(QStringLiteral("all"), QStringLiteral("ra")); } },
        { "sales history: busy day", viaStore(busyDay), busyDay },
        { "reports: 90 days",
          [](Session& s) { benchmark::DoNotOptimize(Pharmacy::report(s.db(), Pharmacy::reportPeriod(90))); },
          [] { return reportSql(90); },
          [](Session&s) {
              const Pharmacy::ReportPeriod period = Pharmacy::reportPeriod(90);
              return onWorker(s, [period](desk::LocalDb& db) { return Pharmacy::report(db, period); });
          } },
        { "reports: 365 days",
          [](Session& s) { benchmark::DoNotOptimize(Pharmacy::report(s.db(), Pharmacy::reportPeriod(365))); },
          [] { return reportSql(365); },
          [](Session&s) {
              const Pharmacy::ReportPeriod period = Pharmacy::reportPeriod(365);
              return onWorker(s, [period](desk::LocalDb& db) { return Pharmacy::report(db, period); });
          } },
        { "dashboard",
          [](Session& s) {
              // The figures by their SQL, the lists by the stock-watch operations the screen calls.
              const QList<Query> all = dashboardSql();
              for (int k : { 0, 1, 2, 5 })
                  benchmark::DoNotOptimize(s.db().q(all[k].sql, all[k].args));
              benchmark::DoNotOptimize(s.ph->lowStockItems(30));
              benchmark::DoNotOptimize(s.ph->expiringBatches(Pharmacy::kExpirySoonDays, 30));
          },
          dashboardSql },
        { "customer statement (2,000 entries)",
          [](Session& s) {
              const auto person = s.db().find(QStringLiteral("ph_customers"), bigId('C', 0));
              benchmark::DoNotOptimize(pharmacy::statement(*s.ph, *person, false));
          },
          statementSql,
          [](Session& s) {
              // The screen holds the person as opened.
              static const desk::Row person = *s.db().find(QStringLiteral("ph_customers"), bigId('C', 0));
              const pharmacy::StatementRequest request = pharmacy::statementRequest(*s.ph, person, false);
              return onWorker(s, [request](desk::LocalDb& db) { return pharmacy::statement(db, request); });
          } },
        { "expenses", viaStore(expensesSql), expensesSql },
    };
    return list;
}

// A copy of the large pharmacy removed at exit.
struct Copy
{
    Copy() : folder(copyOfBig()) { }
    ~Copy() { QDir(folder).removeRecursively(); }
    const QString folder;
};

// One session over one copy for all screens (the session goes before its folder).
Session& screenSession()
{
    static const Copy copy;
    static Session session(copy.folder);
    return session;
}

// What a figure of a screen measures.
enum class Part
{
    Painting, // the program's thread: the whole load of a screen that reads on this thread,
              // only its own share (inputs, hand-over, answer) of one that reads off it
    Worker,   // the store's worker: the read of a screen that reads off the painting path
};

void BM_Screen(benchmark::State& state, size_t which, Part part)
{
    const Screen& screen = screens()[which];
    desk::PinnedClock clock(anchorNoon());
    Session& s = screenSession();
    sqlite3* raw = openRaw(s.db().folder());
    Prepared prepared;
    std::vector<double> work, base;
    for (auto _ : state) {
        screen.run(s); // warms the page cache and the statements of both
        if (screen.offThread)
            screen.offThread(s); // and the worker's connection
        for (const Query& q : screen.sql())
            stepAll(raw, q.sql, q.args, &prepared);
        for (int rep = 0; rep < reps(20); ++rep) {
            const double t0 = threadMs();
            double worker = 0;
            if (screen.offThread)
                worker = screen.offThread(s);
            else
                screen.run(s);
            const double t1 = threadMs();
            if (part == Part::Worker) {
                work.push_back(worker);
                const double b0 = threadMs();
                for (const Query& q : screen.sql())
                    benchmark::DoNotOptimize(stepAll(raw, q.sql, q.args, &prepared));
                base.push_back(threadMs() - b0);
                continue;
            }
            for (const Query& q : screen.sql())
                benchmark::DoNotOptimize(stepAll(raw, q.sql, q.args, &prepared));
            const double t2 = threadMs();
            work.push_back(t1 - t0);
            base.push_back(t2 - t1);
        }
    }
    finalizeAll(prepared);
    sqlite3_close(raw);
    report(state, work, base);
}

const bool registered = [] {
    for (size_t k = 0; k < screens().size(); ++k) {
        const std::string name = screens()[k].name;
        const bool off = bool(screens()[k].offThread);
        benchmark::RegisterBenchmark(("screen: " + name + (off ? " (painting thread)" : "")).c_str(), BM_Screen, k, Part::Painting)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        if (off)
            benchmark::RegisterBenchmark(("screen off the painting path: " + name + " (worker)").c_str(), BM_Screen, k,
                                         Part::Worker)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// ---- memory -------------------------------------------------------------------

// Runs the probe over a folder; its resident size in MB.
double residentMb(const QString& folder)
{
    QProcess probe;
    probe.start(QStringLiteral(VELMORA_MEMORY_PROBE), { folder });
    if (!probe.waitForFinished(600'000) || probe.exitCode() != 0)
        throw std::runtime_error("the memory probe failed: " + probe.readAllStandardError().toStdString());
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (line.startsWith("rss_kb="))
            return line.mid(7).toDouble() / 1024.0;
    throw std::runtime_error("the memory probe printed no size");
}

void BM_Memory(benchmark::State& state)
{
    std::vector<double> work, base;
    QTemporaryDir empty;
    for (auto _ : state) {
        work.push_back(residentMb(bigFolder()));
        base.push_back(residentMb(empty.path()));
    }
    report(state, work, base, false, "MB");
}
BENCHMARK(BM_Memory)->Name("memory (resident, large database open)")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace bench
