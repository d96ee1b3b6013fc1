// Session operations that need no server: the push's JSON, the timer rule, version
// comparison, backups, the sync log, password hashes, the device's name and the
// workspace's edits.
#include "desk/core/db/json_rows.h"
#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/desk_sync.h"
#include "desk/core/util/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <future>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::DeskProbe;
using desk::testing::FakePlatform;
using desk::testing::SignedInDesk;
using desk::testing::wait;

namespace {

DeskProbe probe(SignedInDesk& session) { return DeskProbe(session.desk()); }

} // namespace

// The push writes its rows as JSON text itself: what the server reads must be what
// QJsonObject::fromVariantMap of the row without its nulls (and its mark) gives.
TEST(PushJson, RowsReadBackAsQtWritesThem)
{
    const QVariantMap cases[] = {
        { { "id", "a\"b\\c" }, { "name", QString::fromUtf8("بنادول \u0627\n\t\r\b\f\x01\x1f") }, { "_dirty", 1 } },
        { { "n", qint64(-9007199254740993LL) }, { "big", qint64(9223372036854775807LL) }, { "zero", qint64(0) } },
        { { "d", 12.5 }, { "whole", 5.0 }, { "tiny", 1e-300 }, { "huge", 1.7e308 }, { "third", 1.0 / 3 }, { "neg", -0.1 } },
        { { "nan", std::nan("") }, { "inf", HUGE_VAL } },
        { { "null", QVariant() }, { "typed null", QVariant(QMetaType(QMetaType::QString)) }, { "empty", QString() },
          { "blank", QString("") } },
        { { "blob", QByteArray("\x00\xff" "ab", 4) }, { "flag", true }, { "int", 7 } },
        {},
    };
    for (const QVariantMap& row : cases) {
        QByteArray text;
        json::appendRow(text, row, QStringLiteral("_dirty"));
        QJsonParseError error;
        const QJsonDocument read = QJsonDocument::fromJson(text, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
        QVariantMap clean = DeskSync::noNulls(row);
        clean.remove(QStringLiteral("_dirty"));
        const QJsonObject expected = QJsonObject::fromVariantMap(clean);
        EXPECT_EQ(read.object(), expected) << text.toStdString();
        // The same text as Qt's writer, so the server parses the same numbers.
        EXPECT_EQ(text, QJsonDocument(expected).toJson(QJsonDocument::Compact));
    }
}

// The push reads its rows straight into JSON and exact stored values: the JSON is what
// the row's map gives, and any change of a value (its type included) shows.
TEST(PushJson, StoredRowsAsTheirMapsGiveThem)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    db.exec(QStringLiteral("INSERT INTO ph_items (id, name, shelf, stock_units, sell_price, details, _dirty) VALUES "
                           "('a', 'بنادول \"500\"', NULL, 3, 12.25, 'line\nnext', 1), ('b', '', 'A1', -2, 0.1, NULL, 2), "
                           "('c', 'x', 'B', 1e300, 7, X'00ff', 1)"));
    const QString all = QStringLiteral("SELECT * FROM ph_items ORDER BY id");
    const Rows rows = db.q(all);
    const QList<LocalDb::JsonRow> read = db.jsonRows(all, {}, QStringLiteral("_dirty"));
    ASSERT_EQ(read.size(), rows.size());
    for (qsizetype k = 0; k < rows.size(); ++k) {
        QByteArray expected;
        json::appendRow(expected, rows[k], QStringLiteral("_dirty"));
        EXPECT_EQ(read[k].json, expected);
        EXPECT_EQ(read[k].id, rows[k].value("id").toString());
    }
    EXPECT_TRUE(db.jsonRows(all, {}, {}, false).first().json.isEmpty());

    const auto storedOf = [&](const QString& id) {
        return db.jsonRows(QStringLiteral("SELECT * FROM ph_items WHERE id = ?"), { id }, {}, false).first().stored;
    };
    const QByteArray before = storedOf("a");
    EXPECT_EQ(storedOf("a"), before);
    const struct
    {
        const char* change;
    } changes[] = { { "stock_units = 4" }, { "details = NULL" }, { "shelf = ''" }, { "name = name || ' '" },
                    { "sell_price = 12.250000001" }, { "updated_at = '2026-01-01 10:00:00'" } };
    for (const auto& c : changes) {
        db.exec(QStringLiteral("SAVEPOINT probe"));
        db.exec(QStringLiteral("UPDATE ph_items SET %1 WHERE id = 'a'").arg(QString::fromLatin1(c.change)));
        EXPECT_NE(storedOf("a"), before) << c.change;
        db.exec(QStringLiteral("ROLLBACK TO probe"));
        db.exec(QStringLiteral("RELEASE probe"));
    }
    EXPECT_EQ(storedOf("a"), before);
}

