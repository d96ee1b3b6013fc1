#pragma once

#include <QObject>

namespace desk {

// A running sync cycle that later callers of syncNow wait on.
class SyncRun : public QObject
{
    Q_OBJECT
signals:
    void finished();
};

// Thrown inside the session's own coroutines when the server client they were
// using was dropped or replaced (unlink, a new link) while a request ran: the
// work of the old link ends there and touches nothing of the new one.
struct ApiSuperseded
{
};

// Counts a request of the session as under way for the life of a coroutine.
struct BusyMark
{
    explicit BusyMark(int& counter) : m_counter(counter) { ++m_counter; }
    ~BusyMark() { --m_counter; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    int& m_counter;
};

} // namespace desk
