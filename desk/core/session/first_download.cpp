// What a first download changes of the store while it runs, and puts back at its end.
#include "desk/core/session/first_download.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/quiet_tx.h"
#include "desk/core/util/util.h"

#include <exception>
#include <optional>

namespace desk::pulled {

DownloadSettings::DownloadSettings(LocalDb& db)
    : m_db(&db)
    , m_cache(qint64(db.scalar(QStringLiteral("PRAGMA cache_size"))))
    , m_checkpoint(qint64(db.scalar(QStringLiteral("PRAGMA wal_autocheckpoint"))))
{
    db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 16384"));
}

DownloadSettings::~DownloadSettings()
{
    if (!m_db)
        return;
    try {
        m_db->exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_cache));
        m_db->exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_checkpoint));
    } catch (...) {
        // A store that fails here fails its next statement as well, with its own message.
    }
}

DeferredIndexes::DeferredIndexes(LocalDb& db, const QList<TableDef>& tables)
    : m_db(&db)
{
    QList<std::pair<QString, QString>> candidates; // a table, and the parent key of a line table
    for (const TableDef& t : tables) {
        candidates.append({ t.name, QString() });
        for (const auto& [line, fk] : t.children)
            candidates.append({ line, fk });
    }
    QList<std::pair<QString, QString>> dropped;
    quietTx(db, [&] {
        for (const auto& [table, parentKey] : candidates) {
            if (db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(table)) != 0)
                continue;
            for (const Row& index : db.q(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                                        "AND tbl_name = ? AND sql IS NOT NULL ORDER BY name"),
                                         { table })) {
                const QString name = s(index.value(QStringLiteral("name")));
                const std::optional<Row> first
                    = db.one(QStringLiteral("SELECT name FROM pragma_index_info(?) WHERE seqno = 0"), { name });
                const QString leading = first ? s(first->value(QStringLiteral("name"))) : QString();
                if (leading == QLatin1String("_dirty") || (!parentKey.isEmpty() && leading == parentKey))
                    continue;
                db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name));
                dropped.append({ name, s(index.value(QStringLiteral("sql"))) });
            }
        }
    });
    m_dropped = std::move(dropped);
}

DeferredIndexes::~DeferredIndexes()
{
    try {
        build();
    } catch (const std::exception& e) {
        // The next start's migration builds them.
        qWarning("The store's indexes were not built after a first download: %s", e.what());
    }
}

void DeferredIndexes::build()
{
    if (m_dropped.isEmpty() || !m_db)
        return;
    LocalDb& db = *m_db;
    quietTx(db, [&] {
        for (const auto& [name, sql] : std::as_const(m_dropped)) {
            if (!db.one(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), { name }))
                db.exec(sql);
        }
    });
    m_dropped.clear();
}

} // namespace desk::pulled