TEST(DeskTimer, TickRule)
{
    const QDateTime now(QDate(2026, 4, 1), QTime(12, 0));
    struct Case
    {
        const char* name;
        int idleSeconds;
        int ageSeconds; // -1: never synced
        SyncState state;
        bool due;
    };
    const Case cases[] = {
        { "never synced", 0, -1, SyncState::idle, true },
        { "active, 29 s", 10, 29, SyncState::idle, false },
        { "active, 30 s", 10, 30, SyncState::idle, true },
        { "idle 5 min, 60 s", 300, 60, SyncState::idle, false },
        { "idle 5 min, 119 s", 400, 119, SyncState::idle, false },
        { "idle 5 min, 120 s", 300, 120, SyncState::idle, true },
        { "offline, 25 s", 10, 25, SyncState::offline, true },
        { "offline, 19 s", 10, 19, SyncState::offline, false },
        { "error, 25 s", 10, 25, SyncState::error, false },
    };
    for (const Case& c : cases) {
        const QDateTime last = c.ageSeconds < 0 ? QDateTime() : now.addSecs(-c.ageSeconds);
        EXPECT_EQ(DeskProbe::_tickDue(now, now.addSecs(-c.idleSeconds), last, c.state), c.due) << c.name;
    }
}

TEST(DeskTimer, LocalChangesArmOneDebounceAndRecordActivity)
{
    PinnedClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    SignedInDesk session;
    probe(session)._startLoop(); // no server client: the cycle itself does nothing
    EXPECT_TRUE(session->loopRunning());
    Clock::advance(5000);
    session.db().insert("ph_customers", { { "name", "زبون" } });
    EXPECT_TRUE(session->debouncePending());
    EXPECT_EQ(session->lastActivity(), Clock::now());
    session->lock(); // the loop goes on while locked
    EXPECT_TRUE(session->loopRunning());
}

TEST(DeskUpdate, Newer)
{
    const std::pair<const char*, bool> cases[] = {
        { "3.6.1", true }, { "3.10.0", true }, { "4", true },        { "3.7", true },
        { "3.6.0", false }, { "3.6.0-beta.2", false }, { "3.5.9", false }, { "", false },
        { "abc", false },
    };
    for (const auto& [v, newer] : cases)
        EXPECT_EQ(DeskProbe::_newer(v), newer) << v;
}

class DeskBackup : public ::testing::Test
{
protected:
    QStringList copies()
    {
        return QDir(session->backupFolder()).entryList(QDir::Files, QDir::Name);
    }
    SignedInDesk session;
};

TEST_F(DeskBackup, OneDailyCopyPerDay)
{
    PinnedClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    wait(session->backup());
    session.db().insert("ph_customers", { { "name", "بعد النسخة" } });
    wait(session->backup());
    EXPECT_EQ(copies(), QStringList { "velmora-pharmacy-2026-04-01.db" });
    // The second call found the file and left the first copy as it was.
    QTemporaryDir probe;
    QFile::copy(session->backupFolder() + "/velmora-pharmacy-2026-04-01.db", probe.path() + "/" + LocalDb::kFileName);
    EXPECT_EQ(LocalDb::open(probe.path())->scalar("SELECT COUNT(*) FROM ph_customers"), 0);
    EXPECT_FALSE(session.db().get("last_backup").isNull());
}

TEST_F(DeskBackup, BeforeUpdateCopyReplacesTheDaysEarlierOne)
{
    PinnedClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    session->backupBeforeUpdate();
    const QString path = session->backupFolder() + "/velmora-pharmacy-2026-04-01-before-update.db";
    session.db().insert("ph_customers", { { "name", "قبل التحديث الثاني" } });
    session->backupBeforeUpdate();
    EXPECT_EQ(copies().size(), 1);
    QTemporaryDir probe;
    QFile::copy(path, probe.path() + "/" + LocalDb::kFileName);
    EXPECT_EQ(LocalDb::open(probe.path())->scalar("SELECT COUNT(*) FROM ph_customers"), 1);
}

