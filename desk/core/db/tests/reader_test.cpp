// Reads on the store's worker: the same answers as the program's own connection, one
// state of the file per read, a lane that drops what a newer read replaces (waiting or
// running), failures as an Arabic sentence, and the store's end or wipe while reads run.
#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>

namespace desk {
namespace {

using desk::testing::wait;

// A count to a billion: minutes of work unless it is stopped.
const QString kEndless = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
                                        "SELECT COUNT(*) FROM c");

class ReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = LocalDb::open(dir.path());
        for (int k = 0; k < 50; ++k)
            db->insert(QStringLiteral("ph_customers"),
                       { { QStringLiteral("name"), QStringLiteral("زبون %1").arg(k) }, { QStringLiteral("balance"), k * 10 } });
    }

    QString countSql() const { return QStringLiteral("SELECT COUNT(*) c FROM ph_customers"); }

    QTemporaryDir dir;
    std::unique_ptr<LocalDb> db;
};

// A read that waits, on the worker, until the test lets it go on.
struct Gate
{
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released { release.get_future().share() };
};

TEST_F(ReaderTest, AnswersAsTheProgramsOwnConnectionAndSeesWhatItCommitted)
{
    const QString sql = QStringLiteral("SELECT * FROM ph_customers WHERE balance >= ? ORDER BY name");
    const Rows direct = db->q(sql, { 200 });
    ASSERT_EQ(direct.size(), 30);
    EXPECT_EQ(wait(db->reader().read([sql](LocalDb& r) { return r.q(sql, { 200 }); })), direct);

    db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("جديد") }, { QStringLiteral("balance"), 999 } });
    EXPECT_EQ(wait(db->reader().read([sql](LocalDb& r) { return r.q(sql, { 200 }); })), db->q(sql, { 200 }));
    EXPECT_EQ(wait(db->reader().read([this](LocalDb& r) { return r.scalar(countSql()); })), 51);
}

TEST_F(ReaderTest, OneReadSeesOneStateOfTheFile)
{
    Gate gate;
    auto task = db->reader().read([&gate, sql = countSql()](LocalDb& r) {
        const double before = r.scalar(sql);
        gate.started.set_value();
        gate.released.wait();
        return std::make_pair(before, r.scalar(sql));
    });
    gate.started.get_future().wait();
    // The program writes while the read is half way.
    db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("أثناء القراءة") } });
    gate.release.set_value();
    const auto [before, after] = wait(std::move(task));
    EXPECT_EQ(before, 50);
    EXPECT_EQ(after, 50);
}

