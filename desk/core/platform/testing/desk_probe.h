#pragma once

#include "desk/core/session/desk.h"
#include "desk/core/session/desk_link.h"
#include "desk/core/session/desk_notices.h"
#include "desk/core/session/desk_pull.h"
#include "desk/core/session/desk_sync.h"
#include "desk/core/session/desk_update.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace desk::testing {

// The session's inner operations for tests, benchmarks, fuzzers and the tools that drive
// a session by hand (the screenshots, the other till of the soak run): each is the
// operation of the same name of the part it belongs to. The program never uses it.
class DeskProbe
{
public:
    explicit DeskProbe(Desk& desk)
        : m_desk(desk)
    {
    }

    // ---- Linking and sign-in (DeskLink) ----
    QString _deviceName() const { return m_desk.m_linkPart->_deviceName(); }
    void _rememberPassword(const QString& email, const QString& password, const QVariantMap& user)
    {
        m_desk.m_linkPart->_rememberPassword(email, password, user);
    }
    static QString _hash(const QString& email, const QString& password, const QString& salt)
    {
        return DeskLink::_hash(email, password, salt);
    }
    static QString _pbkdf2(const QString& password, const QString& salt, int iterations)
    {
        return DeskLink::_pbkdf2(password, salt, iterations);
    }
    static DeskLink::PasswordCheck _checkPassword(const QVariantMap& entry, const QString& email, const QString& password)
    {
        return DeskLink::_checkPassword(entry, email, password);
    }
    static QString _pwKey(const QString& email) { return DeskLink::_pwKey(email); }

    // ---- Pull (DeskPull) ----
    QCoro::Task<void> _pull(bool progress = false) { return m_desk.m_pullPart->_pull(progress); }
    std::optional<QJsonObject> _applyPage(const QJsonObject& page, const QByteArray& raw, bool first)
    {
        return m_desk.m_pullPart->_applyPage(page, raw, first);
    }
    void _apply(const QString& table, const QVariantList& rows, const QVariantMap& children)
    {
        m_desk.m_pullPart->_apply(table, rows, children);
    }
    void _context(const QJsonObject& response, const QByteArray& raw = {}) { m_desk.m_pullPart->_context(response, raw); }
    void _firstSyncRetryFired() { m_desk.m_pullPart->_firstSyncRetryFired(); }

    // ---- Sync cycle (DeskSync) ----
    void _startLoop() { m_desk.m_syncPart->_startLoop(); }
    void _stopLoop() { m_desk.m_syncPart->_stopLoop(); }
    static bool _tickDue(const QDateTime& now, const QDateTime& lastActivity, const QDateTime& lastSync, SyncState state)
    {
        return DeskSync::_tickDue(now, lastActivity, lastSync, state);
    }
    QCoro::Task<void> _push() { return m_desk.m_syncPart->_push(); }
    void _pushAnswer(const QJsonObject& answer) { m_desk.m_syncPart->_pushAnswer(answer); }
    void _log(const QString& type, const QString& text, const QString& table = {}, const QString& id = {},
              const QString& detail = {})
    {
        m_desk.m_syncPart->_log(type, text, table, id, detail);
    }

    // ---- Backup and update (DeskUpdate) ----
    bool _backupCopy(const QString& suffix, bool replace) { return m_desk.m_updatePart->_backupCopy(suffix, replace); }
    static bool _newer(const QString& version) { return DeskUpdate::_newer(version); }

    // ---- Notices (DeskNotices) ----
    void _toastNew() { m_desk.m_noticesPart->_toastNew(); }

private:
    Desk& m_desk;
};

} // namespace desk::testing
