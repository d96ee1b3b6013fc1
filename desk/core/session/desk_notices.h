#pragma once

#include "desk/core/session/desk.h"

namespace desk {

// The session's part that loads the server's notices (and notifies the new ones once)
// and shows the product's local alerts, each key once.
class DeskNotices : public QObject
{
public:
    explicit DeskNotices(Desk& desk);

    QCoro::Task<void> loadNotices();
    QCoro::Task<void> readNotices(QString id);
    void alert(const QString& key, const QString& title, const QString& body);

private:
    friend class testing::DeskProbe;

    // Notifies the notices not notified before; the first load on a device only marks them.
    void _toastNew();

    Desk& m_desk;
};

} // namespace desk
