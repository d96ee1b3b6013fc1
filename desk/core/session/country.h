#pragma once

#include <QString>

namespace desk {

// A country the pharmacy's account can live in, and the base address of its server.
struct Country
{
    QString code;   // "sy", "ps"
    QString name;   // as the screens show it
    QString flag;
    QString server; // empty when this build has no server for the country
};

} // namespace desk
