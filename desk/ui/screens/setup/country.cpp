/*
 * Keeps one table of countries for the whole process, filled from the build settings, which
 * setCountryServer() can change and the other lookups read.
 */
#include "desk/ui/screens/setup/country.h"

#include "build_settings.h"

namespace desk {

namespace {

QList<Country>& table()
{
    static QList<Country> list {
        { QStringLiteral("sy"), QStringLiteral("سوريا"), QStringLiteral("\U0001F1F8\U0001F1FE"),
          QStringLiteral(VELMORA_BUILD_SERVER_SY) },
        { QStringLiteral("ps"), QStringLiteral("فلسطين"), QStringLiteral("\U0001F1F5\U0001F1F8"),
          QStringLiteral(VELMORA_BUILD_SERVER_PS) },
    };
    return list;
}

QString bare(QString server)
{
    // Blanks go first, or one at the end would hide the slashes: "host// " becomes "host".
    server = server.trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

} // namespace

const QList<Country>& countries() { return table(); }

void setCountryServer(const QString& code, const QString& server)
{
    // An unknown code matches no entry and changes nothing.
    for (Country& c : table()) {
        if (c.code == code)
            c.server = server;
    }
}

const Country* countryOfServer(const QString& server)
{
    const QString wanted = bare(server);
    // Countries without a server hold an empty address, so an empty search would otherwise match
    // the first of them.
    if (wanted.isEmpty())
        return nullptr;
    for (const Country& c : table()) {
        if (bare(c.server) == wanted)
            return &c;
    }
    return nullptr;
}

QString whatsAppBase() { return QStringLiteral(VELMORA_BUILD_WHATSAPP_BASE); }

QString defaultSalesNumber() { return QStringLiteral(VELMORA_BUILD_SALES_NUMBER); }

} // namespace desk
