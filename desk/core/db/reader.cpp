#include "desk/core/db/reader.h"

#include "desk/core/db/local_db.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtGlobal>
#include <sqlite3.h>

namespace desk {

Reader::Reader(QString path, QString name)
    : m_path(std::move(path))
    , m_name(std::move(name))
{
}

Reader::~Reader() { close(); }

QString Reader::failureText() { return DbError::userText(SQLITE_ERROR, true); }

void Reader::submit(std::shared_ptr<detail::ReadJob> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            m_queue.push_back(job);
            if (!m_thread) {
                m_thread = QThread::create([this] { loop(); });
                m_thread->setObjectName(m_name);
                m_thread->start();
            }
            m_wake.notify_one();
            return;
        }
    }
    job->error = std::make_exception_ptr(ReadDropped());
    finish(*job);
}

void Reader::finish(detail::ReadJob& job)
{
    std::lock_guard lock(job.mutex);
    job.done = true;
    if (job.waiting) {
        // The waiting coroutine goes on on its own thread, from that thread's event loop.
        const std::coroutine_handle<> waiting = job.waiting;
        job.waiting = nullptr;
        QMetaObject::invokeMethod(job.home, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
}

void Reader::dropAll()
{
    std::lock_guard lock(m_mutex);
    for (const auto& job : m_queue)
        job->drop();
    if (m_running)
        m_running->drop();
}

void Reader::close() { shut(false); }

void Reader::end() { shut(true); }

void Reader::shut(bool answerHere)
{
    std::deque<std::shared_ptr<detail::ReadJob>> waiting;
    std::shared_ptr<detail::ReadJob> running;
    QThread* thread = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        waiting.swap(m_queue);
        running = m_running;
        if (m_running)
            m_running->drop();
        thread = m_thread;
        m_thread = nullptr;
    }
    m_wake.notify_all();
    if (thread) {
        thread->wait();
        delete thread;
    }
    for (const auto& job : waiting) {
        job->drop();
        job->error = std::make_exception_ptr(ReadDropped());
        finish(*job);
    }
    if (!answerHere)
        return;
    // Every job is done now and its resumption posted to its waiting thread: deliver those
    // of this thread at once.
    if (running)
        waiting.push_front(running);
    for (const auto& job : waiting) {
        QPointer<QObject> home;
        {
            std::lock_guard lock(job->mutex);
            home = job->home;
        }
        if (home && home->thread() == QThread::currentThread())
            QCoreApplication::sendPostedEvents(home, QEvent::MetaCall);
    }
}

void Reader::loop()
{
    // Only this thread touches the connection and `current`; the stop test reads the
    // running job's mark, which other threads set.
    detail::ReadJob* current = nullptr;
    std::unique_ptr<LocalDb> db;
    for (;;) {
        std::shared_ptr<detail::ReadJob> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closed || !m_queue.empty(); });
            if (m_closed)
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_running = job;
        }
        if (!job->dropped.load()) {
            current = job.get();
            try {
                if (!db)
                    db = LocalDb::openForReading(m_path, [&current] {
                        return current && current->dropped.load(std::memory_order_relaxed);
                    });
                if (job->snapshot)
                    db->readSnapshot([&] { job->work(*db); });
                else
                    job->work(*db);
            } catch (const DbError& e) {
                // The store logged its own words; the reader's sentence for its kind.
                job->error = std::make_exception_ptr(UserError(DbError::userText(e.code(), true)));
            } catch (const UserError&) {
                job->error = std::current_exception();
            } catch (const std::exception& e) {
                if (!job->dropped.load())
                    qWarning("A read of the store off the program's thread failed: %s", e.what());
                job->error = std::make_exception_ptr(UserError(failureText()));
            } catch (...) {
                if (!job->dropped.load())
                    qWarning("A read of the store off the program's thread failed.");
                job->error = std::make_exception_ptr(UserError(failureText()));
            }
            current = nullptr;
            ++m_ran;
        }
        // A dropped read answers nothing, even when it got to its end.
        if (job->dropped.load())
            job->error = std::make_exception_ptr(ReadDropped());
        job->work = nullptr; // what it captured goes here
        {
            std::lock_guard lock(m_mutex);
            m_running.reset();
        }
        finish(*job);
    }
    db.reset();
}

} // namespace desk