TEST_F(DeskBackup, SevenCopiesAreKept)
{
    for (int day = 1; day <= 8; ++day) {
        PinnedClock clock(QDateTime(QDate(2026, 4, day), QTime(12, 0)));
        wait(session->backup());
    }
    const QStringList kept = copies();
    ASSERT_EQ(kept.size(), 7);
    EXPECT_EQ(kept.first(), "velmora-pharmacy-2026-04-02.db");
    EXPECT_EQ(kept.last(), "velmora-pharmacy-2026-04-08.db");
}

TEST_F(DeskBackup, ApostropheInThePath)
{
    PinnedClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    const QString documents = session.platform().root() + "/O'Brien's documents";
    session.platform().documentsFolder = [documents] { return documents; };
    session.db().insert("ph_customers", { { "name", "زبون" } });
    wait(session->backup());
    const QString path = documents + "/Velmora Backups/Pharmacy/velmora-pharmacy-2026-04-01.db";
    ASSERT_TRUE(QFileInfo::exists(path));
    QTemporaryDir probe;
    QFile::copy(path, probe.path() + "/" + LocalDb::kFileName);
    EXPECT_EQ(LocalDb::open(probe.path())->scalar("SELECT COUNT(*) FROM ph_customers"), 1);
}

// The day's copy is made on the store's worker for copies: the call returns at once and
// the window goes on; the copy and `last_backup` come once the worker has made it.
TEST_F(DeskBackup, TheDaysCopyIsMadeOffTheCallingThread)
{
    PinnedClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    session.db().insert("ph_customers", { { "name", "زبون" } });
    // The worker is held busy, so nothing the call does on it can have happened yet.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto busy = session.db().copier().read([released](LocalDb&) {
        released.wait();
        return 0;
    });
    auto copy = session->backup();
    EXPECT_EQ(copies(), QStringList());
    EXPECT_TRUE(session.db().get("last_backup").isNull());
    // A second call while the first runs makes no copy of its own.
    EXPECT_FALSE(wait(session->backup()));
    release.set_value();
    EXPECT_EQ(wait(std::move(busy)), 0);
    EXPECT_TRUE(wait(std::move(copy)));
    EXPECT_EQ(copies(), QStringList { "velmora-pharmacy-2026-04-01.db" });
    EXPECT_EQ(session.db().get("last_backup").toString(), "2026-04-01T12:00:00");
    QTemporaryDir probe;
    QFile::copy(session->backupFolder() + "/velmora-pharmacy-2026-04-01.db", probe.path() + "/" + LocalDb::kFileName);
    EXPECT_EQ(LocalDb::open(probe.path())->scalar("SELECT COUNT(*) FROM ph_customers"), 1);
}

