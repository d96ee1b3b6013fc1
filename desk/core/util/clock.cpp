/*
 * Reads the system time unless an override is held in one process-wide optional, which pin and
 * advance set and unpin clears.
 */
#include "desk/core/util/clock.h"

#include <optional>

namespace desk {

namespace {
std::optional<qint64> g_pinnedMs;
}

QDateTime Clock::now()
{
    if (g_pinnedMs)
        return QDateTime::fromMSecsSinceEpoch(*g_pinnedMs);
    return QDateTime::currentDateTime();
}

qint64 Clock::nowMs()
{
    return g_pinnedMs ? *g_pinnedMs : QDateTime::currentMSecsSinceEpoch();
}

void Clock::pin(const QDateTime& at) { g_pinnedMs = at.toMSecsSinceEpoch(); }
void Clock::advance(qint64 ms)
{
    // An unpinned clock is first frozen at the present, so advance also stops time until unpin.
    if (!g_pinnedMs)
        g_pinnedMs = QDateTime::currentMSecsSinceEpoch();
    *g_pinnedMs += ms;
}
void Clock::unpin() { g_pinnedMs.reset(); }
bool Clock::pinned() { return g_pinnedMs.has_value(); }

} // namespace desk
