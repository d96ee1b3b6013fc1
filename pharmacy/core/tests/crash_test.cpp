// Power cuts: a till (pharmacy_crash_till, the program's own start and work on
// a database file) is killed with SIGKILL at random moments, during the first
// download, sales, returns, purchases, payments, sync cycles and backup copies,
// while another device of the pharmacy keeps adding rows on the server. After
// every kill the file is opened as a restart opens it and must be whole; after
// every restart (first download resumed, signed in, one cycle) the books must
// agree with themselves; after the last kill and a clean sync the till and the
// server hold the same rows, each once, and nothing is left unsent.
#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "devserver/dev_server.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <cmath>
#include <memory>

#ifndef VELMORA_CRASH_TILL
#error "VELMORA_CRASH_TILL names the till program"
#endif

using desk::DevServer;
using desk::Row;
using desk::Rows;

namespace {

constexpr int kKills = 36;
const char* const kEmail = "owner@velmora.test";
const char* const kPassword = "crash-pass";

// The steps a kill waits for, in turn (the first download first, until it ended once).
const char* const kSteps[] = { "sale", "sync", "purchase", "sync", "backup", "return", "payment", "sync", "sale", "pull" };

QString text(const QVariant& v) { return desk::s(v); }

// Failures of one check, gathered as text.
struct Findings
{
    QStringList list;
    void add(const QString& what, qint64 count)
    {
        if (count != 0)
            list << QStringLiteral("%1: %2").arg(what).arg(count);
    }
    bool ok() const { return list.isEmpty(); }
    std::string str() const { return list.join(QStringLiteral("; ")).toStdString(); }
};

qint64 count(desk::LocalDb& db, const char* sql) { return desk::i(db.scalar(QString::fromUtf8(sql))); }

// What must hold the moment the file is opened again, whatever was cut: the
// file itself, and every document complete (each is one transaction).
Findings wholeFile(desk::LocalDb& db)
{
    Findings f;
    const Rows check = db.q(QStringLiteral("PRAGMA integrity_check"));
    if (check.size() != 1 || text(check.first().value(QStringLiteral("integrity_check"))) != QLatin1String("ok"))
        f.list << QStringLiteral("integrity_check: ") + text(check.value(0).value(QStringLiteral("integrity_check")));
    f.add(QStringLiteral("sale lines without their sale"),
          count(db, "SELECT COUNT(*) FROM ph_sale_lines l WHERE NOT EXISTS (SELECT 1 FROM ph_sales s WHERE s.id = l.sale_id)"));
    f.add(QStringLiteral("purchase lines without their purchase"),
          count(db, "SELECT COUNT(*) FROM ph_purchase_lines l WHERE NOT EXISTS "
                    "(SELECT 1 FROM ph_purchases p WHERE p.id = l.purchase_id)"));
    f.add(QStringLiteral("sales without lines"),
          count(db, "SELECT COUNT(*) FROM ph_sales s WHERE NOT EXISTS (SELECT 1 FROM ph_sale_lines l WHERE l.sale_id = s.id)"));
    f.add(QStringLiteral("purchases without lines"),
          count(db, "SELECT COUNT(*) FROM ph_purchases p WHERE NOT EXISTS "
                    "(SELECT 1 FROM ph_purchase_lines l WHERE l.purchase_id = p.id)"));
    f.add(QStringLiteral("sales whose lines do not add up"),
          count(db, "SELECT COUNT(*) FROM ph_sales s WHERE ABS(s.subtotal - (SELECT SUM(total) FROM ph_sale_lines l "
                    "WHERE l.sale_id = s.id)) > 0.005"));
    f.add(QStringLiteral("sale numbers used twice"),
          count(db, "SELECT COUNT(*) FROM (SELECT number FROM ph_sales GROUP BY number HAVING COUNT(*) > 1)"));
    // This till's own sales were written with their movements in one transaction.
    f.add(QStringLiteral("own sale lines whose movements do not match"),
          count(db, "SELECT COUNT(*) FROM ph_sale_lines l JOIN ph_sales s ON s.id = l.sale_id "
                    "WHERE s.device_id = (SELECT json_extract(v, '$.device_id') FROM kv WHERE k = 'link') "
                    "AND l.qty_units <> -(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m "
                    "WHERE m.source_id = l.id AND m.type = 'sale')"));
    f.add(QStringLiteral("returns beyond what was sold"),
          count(db, "SELECT COUNT(*) FROM ph_sale_lines WHERE returned_units > qty_units OR returned_units < 0"));
    return f;
}

// What must hold once the restarted till has resumed: the stock and balance
// figures equal their documents (the pull writes the server's figures, which a
// cut pull or unsent rows leave behind until the next complete cycle).
Findings booksAgree(desk::LocalDb& db)
{
    Findings f = wholeFile(db);
    f.add(QStringLiteral("batches whose quantity is not their movements"),
          count(db, "SELECT COUNT(*) FROM ph_batches b WHERE COALESCE(b.qty_units, 0) <> "
                    "(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m WHERE m.batch_id = b.id)"));
    f.add(QStringLiteral("items whose stock is not their movements"),
          count(db, "SELECT COUNT(*) FROM ph_items i WHERE COALESCE(i.stock_units, 0) <> "
                    "(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m WHERE m.item_id = i.id)"));
    f.add(QStringLiteral("batches below zero"), count(db, "SELECT COUNT(*) FROM ph_batches WHERE qty_units < 0"));
    f.add(QStringLiteral("customers whose balance is not their documents"),
          count(db, "SELECT COUNT(*) FROM ph_customers c WHERE ABS(COALESCE(c.balance, 0) - ("
                    "(SELECT COALESCE(SUM(MAX(0, COALESCE(total, 0) - COALESCE(paid, 0) - COALESCE(returned, 0))), 0) "
                    "FROM ph_sales s WHERE s.customer_id = c.id) - "
                    "(SELECT COALESCE(SUM(amount), 0) FROM ph_payments p WHERE p.customer_id = c.id))) > 0.005"));
    f.add(QStringLiteral("suppliers whose balance is not their documents"),
          count(db, "SELECT COUNT(*) FROM ph_suppliers x WHERE ABS(COALESCE(x.balance, 0) - ("
                    "(SELECT COALESCE(SUM(COALESCE(total, 0) - COALESCE(discount, 0) - COALESCE(paid, 0)), 0) "
                    "FROM ph_purchases p WHERE p.supplier_id = x.id) - "
                    "(SELECT COALESCE(SUM(amount), 0) FROM ph_payments p WHERE p.supplier_id = x.id))) > 0.005"));
    f.add(QStringLiteral("movements of sales whose line is missing"),
          count(db, "SELECT COUNT(*) FROM ph_movements m WHERE m.type IN ('sale', 'return') AND NOT EXISTS "
                    "(SELECT 1 FROM ph_sale_lines l WHERE l.id = m.source_id)"));
    f.add(QStringLiteral("purchase movements whose purchase is missing"),
          count(db, "SELECT COUNT(*) FROM ph_movements m WHERE m.type = 'purchase' AND NOT EXISTS "
                    "(SELECT 1 FROM ph_purchases p WHERE p.id = m.source_id)"));
    return f;
}

// Every file named as a backup is a whole database (a copy cut short keeps its ".part" name).
Findings backupsWhole(const QString& folder, int* copies)
{
    Findings f;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".db")))
            continue;
        ++*copies;
        sqlite3* db = nullptr;
        QString result;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
            sqlite3_stmt* rows = nullptr;
            if (result == QLatin1String("ok")
                && (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM ph_items", -1, &rows, nullptr) != SQLITE_OK
                    || sqlite3_step(rows) != SQLITE_ROW))
                result = QStringLiteral("no items table");
            sqlite3_finalize(rows);
        }
        sqlite3_close(db);
        if (result != QLatin1String("ok"))
            f.list << QStringLiteral("backup %1: %2").arg(QFileInfo(path).fileName(), result);
    }
    return f;
}

class CrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        desk::DevServerOptions options;
        options.demo = true;
        options.big = 400; // a first download of several pages
        options.demoPassword = QString::fromLatin1(kPassword);
        options.pageSize = 150;
        server = std::make_unique<DevServer>(options);
        server->start();
        ws = server->workspaceId(QStringLiteral("al-shifa"));
        // Another device of the pharmacy: its rows reach the till with every pull.
        const auto paired = server->handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                           QJsonDocument(QJsonObject { { QStringLiteral("email"), QStringLiteral("manager@velmora.test") },
                                                                       { QStringLiteral("password"), QString::fromLatin1(kPassword) },
                                                                       { QStringLiteral("kind"), QStringLiteral("pharmacy") } })
                                               .toJson());
        otherDevice = paired.body.value(QStringLiteral("token")).toString();
        ASSERT_FALSE(otherDevice.isEmpty());
    }

    QString dataFolder() const { return QDir(m_dir.path()).filePath(QStringLiteral("data")); }
    QString backupFolder() const { return QDir(m_dir.path()).filePath(QStringLiteral("documents")); }

    // Expenses and a customer with a payment, written on the other device.
    void otherDeviceWrites(int round)
    {
        QJsonArray expenses;
        for (int k = 0; k < 120; ++k)
            expenses.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("other-e-%1-%2").arg(round).arg(k) },
                                          { QStringLiteral("category"), QStringLiteral("نظافة") },
                                          { QStringLiteral("amount"), 100 + k },
                                          { QStringLiteral("spent_on"), QStringLiteral("2026-03-10") },
                                          { QStringLiteral("created_at"), desk::nowUtc() },
                                          { QStringLiteral("updated_at"), desk::nowUtc() } });
        const QString customer = QStringLiteral("other-c-%1").arg(round);
        const QJsonObject tables {
            { QStringLiteral("ph_expenses"), expenses },
            { QStringLiteral("ph_customers"), QJsonArray { QJsonObject { { QStringLiteral("id"), customer },
                                                                         { QStringLiteral("name"), QStringLiteral("زبون %1").arg(round) },
                                                                         { QStringLiteral("created_at"), desk::nowUtc() },
                                                                         { QStringLiteral("updated_at"), desk::nowUtc() } } } },
            { QStringLiteral("ph_payments"), QJsonArray { QJsonObject { { QStringLiteral("id"), customer + QStringLiteral("-p") },
                                                                        { QStringLiteral("customer_id"), customer },
                                                                        { QStringLiteral("amount"), 250 },
                                                                        { QStringLiteral("method"), QStringLiteral("cash") },
                                                                        { QStringLiteral("created_at"), desk::nowUtc() },
                                                                        { QStringLiteral("updated_at"), desk::nowUtc() } } } },
        };
        const auto reply = server->handle(QStringLiteral("POST"), QStringLiteral("push"), {}, otherDevice,
                                          QJsonDocument(QJsonObject { { QStringLiteral("tables"), tables },
                                                                      { QStringLiteral("children"), QJsonObject() },
                                                                      { QStringLiteral("deletions"), QJsonArray() } })
                                              .toJson());
        ASSERT_EQ(reply.status, 200);
    }

    std::unique_ptr<QProcess> startTill(const QString& mode, quint32 rng)
    {
        auto till = std::make_unique<QProcess>();
        till->setProgram(QStringLiteral(VELMORA_CRASH_TILL));
        till->setArguments({ m_dir.path(), server->baseUrl(), QString::fromLatin1(kEmail), QString::fromLatin1(kPassword),
                             QString::number(rng), mode });
        till->setProcessChannelMode(QProcess::SeparateChannels);
        till->start();
        EXPECT_TRUE(till->waitForStarted(10'000));
        return till;
    }

    // Reads the till's steps until one of `steps`; false when it ended or took too long.
    bool waitFor(QProcess& till, const QStringList& steps, int ms = 60'000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            while (till.canReadLine()) {
                lastStep = QString::fromUtf8(till.readLine()).trimmed();
                for (const QString& step : steps) {
                    if (lastStep == step || lastStep.startsWith(step + QLatin1Char(' ')))
                        return true;
                }
            }
            if (till.state() == QProcess::NotRunning)
                return false;
            till.waitForReadyRead(50);
        }
        return false;
    }

    void kill(QProcess& till)
    {
        till.kill(); // SIGKILL (TerminateProcess on Windows): no chance to clean up
        till.waitForFinished(10'000);
        // Steps printed before the end are read after it.
        while (till.canReadLine())
            lastStep = QString::fromUtf8(till.readLine()).trimmed();
    }

    Findings openAndCheck(bool books)
    {
        auto db = desk::LocalDb::open(dataFolder());
        return books ? booksAgree(*db) : wholeFile(*db);
    }

    // The server's rows of the pharmacy, by table, as a device's full pull receives them.
    QMap<QString, QList<QJsonObject>> serverRows(const QString& token)
    {
        QMap<QString, QList<QJsonObject>> out;
        QVariantMap query;
        for (int page = 0; page < 10'000; ++page) {
            const auto reply = server->handle(QStringLiteral("GET"), QStringLiteral("changes"), query, token, {});
            EXPECT_EQ(reply.status, 200);
            const QJsonObject rows = reply.body.value(QStringLiteral("rows")).toObject();
            for (auto it = rows.begin(); it != rows.end(); ++it)
                for (const QJsonValue& r : it.value().toArray())
                    out[it.key()].append(r.toObject());
            const QJsonObject children = reply.body.value(QStringLiteral("children")).toObject();
            for (auto it = children.begin(); it != children.end(); ++it)
                for (const QJsonValue& r : it.value().toArray())
                    out[it.key()].append(r.toObject());
            const QJsonValue next = reply.body.value(QStringLiteral("next"));
            if (!next.isObject())
                break;
            query.insert(QStringLiteral("resume"), QString::fromUtf8(QJsonDocument(next.toObject()).toJson(QJsonDocument::Compact)));
        }
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<DevServer> server;
    qint64 ws = 0;
    QString otherDevice;
    QString lastStep;
};

bool sameValue(const QVariant& local, const QJsonValue& remote)
{
    if (remote.isDouble() || local.typeId() == QMetaType::LongLong || local.typeId() == QMetaType::Double) {
        bool ok = false;
        const double a = local.toDouble(&ok);
        return ok && std::fabs(a - remote.toVariant().toDouble()) < 1e-6;
    }
    if (remote.isBool())
        return desk::i(local) == (remote.toBool() ? 1 : 0);
    return text(local) == text(remote.toVariant());
}

} // namespace