// The program closed or the store wiped (an unlink) while the day's copy is being made:
// the copy stops, nothing half made stays behind, and no `.part` is left; a copy there is
// whole. Tens of megabytes, so the copy is caught under way (its `.part` seen).
TEST(DeskBackupStopped, ClosingOrWipingDuringTheCopyLeavesNoHalfCopy)
{
    PinnedClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    for (const bool close : { true, false }) {
        SCOPED_TRACE(close ? "closed" : "wiped");
        FakePlatform platform;
        auto desk = std::make_unique<Desk>(LocalDb::open(platform.appDataFolder()), &platform);
        desk->db().insert("ph_customers", { { "name", "زبون" } });
        desk->db().exec("CREATE TABLE filler (x BLOB)");
        desk->db().exec("WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < 30000) "
                        "INSERT INTO filler SELECT randomblob(1000) FROM c");
        const QString folder = desk->backupFolder();
        const QString day = folder + "/velmora-pharmacy-2026-04-01.db";
        auto copy = desk->backup();
        const QDeadlineTimer deadline(10'000);
        while (!QFile::exists(day + ".part") && !QFile::exists(day) && !deadline.hasExpired())
            QThread::msleep(1);
        if (close) {
            desk.reset();
        } else {
            desk->db().wipe();
            // Stopped, or made whole just before the wipe's end.
            const bool made = wait(std::move(copy));
            EXPECT_EQ(made, QFile::exists(day));
            EXPECT_EQ(made, !desk->db().get("last_backup").isNull());
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFile::exists(day + ".part"));
        if (QFile::exists(day)) {
            QTemporaryDir probe;
            QFile::copy(day, probe.path() + "/" + LocalDb::kFileName);
            EXPECT_EQ(LocalDb::open(probe.path())->scalar("SELECT COUNT(*) FROM filler"), 30000);
        }
    }
}

TEST(DeskLog, NewestFirstAndAtMostSixty)
{
    SignedInDesk session;
    for (int k = 1; k <= 61; ++k)
        probe(session)._log("error", QStringLiteral("خطأ %1").arg(k));
    ASSERT_EQ(session->syncLog().size(), 60);
    EXPECT_EQ(session->syncLog().first().toMap().value("text").toString(), "خطأ 61");
    EXPECT_EQ(session->syncLog().last().toMap().value("text").toString(), "خطأ 2");
    EXPECT_EQ(session.db().getJson("sync_log")->value("list").toList().size(), 60);
    EXPECT_TRUE(session->syncLog().first().toMap().value("table").isNull());

    session->clearLog();
    EXPECT_TRUE(session->syncLog().isEmpty());
    EXPECT_TRUE(session.db().getJson("sync_log")->value("list").toList().isEmpty());
}

TEST(DeskPasswords, HashIgnoresCaseAndBlanksOfTheEmailOnly)
{
    const QString salt = "c2FsdHNhbHRzYWx0c2FsdA==";
    const QString h = DeskProbe::_hash("Sara@Example.com ", "Pass word", salt);
    EXPECT_EQ(h.size(), 44);
    EXPECT_EQ(DeskProbe::_hash(" sara@example.com", "Pass word", salt), h);
    EXPECT_NE(DeskProbe::_hash("sara@example.com", "pass word", salt), h);
    EXPECT_NE(DeskProbe::_hash("sara@example.com", "Pass word", "b3RoZXJzYWx0b3RoZXJzYQ=="), h);
    EXPECT_EQ(DeskProbe::_pwKey("  Sara@Example.COM "), "pw:sara@example.com");
}

TEST(DeskPasswords, NewSaltEveryTime)
{
    SignedInDesk session;
    probe(session)._rememberPassword("a@b.c", "x", { { "id", 1 } });
    const QString first = session.db().getJson("pw:a@b.c")->value("salt").toString();
    probe(session)._rememberPassword("a@b.c", "x", { { "id", 1 } });
    const QVariantMap entry = *session.db().getJson("pw:a@b.c");
    EXPECT_EQ(QByteArray::fromBase64(entry.value("salt").toString().toLatin1()).size(), 16);
    EXPECT_NE(entry.value("salt").toString(), first);
    EXPECT_EQ(entry.value("hash").toString(),
              DeskProbe::_pbkdf2("x", entry.value("salt").toString(), DeskLink::kPasswordIterations));
}

TEST(DeskDevice, Name)
{
    SignedInDesk session;
    session.platform().host = "COUNTER-1";
    EXPECT_EQ(probe(session)._deviceName(), "COUNTER-1 — Pharmacy");
    session.platform().host = "";
    EXPECT_EQ(probe(session)._deviceName(), "Windows — Pharmacy");
}

TEST(DeskWorkspace, ChangesAccumulateForTheNextPush)
{
    SignedInDesk session;
    int announced = 0;
    QObject::connect(&session.db(), &LocalDb::changed, [&] { ++announced; });
    session->changeWorkspace({ { "phone", "011" } });
    session->changeWorkspace({ { "city", "حلب" }, { "phone", "022" } });
    const QVariantMap pending = *session.db().getJson("workspace_changes");
    EXPECT_EQ(pending, (QVariantMap { { "phone", "022" }, { "city", "حلب" } }));
    EXPECT_EQ(session->workspace().value("city").toString(), "حلب");
    EXPECT_EQ(session.db().getJson("workspace")->value("phone").toString(), "022");
    EXPECT_EQ(announced, 2);
}


// A copy cut short (the program killed during it) is never kept as the day's
// backup: it is removed and the copy is made again.
TEST_F(DeskBackup, AnUnfinishedCopyIsRemovedAndMadeAgain)
{
    PinnedClock clock(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
    session.db().insert("ph_customers", { { "name", "زبون" } });
    const QString folder = session->backupFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString day = folder + "/velmora-pharmacy-2026-04-01.db";
    // What a kill during the copy of an earlier build left: the day's file with its journal.
    for (const QString& path : { day, day + "-journal", day + ".part", day + ".part-journal" }) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cut short");
    }
    wait(session->backup());
    EXPECT_EQ(copies(), QStringList { "velmora-pharmacy-2026-04-01.db" });
    QTemporaryDir probe;
    QFile::copy(day, probe.path() + "/" + LocalDb::kFileName);
    EXPECT_EQ(LocalDb::open(probe.path())->scalar("SELECT COUNT(*) FROM ph_customers"), 1);
}
