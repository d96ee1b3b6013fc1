#pragma once

#include <QString>
#include <array>

namespace desk {

// 26-character sortable row identifiers: 10 symbols of milliseconds, 16 random.
class Ulid
{
public:
    static constexpr const char* kAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";

    static QString next();

    // The generator with an explicit millisecond (tests and next()).
    static QString nextAt(qint64 ms);
    // Forgets the remembered state, so the next call draws fresh symbols (tests).
    static void resetState(qint64 ms = -1, const std::array<quint8, 16>& symbols = {});
};

} // namespace desk
