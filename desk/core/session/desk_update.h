#pragma once

#include "desk/core/session/desk.h"

class QNetworkAccessManager;

namespace desk {

// The session's part that keeps copies of the database (the day's copy, one before an
// update, one before a new link) and offers and installs the program's updates.
class DeskUpdate : public QObject
{
public:
    explicit DeskUpdate(Desk& desk);

    QCoro::Task<bool> backup();
    bool backupBeforeUpdate();
    QString backupFolder() const;
    QCoro::Task<void> checkUpdate();
    QCoro::Task<void> installUpdate();

private:
    friend class DeskLink;
    friend class testing::DeskProbe;

    // A copy named after today with the given suffix, replacing one of the same name,
    // made on this thread before it returns.
    bool _backupCopy(const QString& suffix, bool replace);
    // Where a copy named after today with the given suffix goes (the folder made); empty
    // when there is no backup folder.
    QString _backupPath(const QString& suffix) const;
    static bool _newer(const QString& version);
    QNetworkAccessManager* plainHttp();

    Desk& m_desk;
    QNetworkAccessManager* m_http = nullptr;
    bool m_dailyCopy = false; // the day's copy is being made
};

} // namespace desk
