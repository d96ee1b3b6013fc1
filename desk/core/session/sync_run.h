#pragma once

#include <QObject>

namespace desk {

// A running sync cycle that later callers of syncNow wait on.
class SyncRun : public QObject
{
    Q_OBJECT
signals:
    void finished();
};

} // namespace desk
