#pragma once

#include <QDateTime>

namespace desk {

// The one source of "now" for the program. Tests pin it or move it forward;
// nothing else reads the system clock.
class Clock
{
public:
    static QDateTime now();
    static qint64 nowMs();

    static void pin(const QDateTime& at);
    static void advance(qint64 ms);
    static void unpin();
    static bool pinned();
};

// Pins the clock for the life of a scope (tests).
class PinnedClock
{
public:
    explicit PinnedClock(const QDateTime& at) { Clock::pin(at); }
    ~PinnedClock() { Clock::unpin(); }
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;
};

} // namespace desk
