#pragma once

#include "desk/core/session/desk.h"

#include <QObject>
#include <QPointer>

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

// Counts a request of the session as under way for the life of a coroutine. A
// coroutine that ends after its session has gone touches nothing of it.
struct BusyMark
{
    explicit BusyMark(Desk& desk)
        : m_desk(&desk)
    {
        ++desk.m_busy;
    }
    ~BusyMark()
    {
        if (m_desk)
            --m_desk->m_busy;
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    QPointer<Desk> m_desk;
};

} // namespace desk
