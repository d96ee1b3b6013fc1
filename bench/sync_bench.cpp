// Synchronisation with the large pharmacy, each against its lower bound in the same run.
//
// pull:       DeskPull::_apply of 100,000 rows (times the scale) in pages of 500, lines with
//             their parents, into a store with the pharmacy's triggers | prepared INSERT OR
//             REPLACE of the same rows into one without, one transaction per page
// catalogue:  DeskPull::_context with the whole catalogue as a delta | prepared INSERT OR
//             REPLACE of the same catalogue rows (keys computed beforehand), one transaction
// push:       10,000 dirty rows (times the scale) pushed to the development server on
//             loopback | the same request bodies posted again by a bare QNetworkAccessManager
// Pull and catalogue are timed in CPU time of this thread (the machine is shared);
// push and first sync on the wall clock, since the server works on its own threads.
//
// first sync: link and firstSync of the large pharmacy from the development server on
//             loopback | the same pages fetched by a bare client and thrown away
#include "bench/bench_util.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/db/schema.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/pharmacy.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <map>
#include <sqlite3.h>

namespace bench {

namespace {

using desk::testing::wait;

// The generated rows kept in memory as the server sends them (JSON objects), up to a
// number of schema and line rows; the catalogue is kept whole.
class Collect : public BigSink
{
public:
    // The limit counts the rows of all tables together, without the catalogue.
    explicit Collect(qint64 limit) : m_limit(limit) { }
    void declare(int table, const BigTable& t) override
    {
        // Grows the list to reach this index but never shrinks it, so tables may be declared in
        // any order: index 3 gives at least four slots.
        m_tables.resize(std::max<size_t>(m_tables.size(), size_t(table) + 1));
        m_tables[size_t(table)] = t;
    }
    void row(int table, const QVariantList& values) override
    {
        // Rows past the limit are dropped in the order the generator sends them; drugs pass
        // regardless.
        if (table != kDrugs && m_kept >= m_limit)
            return;
        // The table must have been declared before its first row, as the column names come from
        // there.
        const BigTable& t = m_tables[size_t(table)];
        QJsonObject o;
        // Null values are left out of the object, so rows of one table can carry different sets of
        // keys. RawWriter::put allows for that.
        for (qsizetype k = 0; k < values.size(); ++k)
            if (!values[k].isNull())
                o.insert(t.columns[k], QJsonValue::fromVariant(values[k]));
        if (table == kDrugs) {
            // The catalogue row carries its name under both keys. The baseline's column list has
            // no trade_name, so put skips that one.
            o.insert(QStringLiteral("trade_name"), o.value(QStringLiteral("name")));
            drugs.append(o);
            return;
        }
        rows[t.name].append(o);
        ++m_kept;
    }

