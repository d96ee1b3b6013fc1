#pragma once

// Reads off the program's thread. The store is in WAL mode, so a second, read-only
// connection to the same file can read while the program's own connection writes; the
// Reader keeps that connection on a worker thread of its own (opened at the first read,
// closed with the store) and runs reads there one after the other, oldest first.
//
//     const auto period = Pharmacy::reportPeriod(days);           // on the program's thread
//     Report r = co_await db.reader().read([period](LocalDb& rdb) {  // on the worker
//         return Pharmacy::report(rdb, period);
//     }, &lane);
//
// The coroutine resumes on the thread that called read(), with the answer or the error.
// The function gets the worker's connection: it must not touch the program's store, the
// session, widgets or any object the program's thread changes; it captures plain values
// (copies) only, and may be destroyed on the worker.

#include "desk/core/util/user_error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QThread;

namespace desk {

class LocalDb;

// A read that ended without running to its answer: a newer read of its lane took its
// place, its lane went (the screen closed), or the store was closed or wiped. Whoever
// waits for it was waiting for something no longer wanted: it drops it.
class ReadDropped : public UserError
{
public:
    ReadDropped() : UserError(QStringLiteral("أُلغيت قراءة البيانات قبل أن تنتهي.")) { }
};

namespace detail {

struct ReadJob
{
    std::function<void(LocalDb&)> work; // stores the answer in the typed job
    bool snapshot = true;               // run inside one read transaction
    std::atomic<bool> dropped { false };
    std::exception_ptr error;           // set before done

    std::mutex mutex;                   // guards the fields below
    bool done = false;
    std::coroutine_handle<> waiting;
    QObject* home = nullptr;            // on the waiting thread: the resumption is posted to it

    void drop() { dropped.store(true, std::memory_order_relaxed); }
};

template <class R>
struct TypedReadJob : ReadJob
{
    std::optional<R> value;
};

// Suspends until the job is done, then resumes on the waiting thread.
struct ReadAwaiter
{
    std::shared_ptr<ReadJob> job;
    bool await_ready() const
    {
        std::lock_guard lock(job->mutex);
        return job->done;
    }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        std::lock_guard lock(job->mutex);
        if (job->done)
            return false;
        job->waiting = handle;
        job->home = new QObject;
        return true;
    }
    void await_resume()
    {
        std::lock_guard lock(job->mutex);
        if (job->home) {
            job->home->deleteLater();
            job->home = nullptr;
        }
    }
};

} // namespace detail

// One view's place in the reader's queue. A new read through the lane drops the one
// before it (waiting: it never runs; running: it stops at its next step), so clicks in
// a row never pile reads up. The lane's end (the view closed) drops its read too.
// Used on one thread.
class ReadLane
{
public:
    ReadLane() = default;
    ReadLane(const ReadLane&) = delete;
    ReadLane& operator=(const ReadLane&) = delete;
    ~ReadLane() { drop(); }

    void drop()
    {
        if (auto last = m_last.lock())
            last->drop();
        m_last.reset();
    }

private:
    friend class Reader;
    std::weak_ptr<detail::ReadJob> m_last;
};

class Reader
{
public:
    // Reads the store at `path`; nothing is opened before the first read. `name` names
    // the worker thread (seen in a debugger or a profile).
    explicit Reader(QString path, QString name = QStringLiteral("velmora-reads"));
    // Closes (see close).
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Runs fn(connection) on the worker and resumes the caller on its own thread with
    // what fn returned, or rethrows what it raised: a UserError as it is, any other
    // failure (SQLite's) as a UserError with a plain Arabic sentence (the details go to
    // the console), ReadDropped when the read was dropped before its end. With `lane`,
    // the lane's earlier read is dropped first.
    template <class F>
    auto read(F fn, ReadLane* lane = nullptr) -> QCoro::Task<std::invoke_result_t<F, LocalDb&>>
    {
        return start(std::move(fn), lane, true);
    }

    // As read, but fn runs outside a read transaction: for a statement that makes its own
    // and refuses to run inside one (VACUUM INTO). Several statements of fn may each see
    // another state of the file.
    template <class F>
    auto readAlone(F fn, ReadLane* lane = nullptr) -> QCoro::Task<std::invoke_result_t<F, LocalDb&>>
    {
        return start(std::move(fn), lane, false);
    }

    // Every read waiting or running ends with ReadDropped (the store was wiped: what
    // they would read is no longer this pharmacy's).
    void dropAll();
    // Drops every read, waits for the worker to end and closes its connection. Later
    // reads end at once with ReadDropped. Called on the thread that made the Reader.
    void close();
    // As close, and the coroutines of this thread that waited for a read resume now (with
    // ReadDropped), not at a later turn of the event loop: at the end of a session that
    // turn may never come, and a coroutine never resumed is never freed.
    void end();

    // The reads whose function has run (to its end or to a failure), for tests.
    int readsRun() const { return m_ran.load(); }

    // The message of a read that failed for a reason of the store, not of the user.
    static QString failureText();

private:
    template <class F>
    auto start(F fn, ReadLane* lane, bool snapshot) -> QCoro::Task<std::invoke_result_t<F, LocalDb&>>
    {
        using R = std::invoke_result_t<F, LocalDb&>;
        static_assert(!std::is_void_v<R> && !std::is_reference_v<R>, "a read answers a value");
        auto job = std::make_shared<detail::TypedReadJob<R>>();
        job->work = [fn = std::move(fn), raw = job.get()](LocalDb& db) mutable { raw->value.emplace(fn(db)); };
        job->snapshot = snapshot;
        if (lane) {
            lane->drop();
            lane->m_last = job;
        }
        submit(job);
        return answer<R>(std::move(job));
    }

    template <class R>
    static QCoro::Task<R> answer(std::shared_ptr<detail::TypedReadJob<R>> job)
    {
        // A named awaiter: GCC 12 mishandles co_await on a temporary one.
        detail::ReadAwaiter awaiter { job };
        co_await awaiter;
        if (job->error)
            std::rethrow_exception(job->error);
        co_return std::move(*job->value);
    }

    void submit(std::shared_ptr<detail::ReadJob> job);
    void shut(bool answerHere);
    void loop();
    static void finish(detail::ReadJob& job);

    const QString m_path;
    const QString m_name;
    std::mutex m_mutex; // guards the queue, the running job and the state
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<detail::ReadJob>> m_queue;
    std::shared_ptr<detail::ReadJob> m_running;
    bool m_closed = false;
    QThread* m_thread = nullptr;
    std::atomic<int> m_ran { 0 };
};

} // namespace desk
