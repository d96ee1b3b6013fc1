#pragma once

#include <QList>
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

// The countries in their fixed order, with the servers of this build.
const QList<Country>& countries();

// Replaces the servers of the countries, by code (tests and tools point them at a
// development server). Codes not named keep their server.
void setCountryServer(const QString& code, const QString& server);

// The country whose server is `server` (trailing slashes ignored), or none.
const Country* countryOfServer(const QString& server);

// The click-to-chat base address and the built-in sales number of this build.
QString whatsAppBase();
QString defaultSalesNumber();

} // namespace desk
