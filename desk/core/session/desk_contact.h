#pragma once

#include "desk/core/session/desk.h"

namespace desk {

// The session's part that asks a country's server for its sales contact, before any
// device is linked (the countries themselves are settings of the build: Desk::countries).
class DeskContact : public QObject
{
public:
    explicit DeskContact(Desk& desk);

    QCoro::Task<QString> salesWhatsApp(QString server, QString message);

    // How long `server` has in all to give its sales number.
    static constexpr int kContactLimitMs = 6000;

private:
    friend class testing::DeskProbe;

    // Asks `server` for its sales number within kContactLimitMs in all; eight digits or
    // more are stored under "sales_wa:" + server and returned, anything else gives none.
    QCoro::Task<std::optional<QString>> _salesNumber(QString server);

    Desk& m_desk;
};

} // namespace desk
