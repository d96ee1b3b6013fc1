#pragma once

#include "desk/core/db/schema.h"

#include "desk/core/db/local_db.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <utility>

namespace desk::pulled {

// The store's settings for a first download, for as long as it runs: a page cache that
// holds the indexes' pages a page of rows touches (a large pharmacy's movements and
// lines land all over their indexes; the default 2 MB cache read them again from the
// file for every page and spilled them into the log in the middle of each
// transaction), and a checkpoint after some 64 MB of log rather than after each 4 MB,
// so that a page written by many pages' transactions is copied into the file once per
// checkpoint, not once per transaction. Nothing about what is stored or when it is
// committed changes; the settings go back when the download ends, however it ends (on
// a store that is still there).
class DownloadSettings
{
public:
    explicit DownloadSettings(LocalDb& db);
    ~DownloadSettings();
    DownloadSettings(const DownloadSettings&) = delete;
    DownloadSettings& operator=(const DownloadSettings&) = delete;

private:
    QPointer<LocalDb> m_db;
    qint64 m_cache;
    qint64 m_checkpoint;
};

// The secondary indexes of the tables a first download fills from empty, dropped while
// it runs and built once at its end. Row by row, a page of 500 movements or sale lines
// lands on as many leaves of each index (items, customers, days, devices are spread
// over the whole of a large pharmacy's history), and every page's transaction writes
// those leaves again into the log; built at the end, each index is one sort of rows
// that are all there. Kept: the indexes every page reads, a table's primary key, its
// dirty marks (the page's rows changed here meanwhile; all 0, so written at the end)
// and a line table's parent key (the lines of the page's parents are replaced).
// Only tables that are empty when the download starts lose theirs (a download resumed
// over rows already here keeps them), and the indexes are built again however the
// download ends: at its end (build), or when this goes (a failure, a link replaced).
// A download cut by a crash leaves them missing until the next start, whose migration
// creates every index the store has (CREATE INDEX IF NOT EXISTS), before anything
// reads them. A store closed meanwhile is not touched.
class DeferredIndexes
{
public:
    DeferredIndexes(LocalDb& db, const QList<TableDef>& tables);
    ~DeferredIndexes();
    DeferredIndexes(const DeferredIndexes&) = delete;
    DeferredIndexes& operator=(const DeferredIndexes&) = delete;

    // Builds the dropped indexes again (each as it was), in one transaction; when that
    // fails, they are tried once more when this goes.
    void build();

private:
    QPointer<LocalDb> m_db;
    QList<std::pair<QString, QString>> m_dropped; // name, the statement that made it
};

} // namespace desk::pulled