TEST_F(CrashTest, KilledAtRandomTheBooksStayWholeAndMeetTheServer)
{
    QRandomGenerator rng(20260310);
    bool downloaded = false;
    QMap<QString, int> killedAt; // step last written before each kill
    int backupsSeen = 0;

    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 3 == 1)
            otherDeviceWrites(round);
        // Requests take a while, as over a real network: the first download spans
        // seconds, a cycle tens of milliseconds.
        bool cutDownload = !downloaded && round < 5;
        server->setFault(DevServer::Fault::Delay, cutDownload ? 60 : 10);
        auto till = startTill(QStringLiteral("work"), rng.generate());
        QString step;
        int delay = 0;
        if (cutDownload) {
            // The first download: cut it somewhere along its pages.
            ASSERT_TRUE(waitFor(*till, { QStringLiteral("first-sync"), QStringLiteral("ready") })) << lastStep.toStdString();
            cutDownload = lastStep != QLatin1String("ready");
        }
        if (cutDownload) {
            step = QStringLiteral("first-sync");
            delay = int(rng.bounded(900));
            QThread::msleep(delay);
        } else {
            if (lastStep != QLatin1String("ready")) {
                ASSERT_TRUE(waitFor(*till, { QStringLiteral("ready") })) << "the till did not resume after a kill: "
                                                                         << lastStep.toStdString() << "\n"
                                                                         << till->readAllStandardError().toStdString();
            }
            downloaded = true;
            // Resumed, signed in, one cycle: the books agree with themselves.
            const Findings books = openAndCheck(true);
            ASSERT_TRUE(books.ok()) << "after the restart: " << books.str();
            till->write("go\n");
            step = QString::fromLatin1(kSteps[round % std::size(kSteps)]);
            // "pull": cut the cycle after its push, while pages arrive.
            ASSERT_TRUE(waitFor(*till, { step == QLatin1String("pull") ? QStringLiteral("sync") : step }))
                << "waiting for " << step.toStdString() << ": " << till->readAllStandardError().toStdString();
            delay = step == QLatin1String("pull") ? 20 + int(rng.bounded(200)) : int(rng.bounded(12));
            QThread::msleep(delay);
        }
        kill(*till);
        // Where it really was: the last step it wrote ("sync" while a cycle ran).
        if (lastStep == QLatin1String("first-sync") || lastStep == QLatin1String("link"))
            ++killedAt[QStringLiteral("first download")];
        else if (lastStep == QLatin1String("sync"))
            ++killedAt[QStringLiteral("sync cycle")];
        else if (QStringList { "sale", "return", "purchase", "payment", "backup" }.contains(lastStep))
            ++killedAt[lastStep];
        else
            ++killedAt[QStringLiteral("between steps")];

        const Findings whole = openAndCheck(false);
        ASSERT_TRUE(whole.ok()) << "killed at " << step.toStdString() << " (+" << delay << " ms, last step "
                                << lastStep.toStdString() << "): " << whole.str();
        int copies = 0;
        const Findings backups = backupsWhole(backupFolder(), &copies);
        ASSERT_TRUE(backups.ok()) << backups.str();
        backupsSeen = std::max(backupsSeen, copies);
    }
    EXPECT_GE(killedAt.value(QStringLiteral("first download")), 3);
    EXPECT_GE(killedAt.value(QStringLiteral("sync cycle")), 5);
    EXPECT_GT(backupsSeen, 0);

    // The last start: resume, sync until nothing is left, end.
    server->clearFaults();
    otherDeviceWrites(kKills);
    auto till = startTill(QStringLiteral("finish"), 7);
    ASSERT_TRUE(waitFor(*till, { QStringLiteral("done") }, 180'000)) << till->readAllStandardError().toStdString();
    EXPECT_EQ(lastStep, QStringLiteral("done 0"));
    ASSERT_TRUE(till->waitForFinished(30'000));
    EXPECT_EQ(till->exitCode(), 0) << till->readAllStandardError().toStdString();

    auto db = desk::LocalDb::open(dataFolder());
    const Findings books = booksAgree(*db);
    EXPECT_TRUE(books.ok()) << books.str();
    EXPECT_EQ(db->pending(), 0);

    // The till and the server: the same rows, each once, with the same values.
    const QString token = desk::readFileSecret(dataFolder(), QString::fromLatin1(desk::Desk::kTokenKey)).value_or(QString());
    ASSERT_FALSE(token.isEmpty());
    const auto remote = serverRows(token);
    qint64 compared = 0;
    QStringList tables;
    for (const desk::TableDef& t : desk::Schema::forKind(QStringLiteral("pharmacy"))) {
        tables << t.name;
        for (const auto& [line, fk] : t.children)
            tables << line;
    }
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        QMap<QString, QJsonObject> byId;
        for (const QJsonObject& r : remote.value(table)) {
            const QString id = text(r.value(QStringLiteral("id")).toVariant());
            EXPECT_FALSE(byId.contains(id)) << "the server sent " << id.toStdString() << " twice";
            byId.insert(id, r);
        }
        const Rows local = db->q(QStringLiteral("SELECT * FROM %1").arg(table));
        EXPECT_EQ(local.size(), byId.size());
        for (const Row& row : local) {
            const QString id = text(row.value(QStringLiteral("id")));
            ASSERT_TRUE(byId.contains(id)) << id.toStdString() << " is not on the server";
            const QJsonObject r = byId.value(id);
            for (auto it = r.begin(); it != r.end(); ++it) {
                if (it.key() == QLatin1String("workspace_id") || !row.contains(it.key()))
                    continue;
                EXPECT_TRUE(sameValue(row.value(it.key()), it.value()))
                    << id.toStdString() << "." << it.key().toStdString() << ": " << text(row.value(it.key())).toStdString()
                    << " here, " << text(it.value().toVariant()).toStdString() << " on the server";
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 3000);
    std::printf("crash test: %d kills survived (", kKills);
    for (auto it = killedAt.cbegin(); it != killedAt.cend(); ++it)
        std::printf("%s%s %d", it == killedAt.cbegin() ? "" : ", ", qUtf8Printable(it.key()), it.value());
    std::printf("), %lld rows compared with the server\n", static_cast<long long>(compared));
}