    std::map<QString, QJsonArray> rows; // by table
    QJsonArray drugs;

private:
    std::vector<BigTable> m_tables;
    qint64 m_limit;
    qint64 m_kept = 0;
};

Collect& collected()
{
    // Generated on first use and kept until the process ends, so the benchmarks here share one set
    // of rows. The scale only shrinks the limit: 0.5 keeps 50,000 rows, while 2 still keeps
    // 100,000.
    static Collect* c = [] {
        auto* sink = new Collect(qint64(100'000 * std::min(1.0, scaleFactor())));
        generateBig(bigOptions(), *sink);
        return sink;
    }();
    return *c;
}

// The rows of one table, with their lines keyed by line table; count covers both.
struct Page
{
    QString table;
    QVariantList rows;
    QVariantMap children;
    qint64 count = 0;
};

// Pages as the server cuts them: up to 500 rows of one table with the lines of those rows.
std::vector<Page> pages()
{
    Collect& c = collected();
    std::vector<Page> out;
    // The schema's table order becomes the order in which the pages are applied. A table without
    // collected rows gives no page.
    for (const desk::TableDef& def : desk::Schema::forKind(QStringLiteral("pharmacy"))) {
        const QJsonArray all = c.rows[def.name];
        // 1,200 rows become three pages of 500, 500 and 200.
        for (qsizetype from = 0; from < all.size(); from += 500) {
            Page p;
            p.table = def.name;
            // The ids of this page's rows decide which lines travel with it.
            QSet<QString> ids;
            QJsonArray part;
            for (qsizetype k = from; k < std::min(all.size(), from + 500); ++k) {
                part.append(all[k]);
                ids.insert(all[k].toObject().value(QStringLiteral("id")).toString());
            }
            p.rows = part.toVariantList();
            p.count = part.size();
            // Each child is a line table and the column that points to the parent. All its lines
            // are scanned for each page, which is slow but happens before any clock starts. Lines
            // do not count towards the 500.
            for (const auto& [line, fk] : def.children) {
                QJsonArray lines;
                for (const QJsonValue& l : c.rows[line])
                    if (ids.contains(l.toObject().value(fk).toString()))
                        lines.append(l);
                p.children.insert(line, lines.toVariantList());
                // A page of 500 parents with 1,500 lines counts as 2,000 rows.
                p.count += lines.size();
            }
            out.push_back(std::move(p));
        }
    }
    return out;
}

// A fresh database folder with the program's schema.
struct Fresh
{
    // Opens the store just to create the file and its tables, then drops it at once. The folder is
    // deleted together with this object, so whatever has the database open must be gone by then.
    Fresh() { desk::LocalDb::open(dir.path()); }
    QString folder() const { return dir.path(); }
    QTemporaryDir dir;
};

// Prepared INSERT OR REPLACE statements of a raw connection, one per table and column list.
class RawWriter
{
public:
    explicit RawWriter(const QString& folder)
    {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(desk::LocalDb::kFileName)));
        // Without SQLITE_OPEN_CREATE the file must already exist, so a Fresh has to be made on the
        // folder first.
        sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // Set for this connection, as the file does not remember it.
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    ~RawWriter()
    {
        // Statements must be finalized before the connection can close.
        for (auto& [k, st] : m_statements)
            sqlite3_finalize(st);
        sqlite3_close(m_db);
    }
    // IMMEDIATE takes the write lock at the start rather than at the first insert.
    void begin() { sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }
    void commit() { sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); }
    void exec(const QString& sql) { sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }
    // Writes one row through a cached statement, using only those keys of the row that are in
    // columns. Must run between begin and commit to share one transaction; otherwise each row
    // commits by itself.
    void put(const QString& table, const QVariantMap& row, const QStringList& columns)
    {
        QStringList names;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            if (columns.contains(it.key()))
                names << it.key();
        // A QVariantMap is walked in key order, so rows with the same keys always give the same
        // text, such as "ph_items|id,name", and find the same statement. A row lacking a column
        // gets a statement of its own.
        const QString key = table + QLatin1Char('|') + names.join(QLatin1Char(','));
        // A reference into the map: a new key starts as a null pointer, and the prepare below
        // fills the slot in place.
        sqlite3_stmt*& st = m_statements[key];
        if (!st) {
            QStringList marks;
            for (qsizetype k = 0; k < names.size(); ++k)
                marks << QStringLiteral("?");
            const QByteArray sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                       .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                       .toUtf8();
            sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr);
        }
        // SQLite numbers its parameters from 1.
        int pos = 1;
        for (const QString& name : names) {
            const QVariant v = row.value(name);
            if (v.isNull())
                sqlite3_bind_null(st, pos);
            else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
                sqlite3_bind_double(st, pos, v.toDouble());
            else {
                const QByteArray t = v.toString().toUtf8();
                // The bytes in t are gone before sqlite3_step runs, so SQLite must take its own
                // copy.
                sqlite3_bind_text(st, pos, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
            ++pos;
        }
        sqlite3_step(st);
        // A reset keeps the old bindings, but the next put binds every position again, so nothing
        // carries over from this row.
        sqlite3_reset(st);
    }

private:
    sqlite3* m_db = nullptr;
    std::map<QString, sqlite3_stmt*> m_statements;
};

std::unique_ptr<desk::Desk> offlineDesk(desk::testing::FakePlatform& platform, const QString& folder)
{
    auto desk = std::make_unique<desk::Desk>(desk::LocalDb::open(folder), &platform);
    desk->setWorkspace({ { "id", bigOptions().workspaceId }, { "name", QStringLiteral("صيدلية الشفاء") }, { "currency", "SYP" } });
    // As the program does: every page brings stock and balances in line with the ledger.
    pharmacy::Pharmacy::attach(*desk);
    return desk;
}

// ---- pull -----------------------------------------------------------------------

void BM_Pull(benchmark::State& state)
{
    const std::vector<Page> all = pages();
    std::vector<double> work, base;
    double rows = 0;
    for (auto _ : state) {
        Fresh target, plain;
        desk::testing::FakePlatform platform;
        auto desk = offlineDesk(platform, target.folder());
        // With the pharmacy's own triggers (the reports' days noted), as a store the program
        // opened before (a download resumed, a device linked again); the baseline without.
        pharmacy::Pharmacy::prepareStore(desk->db());
        desk::testing::DeskProbe probe(*desk);
        RawWriter raw(plain.folder());
        for (const Page& p : all) {
            const double t0 = threadMs();
            probe._apply(p.table, p.rows, p.children);
            const double t1 = threadMs();
            raw.begin();
            const QStringList columns = desk::Schema::columnsOf(p.table);
            for (const QVariant& r : p.rows)
                raw.put(p.table, r.toMap(), columns);
            for (auto it = p.children.cbegin(); it != p.children.cend(); ++it) {
                const QStringList lineColumns = desk::Schema::columnsOf(it.key());
                for (const QVariant& l : it.value().toList())
                    raw.put(it.key(), l.toMap(), lineColumns);
            }
            raw.commit();
            const double t2 = threadMs();
            work.push_back(t1 - t0);
            base.push_back(t2 - t1);
            rows += double(p.count);
        }
    }
    double total = 0, baseTotal = 0;
    for (double w : work)
        total += w;
    for (double b : base)
        baseTotal += b;
    report(state, work, base);
    state.counters["rows"] = rows;
    state.counters["total_ms"] = total;
    state.counters["base_total_ms"] = baseTotal;
}
BENCHMARK(BM_Pull)->Name("pull (page of 500 rows)")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CatalogueDelta(benchmark::State& state)
{
    const QJsonArray drugs = collected().drugs;
    // The rows as stored, keys computed before the clock starts: the baseline only writes.
    QList<QVariantMap> stored;
    for (const QJsonValue& d : drugs) {
        const QJsonObject e = d.toObject();
        QVariantMap row = e.toVariantMap();
        const QString name = e.value(QStringLiteral("name")).toString();
        const QString generic = e.value(QStringLiteral("generic_name")).toString();
        row.insert(QStringLiteral("search"),
                   desk::DrugSearch::normalize(QStringList { name, generic, e.value(QStringLiteral("manufacturer")).toString(),
                                                             e.value(QStringLiteral("form_label")).toString(),
                                                             e.value(QStringLiteral("barcode")).toString() }
                                                   .join(QLatin1Char(' '))));
        row.insert(QStringLiteral("skey"),
                   (desk::DrugSearch::skeleton(name) + QLatin1Char(' ') + desk::DrugSearch::skeleton(generic)).trimmed());
        stored.append(row);
    }
    const QStringList columns = QStringLiteral("id name generic_name strength form form_label manufacturer barcode pack_units "
                                               "strip_units price rx_only search skey")
                                    .split(QLatin1Char(' '));
    const QJsonObject page { { QStringLiteral("drugs"), drugs } };
    std::vector<double> work, base;
    for (auto _ : state) {
        for (int rep = 0; rep < reps(3); ++rep) {
            Fresh target, plain;
            desk::testing::FakePlatform platform;
            auto desk = offlineDesk(platform, target.folder());
            desk::testing::DeskProbe probe(*desk);
            RawWriter raw(plain.folder());
            const double t0 = threadMs();
            probe._context(page);
            const double t1 = threadMs();
            raw.begin();
            for (const QVariantMap& row : stored)
                raw.put(QStringLiteral("drugs"), row, columns);
            // The catalogue's search index is kept with it, as the pull keeps it.
            for (const QString& sql : desk::LocalDb::drugIndexSyncSql())
                raw.exec(sql);
            raw.commit();
            const double t2 = threadMs();
            work.push_back(t1 - t0);
            base.push_back(t2 - t1);
        }
    }
    report(state, work, base);
    state.counters["drugs"] = double(drugs.size());
}
BENCHMARK(BM_CatalogueDelta)->Name("pull (catalogue delta)")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- push and first sync against the development server -------------------------

// Lets background requests of the session end.
void settle(desk::Desk& desk)
{
    // Gives up after a minute without an error, so the desk can still be busy on return.
    const QDeadlineTimer deadline(60'000);
    while (desk.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The token that linking left in the fake platform's secrets, or an empty string when there is
// none.
QString tokenOf(const desk::testing::FakePlatform& platform)
{
    return platform.secrets.isEmpty() ? QString() : platform.secrets.first();
}

// Carries the token in the same two headers as Api::send, so the server can recognise the bare
// client as the linked device.
QNetworkRequest bareRequest(const QUrl& url, const QString& token)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Device-Token", token.toUtf8());
    return request;
}

// The parameters are taken by value: the coroutine suspends at each request, and references could
// outlive the caller's temporaries.
QCoro::Task<qint64> postAll(QString base, QString token, QList<QByteArray> bodies)
{
    QNetworkAccessManager net;
    qint64 bytes = 0;
    for (const QByteArray& body : bodies) {
        QNetworkReply* reply = net.post(bareRequest(QUrl(base + QStringLiteral("/api/desktop/push")), token), body);
        // Waits for each answer before posting the next body, so requests never overlap.
        co_await qCoro(reply).waitForFinished();
        bytes += reply->readAll().size();
        reply->deleteLater();
    }
    co_return bytes;
}

// Every page of a first download, fetched and thrown away.
QCoro::Task<qint64> fetchAll(QString base, QString token)
{
    QNetworkAccessManager net;
    qint64 bytes = 0;
    QJsonValue next;
    // The first request has no query. Each answer's "next" object goes back as compact JSON in
    // "resume", and the loop ends at the first answer without such an object, which includes one
    // that is not valid JSON.
    do {
        QUrl url(base + QStringLiteral("/api/desktop/changes"));
        if (next.isObject()) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("resume"),
                               QString::fromUtf8(QJsonDocument(next.toObject()).toJson(QJsonDocument::Compact)));
            url.setQuery(query);
        }
        QNetworkReply* reply = net.get(bareRequest(url, token));
        co_await qCoro(reply).waitForFinished();
        const QByteArray raw = reply->readAll();
        reply->deleteLater();
        bytes += raw.size();
        next = QJsonDocument::fromJson(raw).object().value(QStringLiteral("next"));
    } while (next.isObject());
    co_return bytes;
}

void BM_Push(benchmark::State& state)
{
    desk::DevServer server;
    server.start();
    const qint64 ws = server.addWorkspace(QStringLiteral("al-shifa"), QStringLiteral("صيدلية الشفاء"));
    const qint64 owner = server.addAccount(QStringLiteral("owner@velmora.test"), QStringLiteral("د. سامر الحلبي"),
                                           QStringLiteral("owner-pass"));
    server.addMember(ws, owner, QStringLiteral("owner"));
    desk::testing::FakePlatform platform;
    auto desk = desk::Desk::boot(platform);
    wait(desk->link(QStringLiteral("owner@velmora.test"), server.baseUrl(), QStringLiteral("owner-pass")));
    wait(desk->firstSync());
    settle(*desk);
    desk::testing::DeskProbe probe(*desk);
    probe._stopLoop();

    // Items, customers and purchases (with their lines): 10,000 rows at full scale.
    Collect& c = collected();
    desk::LocalDb& db = desk->db();
    const qint64 target = qint64(10'000 * std::min(1.0, scaleFactor()));
    qint64 dirty = 0;
    db.tx([&](desk::Tx& tx) {
        for (const char* table : { "ph_items", "ph_customers", "ph_purchases" }) {
            const QString name = QString::fromLatin1(table);
            for (const QJsonValue& v : c.rows[name]) {
                if (dirty >= target)
                    break;
                desk::Row row = v.toObject().toVariantMap();
                row.insert(QStringLiteral("workspace_id"), ws);
                tx.insert(name, row);
                ++dirty;
                if (name == QLatin1String("ph_purchases"))
                    for (const QJsonValue& l : c.rows[QStringLiteral("ph_purchase_lines")])
                        if (l.toObject().value(QStringLiteral("purchase_id")) == v.toObject().value(QStringLiteral("id")))
                            tx.insert(QStringLiteral("ph_purchase_lines"), l.toObject().toVariantMap());
            }
        }
    });
    std::vector<double> work, base;
    for (auto _ : state) {
        for (int rep = 0; rep < reps(3); ++rep) {
            if (rep > 0)
                for (const char* table : { "ph_items", "ph_customers", "ph_purchases" })
                    db.exec(QStringLiteral("UPDATE %1 SET _dirty = 1").arg(QString::fromLatin1(table)));
            server.recordPushes(true);
            const double t0 = wallMs();
            for (int pass = 0; pass < 1000 && db.pending() > 0; ++pass)
                wait(probe._push());
            const double t1 = wallMs();
            const QList<QByteArray> bodies = server.recordedPushes();
            server.recordPushes(false);
            const double b0 = wallMs();
            wait(postAll(server.baseUrl(), tokenOf(platform), bodies));
            const double b1 = wallMs();
            work.push_back(t1 - t0);
            base.push_back(b1 - b0);
        }
    }
    settle(*desk);
    report(state, work, base);
    state.counters["rows"] = double(dirty);
}
BENCHMARK(BM_Push)->Name("push (10,000 rows)")->Iterations(1)->Unit(benchmark::kMillisecond);

// The development server's large pharmacy, in a file kept under the build folder.
desk::DevServer& bigServer()
{
    // Started on first use and kept running until the process ends.
    static desk::DevServer* server = [] {
        const QString folder = serverPharmacyFolder(QStringLiteral(VELMORA_BENCH_CACHE), bigOptions());
        // The marker tells a finished folder from one whose making was cut short. Without it the
        // folder is removed and made anew.
        const bool made = QFile::exists(folder + QStringLiteral("/complete"));
        if (!made)
            QDir(folder).removeRecursively();
        auto* s = new desk::DevServer(desk::DevServerOptions {
            .dataDir = folder, .demo = true, .big = bigOptions().scale.drugs, .shop = false });
        s->start();
        // Written only after start has returned, so a run that stops earlier leaves no marker and
        // the next one begins again. A folder that was already complete is not touched.
        QFile marker(folder + QStringLiteral("/complete"));
        if (!made && !marker.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot mark the server's large pharmacy as complete");
        return s;
    }();
    return *server;
}

void BM_FirstSync(benchmark::State& state)
{
    desk::DevServer& server = bigServer();
    std::vector<double> work, base;
    double rows = 0;
    double workCpu = 0, baseCpu = 0;
    for (auto _ : state) {
        for (int rep = 0; rep < (smoke() ? 1 : qMax(1, qEnvironmentVariableIntValue("VELMORA_BENCH_FIRST_SYNCS"))); ++rep) {
            desk::testing::FakePlatform platform;
            auto desk = desk::Desk::boot(platform);
            // The pharmacy's own triggers in place, as in a store the program opened before.
            pharmacy::Pharmacy::prepareStore(desk->db());
            pharmacy::Pharmacy::attach(*desk);
            const double c0 = processMs();
            const double t0 = wallMs();
            wait(desk->link(QStringLiteral("owner@velmora.test"), server.baseUrl(), QStringLiteral("demo1234")));
            wait(desk->firstSync());
            const double t1 = wallMs();
            workCpu += processMs() - c0;
            desk::testing::DeskProbe(*desk)._stopLoop();
            settle(*desk);
            // The day's copy the sync loop started runs on the store's copier, which takes its
            // work in turn: it has ended when this answers, before the transfer is timed.
            wait(desk->db().copier().read([](desk::LocalDb&) { return 0; }));
            rows = double(desk->db().scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM ph_sales) + (SELECT COUNT(*) FROM "
                                                           "ph_sale_lines) + (SELECT COUNT(*) FROM ph_movements) + (SELECT "
                                                           "COUNT(*) FROM drugs)")));
            const double c1 = processMs();
            const double b0 = wallMs();
            wait(fetchAll(server.baseUrl(), tokenOf(platform)));
            const double b1 = wallMs();
            baseCpu += processMs() - c1;
            work.push_back(t1 - t0);
            base.push_back(b1 - b0);
            desk.reset();
        }
    }
    report(state, work, base);
    state.counters["rows"] = rows;
    // The CPU time of the whole process (client and server threads) during each, summed
    // over the runs: on a busy machine the wall clock follows this more than the overlap.
    state.counters["cpu_ms"] = workCpu;
    state.counters["base_cpu_ms"] = baseCpu;
    state.counters["cpu_ratio"] = baseCpu > 0 ? workCpu / baseCpu : 0;
}
BENCHMARK(BM_FirstSync)->Name("first sync (large pharmacy)")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace bench