TEST_F(ReaderTest, FailuresReachTheCallerAsAnArabicSentence)
{
    struct Case
    {
        const char* name;
        std::function<int(LocalDb&)> read;
        QString message;
    };
    const Case cases[] = {
        { "bad SQL", [](LocalDb& r) { return int(r.scalar(QStringLiteral("SELECT nothing FROM nowhere"))); }, Reader::failureText() },
        // The worker's connection is read only: a write never reaches the file.
        { "a write", [](LocalDb& r) { return r.exec(QStringLiteral("DELETE FROM ph_customers")); }, Reader::failureText() },
        { "the read's own refusal", [](LocalDb&) -> int { throw UserError(QStringLiteral("اختر الزبون أولاً.")); },
          QStringLiteral("اختر الزبون أولاً.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            wait(db->reader().read(c.read));
            ADD_FAILURE() << "the read did not fail";
        } catch (const ReadDropped&) {
            ADD_FAILURE() << "a failure is not a dropped read";
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_EQ(db->scalar(countSql()), 50);
    // The worker goes on after failures.
    EXPECT_EQ(wait(db->reader().read([this](LocalDb& r) { return r.scalar(countSql()); })), 50);
}

TEST_F(ReaderTest, ALaneKeepsOnlyItsNewestRead)
{
    Reader& reader = db->reader();
    ReadLane lane;
    Gate gate;
    auto first = reader.read(
        [&gate](LocalDb&) {
            gate.started.set_value();
            gate.released.wait();
            return 1;
        },
        &lane);
    gate.started.get_future().wait();
    // Two clicks more while the first read runs: the middle one never runs.
    auto second = reader.read([](LocalDb&) { return 2; }, &lane);
    auto third = reader.read([](LocalDb&) { return 3; }, &lane);
    // Another view's read is not touched.
    auto other = reader.read([](LocalDb&) { return 4; });
    gate.release.set_value();

    EXPECT_EQ(wait(std::move(third)), 3);
    EXPECT_EQ(wait(std::move(other)), 4);
    EXPECT_THROW(wait(std::move(first)), ReadDropped) << "it got to its end, but a newer read took its place";
    EXPECT_THROW(wait(std::move(second)), ReadDropped);
    EXPECT_EQ(reader.readsRun(), 3);
}

TEST_F(ReaderTest, ADroppedReadStopsInsideItsStatement)
{
    Reader& reader = db->reader();
    std::optional<ReadLane> lane;
    lane.emplace();
    Gate gate;
    auto endless = reader.read(
        [&gate](LocalDb& r) {
            gate.started.set_value();
            return r.scalar(kEndless);
        },
        &*lane);
    gate.started.get_future().wait();
    lane.reset(); // the view closed
    EXPECT_THROW(wait(std::move(endless)), ReadDropped);
    // The connection reads again afterwards.
    EXPECT_EQ(wait(reader.read([this](LocalDb& r) { return r.scalar(countSql()); })), 50);
}

TEST_F(ReaderTest, ClosingTheStoreWhileReadsRunOrWaitEndsThemDropped)
{
    Gate gate;
    auto running = db->reader().read([&gate](LocalDb& r) {
        gate.started.set_value();
        return r.scalar(kEndless);
    });
    auto queued = db->reader().read([](LocalDb&) { return 1.0; });
    gate.started.get_future().wait();
    db.reset(); // the session ends: the worker stops and its connection closes
    EXPECT_THROW(wait(std::move(running)), ReadDropped);
    EXPECT_THROW(wait(std::move(queued)), ReadDropped);

    // A reader closed answers every later read at once.
    Reader closed(QDir(dir.path()).filePath(QString::fromLatin1(LocalDb::kFileName)));
    closed.close();
    EXPECT_THROW(wait(closed.read([](LocalDb&) { return 1; })), ReadDropped);
}

// Awaits `read` and notes how it ended; a coroutine of its own, dropped unawaited.
QCoro::Task<> noteEnd(QCoro::Task<double> read, QString* ended)
{
    try {
        co_await read;
        *ended = QStringLiteral("answered");
    } catch (const ReadDropped&) {
        *ended = QStringLiteral("dropped");
    }
}

TEST_F(ReaderTest, EndingTheReadsResumesTheirCoroutinesAtOnce)
{
    Gate gate;
    QString runningEnd, queuedEnd;
    auto running = db->reader().read([&gate](LocalDb& r) {
        gate.started.set_value();
        return r.scalar(kEndless);
    });
    noteEnd(std::move(running), &runningEnd);
    noteEnd(db->reader().read([](LocalDb&) { return 1.0; }), &queuedEnd);
    gate.started.get_future().wait();
    // The session ends and the event loop does not turn again: the waiting coroutines
    // still end (and free themselves) inside endReads.
    db->endReads();
    EXPECT_EQ(runningEnd, QStringLiteral("dropped"));
    EXPECT_EQ(queuedEnd, QStringLiteral("dropped"));
    EXPECT_THROW(wait(db->reader().read([](LocalDb&) { return 1; })), ReadDropped);
}

TEST_F(ReaderTest, AWipeDropsTheReadsThatStartedBeforeIt)
{
    Gate gate;
    auto before = db->reader().read([&gate, sql = countSql()](LocalDb& r) {
        const double n = r.scalar(sql);
        gate.started.set_value();
        gate.released.wait();
        return n;
    });
    gate.started.get_future().wait();
    db->wipe(); // an unlink: what the read holds belongs to the pharmacy just erased
    gate.release.set_value();
    EXPECT_THROW(wait(std::move(before)), ReadDropped);
    EXPECT_EQ(wait(db->reader().read([this](LocalDb& r) { return r.scalar(countSql()); })), 0);
}

} // namespace
} // namespace desk
