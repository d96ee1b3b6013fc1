/*
 * Builds identifiers from a millisecond count and sixteen random symbols, remembering both between
 * calls. A repeated millisecond adds one to the previous symbols, while a different one draws new
 * symbols.
 */
#include "desk/core/util/ulid.h"

#include "desk/core/util/clock.h"

#include <QRandomGenerator>
#include <optional>

namespace desk {

namespace {
std::optional<qint64> g_lastMs;
std::array<quint8, 16> g_lastRandom {};
}

QString Ulid::next() { return nextAt(Clock::nowMs()); }

QString Ulid::nextAt(qint64 ms)
{
    if (g_lastMs && *g_lastMs == ms) {
        for (int k = 15; k >= 0; --k) {
            if (g_lastRandom[k] < 31) {
                ++g_lastRandom[k];
                break;
            }
            // A symbol at 31 wraps to 0 and the loop carries into the one before it.
            g_lastRandom[k] = 0;
        }
    } else {
        auto* rng = QRandomGenerator::system();
        for (auto& sym : g_lastRandom)
            sym = static_cast<quint8>(rng->bounded(32));
    }
    g_lastMs = ms;

    QString out(26, QChar('0'));
    // Ten symbols of five bits hold 50 bits, so higher bits are dropped.
    quint64 t = static_cast<quint64>(ms) & ((quint64(1) << 50) - 1);
    for (int k = 9; k >= 0; --k) {
        out[k] = QChar(kAlphabet[t & 31]);
        t >>= 5;
    }
    for (int k = 0; k < 16; ++k)
        out[10 + k] = QChar(kAlphabet[g_lastRandom[k]]);
    return out;
}

void Ulid::resetState(qint64 ms, const std::array<quint8, 16>& symbols)
{
    if (ms < 0)
        g_lastMs.reset();
    else
        g_lastMs = ms;
    g_lastRandom = symbols;
}

} // namespace desk
