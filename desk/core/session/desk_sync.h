#pragma once

#include "desk/core/session/desk.h"

#include <QMetaObject>

class QTimer;

namespace desk {

class SyncRun;

// The session's part that runs the sync cycle: the periodic timer and the pause after
// local changes, each cycle's push and pull, the jobs after a cycle, and the sync log.
class DeskSync : public QObject
{
public:
    explicit DeskSync(Desk& desk);
    ~DeskSync() override;

    QCoro::Task<void> syncNow();
    bool loopRunning() const;
    bool debouncePending() const;
    bool syncRunning() const { return m_runningSync != nullptr; }
    void addAfterSync(std::function<void()> job);
    void clearLog();

    // A row as a push sends it: without its null columns.
    static Row noNulls(const QVariantMap& row);

private:
    friend class Desk;
    friend class DeskLink;
    friend class DeskPull;
    friend class testing::DeskProbe;

    // Starts the periodic cycle, the watch on local changes, and a cycle, an update
    // check and the day's copy at once (none of them awaited).
    void _startLoop();
    void _stopLoop();
    // The periodic timer's rule: whether a cycle is due now.
    static bool _tickDue(const QDateTime& now, const QDateTime& lastActivity, const QDateTime& lastSync,
                         SyncState state);
    void _tick();
    void _onLocalChange();
    void _debounceFired();
    QCoro::Task<void> _sync();
    QCoro::Task<void> _push();
    // What the server's answer to a push asks for: rows it renumbered, rows it
    // did not take (logged). Keys of the wrong kind count as absent.
    void _pushAnswer(const QJsonObject& answer);
    QJsonObject _files(const QJsonObject& tables);
    // `detail`: what the program's developers need to know (a store's own words), kept
    // in the entry beside the sentence the user reads.
    void _log(const QString& type, const QString& text, const QString& table = {}, const QString& id = {},
              const QString& detail = {});
    // Announces a change of the store that is the cycle's own (a pull), not a local one.
    void announceStore();
    void setSyncFailure(SyncState state, const QString& message);

    Desk& m_desk;
    QList<std::function<void()>> m_afterSync;
    std::unique_ptr<QTimer> m_loopTimer;
    std::unique_ptr<QTimer> m_debounceTimer;
    bool m_syncAgain = false;
    std::shared_ptr<SyncRun> m_runningSync;
    QMetaObject::Connection m_localChange;
    bool m_ownAnnouncement = false;
};

} // namespace desk
