#pragma once

#include "desk/core/session/desk.h"

#include <QJsonObject>

class QTimer;

namespace desk {

// The session's part that pulls the server's changes into the store: the pages of a
// cycle's pull with the workspace's context (settings, members, catalogue, deletions),
// the first download after a link and its retries, and the product's job after pulled
// rows.
class DeskPull : public QObject
{
public:
    explicit DeskPull(Desk& desk);
    ~DeskPull() override;

    // Registered by the product (Desk::setPulledRowsJob).
    void setPulledRowsJob(const QString& owner, PulledRowsJob job);
    QCoro::Task<void> firstSync();
    bool firstSyncRetryArmed() const;

private:
    friend class Desk;
    friend class DeskLink;
    friend class DeskSync;
    friend class testing::DeskProbe;

    QCoro::Task<void> _pull(bool progress = false);
    // One page of changes as received (with the context on the first page);
    // returns its `next`, none on the last page.
    std::optional<QJsonObject> _applyPage(const QJsonObject& page, const QByteArray& raw, bool first);
    void _apply(const QString& table, const QVariantList& rows, const QVariantMap& children);
    // `raw` is the page as received: the only place where the server's order of
    // the payment methods survives (parsed JSON objects sort their keys).
    void _context(const QJsonObject& response, const QByteArray& raw = {});
    // The pull's progress after `pages` pages, the next one at `resume` (none: the end).
    void _showProgress(int pages, const std::optional<QJsonObject>& resume);
    void _firstSyncRetryFired();
    void _stopFirstSyncRetry();
    // Runs every registered job.
    void _pulledRows(Tx& tx, const PulledRows& rows);
    // The jobs as applying a page calls them; none during a first download.
    PulledRowsJob pulledRowsJob();

    Desk& m_desk;
    QList<std::pair<QString, PulledRowsJob>> m_pulledRowsJobs;
    bool m_wholeDownload = false; // a first download runs the pulled-rows jobs at its end
    std::unique_ptr<QTimer> m_firstSyncTimer;
};

} // namespace desk
