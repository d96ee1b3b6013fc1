// The sync cycle: its timers, the push, the sync log.
#include "desk/core/session/desk_sync.h"

#include "desk/core/session/desk.h"
#include "desk/core/session/desk_link.h"
#include "desk/core/session/desk_notices.h"
#include "desk/core/session/desk_pull.h"
#include "desk/core/session/desk_update.h"

#include "desk/core/api/api.h"
#include "desk/core/db/json_rows.h"
#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/session/quiet_tx.h"
#include "desk/core/session/sync_run.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace desk {

namespace {

constexpr int kLoopMs = 10'000;
constexpr int kDebounceMs = 2'000;
constexpr int kPushRows = 400;
constexpr int kLogSize = 60;
constexpr qint64 kMaxFile = 20'971'520;

QString marks(qsizetype count)
{
    QStringList m;
    for (qsizetype k = 0; k < count; ++k)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

struct Renumbering
{
    const char* column;
    const char* word;
};

const Renumbering* renumberingOf(const QString& table)
{
    static const QMap<QString, Renumbering> targets {
        { QStringLiteral("cl_patients"), { "file_no", "ملف مريض" } },
        { QStringLiteral("cl_invoices"), { "number", "فاتورة" } },
        { QStringLiteral("cl_prescriptions"), { "number", "وصفة" } },
    };
    const auto it = targets.find(table);
    return it == targets.end() ? nullptr : &it.value();
}

} // namespace

DeskSync::DeskSync(Desk& desk)
    : m_desk(desk)
{
}

DeskSync::~DeskSync() { _stopLoop(); }

void DeskSync::_startLoop()
{
    if (!m_loopTimer) {
        m_loopTimer = std::make_unique<QTimer>();
        QObject::connect(m_loopTimer.get(), &QTimer::timeout, this, [this] { _tick(); });
    }
    m_loopTimer->start(kLoopMs);
    QObject::disconnect(m_localChange);
    m_localChange = QObject::connect(m_desk.m_db.get(), &LocalDb::changed, this, [this] {
        if (!m_ownAnnouncement)
            _onLocalChange();
    });
    syncNow();
    m_desk.m_updatePart->checkUpdate();
    m_desk.m_updatePart->backup();
}

void DeskSync::_stopLoop()
{
    if (m_loopTimer)
        m_loopTimer->stop();
    if (m_debounceTimer)
        m_debounceTimer->stop();
    QObject::disconnect(m_localChange);
    m_localChange = {};
}

bool DeskSync::loopRunning() const { return m_loopTimer && m_loopTimer->isActive(); }

bool DeskSync::_tickDue(const QDateTime& now, const QDateTime& lastActivity, const QDateTime& lastSync, SyncState state)
{
    if (!lastSync.isValid())
        return true;
    const qint64 idleMs = lastActivity.msecsTo(now);
    const qint64 ageMs = lastSync.msecsTo(now);
    const qint64 limitMs = idleMs >= 300'000 ? 120'000 : 30'000;
    if (ageMs >= limitMs)
        return true;
    return state == SyncState::offline && ageMs >= 20'000;
}

void DeskSync::_tick()
{
    if (_tickDue(Clock::now(), m_desk.m_lastActivity, m_desk.m_lastSync, m_desk.m_syncState))
        syncNow();
}

void DeskSync::_onLocalChange()
{
    m_desk.activity();
    if (!m_debounceTimer) {
        m_debounceTimer = std::make_unique<QTimer>();
        m_debounceTimer->setSingleShot(true);
        QObject::connect(m_debounceTimer.get(), &QTimer::timeout, this, [this] { _debounceFired(); });
    }
    m_debounceTimer->start(kDebounceMs);
}

bool DeskSync::debouncePending() const { return m_debounceTimer && m_debounceTimer->isActive(); }

void DeskSync::_debounceFired()
{
    if (m_debounceTimer)
        m_debounceTimer->stop();
    syncNow();
}

void DeskSync::announceStore()
{
    m_ownAnnouncement = true;
    try {
        m_desk.m_db->touch();
    } catch (...) {
        m_ownAnnouncement = false; // or every later local change would go unnoticed
        throw;
    }
    m_ownAnnouncement = false;
}

QCoro::Task<void> DeskSync::syncNow()
{
    const BusyMark busy(m_desk);
    if (!m_desk.m_api || m_desk.m_stage == Stage::setup)
        co_return;
    if (m_runningSync) {
        m_syncAgain = true;
        const std::shared_ptr<SyncRun> run = m_runningSync;
        co_await qCoro(run.get(), &SyncRun::finished);
        co_return;
    }
    const QPointer<DeskSync> self(this);
    const auto run = std::make_shared<SyncRun>();
    m_runningSync = run;
    try {
        co_await _sync();
    } catch (...) {
        // _sync records its own failures; nothing may leave this cycle marked
        // running, or every later request would join a cycle that never ends.
    }
    if (self && m_runningSync == run)
        m_runningSync.reset();
    emit run->finished();
}

void DeskSync::setSyncFailure(SyncState state, const QString& message)
{
    m_desk.m_syncState = state;
    m_desk.m_syncError = message;
}

QCoro::Task<void> DeskSync::_sync()
{
    const QPointer<DeskSync> self(this);
    const quint64 generation = m_desk.apiGeneration();
    m_desk.m_syncState = SyncState::syncing;
    emit m_desk.changed();

    std::exception_ptr failure;
    QDateTime end;
    try {
        m_desk.m_linkPart->_ensureToken();
        for (;;) {
            m_syncAgain = false;
            co_await _push();
            if (!self)
                co_return;
            co_await m_desk.m_pullPart->_pull();
            if (!self)
                co_return;
            if (!m_syncAgain)
                break;
        }
        // Part of the cycle: a store that cannot record it fails the cycle.
        end = Clock::now();
        m_desk.m_db->put(QStringLiteral("last_sync"), localIso(end));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return; // the session closed meanwhile
    const bool ok = !failure;

    if (failure && generation != m_desk.apiGeneration()) {
        // The link this cycle worked for is gone (its requests were cut): its
        // end belongs to nobody and changes nothing of the session.
        if (m_desk.m_syncState == SyncState::syncing)
            m_desk.m_syncState = SyncState::idle;
        emit m_desk.changed();
        co_return;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiError& e) {
            if (e.status() == 401) {
                m_desk.m_linkPart->_unlinked();
            } else {
                setSyncFailure(e.offline() ? SyncState::offline : SyncState::error, e.message());
                if (!m_desk.m_lastSync.isValid())
                    m_desk.m_lastSync = Clock::now();
                if (!e.offline())
                    _log(QStringLiteral("error"), e.message());
            }
        } catch (const DbError& e) {
            // The sentence for the user; the store's own words for whoever reads the log.
            setSyncFailure(SyncState::error, QStringLiteral("تعذّرت المزامنة: ") + e.message());
            _log(QStringLiteral("error"), e.message(), {}, {}, e.technical());
        } catch (const UserError& e) {
            setSyncFailure(SyncState::error, QStringLiteral("تعذّرت المزامنة: ") + e.message());
            _log(QStringLiteral("error"), e.message());
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            setSyncFailure(SyncState::error, QStringLiteral("تعذّرت المزامنة: ") + text);
            _log(QStringLiteral("error"), text);
        } catch (...) {
            const QString text = QStringLiteral("خطأ غير معروف");
            setSyncFailure(SyncState::error, QStringLiteral("تعذّرت المزامنة: ") + text);
            _log(QStringLiteral("error"), text);
        }
    }

    if (ok) {
        m_desk.m_syncState = SyncState::idle;
        m_desk.m_syncError.clear();
        m_desk.m_lastSync = end;

        const QDateTime now = Clock::now();
        const bool active = m_desk.m_lastActivity.msecsTo(now) < 300'000;
        const qint64 limit = active ? 55'000 : 120'000;
        if (!m_desk.m_noticesLoadedAt.isValid() || m_desk.m_noticesLoadedAt.msecsTo(now) > limit) {
            co_await m_desk.m_noticesPart->loadNotices();
            if (!self)
                co_return;
        }

        if (generation == m_desk.apiGeneration()) {
            const auto jobs = m_afterSync;
            for (const auto& job : jobs) {
                try {
                    job();
                } catch (...) {
                    // One failing job does not keep the others from running.
                }
            }
        }
    }

    try {
        m_desk.m_pending = m_desk.m_db->pending();
    } catch (...) {
    }
    emit m_desk.changed();
}

Row DeskSync::noNulls(const QVariantMap& row)
{
    Row out;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (it.value().isValid() && !it.value().isNull())
            out.insert(it.key(), it.value());
    }
    return out;
}

QJsonObject DeskSync::_files(const QJsonObject& tables)
{
    QJsonObject files;
    for (const QJsonValue& r : tables.value(QStringLiteral("cl_attachments")).toArray()) {
        const QString id = s(r.toObject().value(QStringLiteral("id")).toVariant());
        const QString path = s(m_desk.m_db->get(QStringLiteral("file:") + id));
        if (id.isEmpty() || path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > kMaxFile)
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        files.insert(id, QString::fromLatin1(f.readAll().toBase64()));
    }
    return files;
}

QCoro::Task<void> DeskSync::_push()
{
    if (!m_desk.m_api)
        throw ApiSuperseded {};
    const QPointer<DeskSync> self(this);
    const quint64 generation = m_desk.apiGeneration();
    // The rows sent, by table, as read: a row still exactly the same after the
    // answer is stored on the server.
    QList<std::pair<QString, QList<LocalDb::JsonRow>>> sent;
    // The body is written as JSON text straight from the statements (the same JSON
    // as QJsonObject::fromVariantMap of each row without its nulls).
    QByteArray tablesJson;
    QMap<QString, QByteArray> childrenJson;
    QStringList childOrder;
    QJsonObject attachments; // the attachments sent, for their files
    bool full = false;
    static const QString dirtyColumn = QStringLiteral("_dirty");
    static const QString attachmentTable = QStringLiteral("cl_attachments");

    for (const TableDef& def : Schema::forKind(m_desk.kind())) {
        QList<LocalDb::JsonRow> rows = m_desk.m_db->jsonRows(
            QStringLiteral("SELECT * FROM %1 WHERE _dirty > 0 LIMIT %2").arg(def.name).arg(kPushRows), {}, dirtyColumn);
        if (rows.isEmpty())
            continue;
        if (!tablesJson.isEmpty())
            tablesJson += ',';
        json::appendString(tablesJson, def.name);
        tablesJson += ":[";
        QVariantList ids;
        ids.reserve(rows.size());
        for (qsizetype k = 0; k < rows.size(); ++k) {
            if (k > 0)
                tablesJson += ',';
            tablesJson += rows[k].json;
            rows[k].json.clear();
            ids << rows[k].id;
        }
        tablesJson += ']';
        if (def.name == attachmentTable) {
            QJsonArray list;
            for (const QVariant& id : std::as_const(ids))
                list.append(QJsonObject { { QStringLiteral("id"), id.toString() } });
            attachments.insert(def.name, list);
        }
        if (rows.size() >= kPushRows)
            full = true;
        sent.append({ def.name, std::move(rows) });
        for (const auto& [line, fk] : def.children) {
            if (!childrenJson.contains(line))
                childOrder << line;
            QByteArray& lines = childrenJson[line];
            for (qsizetype from = 0; from < ids.size(); from += kIdChunk) {
                const QVariantList chunk = ids.mid(from, kIdChunk);
                for (const LocalDb::JsonRow& l : m_desk.m_db->jsonRows(
                         QStringLiteral("SELECT * FROM %1 WHERE %2 IN (%3)").arg(line, fk, marks(chunk.size())), chunk)) {
                    if (!lines.isEmpty())
                        lines += ',';
                    lines += l.json;
                }
            }
        }
    }

    const Rows deletions = m_desk.m_db->q(QStringLiteral("SELECT table_name, row_id FROM _deletions"));
    const std::optional<QVariantMap> changes = m_desk.m_db->getJson(QStringLiteral("workspace_changes"));
    if (sent.isEmpty() && deletions.isEmpty() && !changes)
        co_return;

    QJsonArray deletionList;
    for (const Row& d : deletions)
        deletionList.append(QJsonObject::fromVariantMap(d));
    QJsonObject rest { { QStringLiteral("deletions"), deletionList } };
    if (changes)
        rest.insert(QStringLiteral("workspace"), QJsonObject::fromVariantMap(*changes));
    const QJsonObject files = _files(attachments);
    if (!files.isEmpty())
        rest.insert(QStringLiteral("files"), files);

    QByteArray body = QJsonDocument(rest).toJson(QJsonDocument::Compact);
    body.chop(1); // the closing brace: tables and children follow
    body.reserve(body.size() + tablesJson.size() + 64);
    body += ",\"tables\":{";
    body += tablesJson;
    body += "},\"children\":{";
    for (qsizetype k = 0; k < childOrder.size(); ++k) {
        if (k > 0)
            body += ',';
        json::appendString(body, childOrder[k]);
        body += ":[";
        body += childrenJson.value(childOrder[k]);
        body += ']';
    }
    body += "}}";

    const Api::Answer reply = co_await m_desk.m_api->postAnswerText(QStringLiteral("push"), body);
    if (!self)
        throw ApiSuperseded {}; // the session closed meanwhile
    m_desk._checkApi(generation);
    // A gateway or portal page with status 200 is no answer of the server, so
    // nothing is taken as stored. An empty object is one: nothing renumbered,
    // nothing refused.
    if (!reply.isObject)
        throw ApiError(Api::connectFailedMessage(), 200, {}, true);
    const QJsonObject& answer = reply.object;

    if (changes) {
        // Edits made while the push was under way stay for the next one.
        QVariantMap now = m_desk.m_db->getJson(QStringLiteral("workspace_changes")).value_or(QVariantMap {});
        for (auto it = changes->cbegin(); it != changes->cend(); ++it) {
            if (now.value(it.key()) == it.value())
                now.remove(it.key());
        }
        m_desk.m_db->putJson(QStringLiteral("workspace_changes"), now.isEmpty() ? std::nullopt : std::optional(now));
    }

    _pushAnswer(answer);

    quietTx(*m_desk.m_db, [&] {
        // A row written again while the push was under way keeps its mark. The
        // stamp has whole seconds, so a write within the same second is caught
        // by comparing the row itself with what was sent: every column's stored type
        // and bytes. The rows are read again and cleared by chunks; inside this
        // transaction a row equal to the one sent has its stamp too.
        for (const auto& [table, rows] : sent) {
            for (qsizetype from = 0; from < rows.size(); from += kIdChunk) {
                const qsizetype count = std::min<qsizetype>(kIdChunk, rows.size() - from);
                QVariantList ids;
                ids.reserve(count);
                for (qsizetype k = from; k < from + count; ++k)
                    ids << rows[k].id;
                QHash<QString, QByteArray> now;
                for (LocalDb::JsonRow& r : m_desk.m_db->jsonRows(
                         QStringLiteral("SELECT * FROM %1 WHERE id IN (%2)").arg(table, marks(count)), ids, {}, false))
                    now.insert(r.id, std::move(r.stored));
                QVariantList stored;
                for (qsizetype k = from; k < from + count; ++k) {
                    const auto it = now.constFind(rows[k].id);
                    if (it != now.cend() && *it == rows[k].stored)
                        stored << rows[k].id;
                }
                if (!stored.isEmpty())
                    m_desk.m_db->exec(QStringLiteral("UPDATE %1 SET _dirty = 0 WHERE id IN (%2)").arg(table, marks(stored.size())), stored);
            }
        }
        for (const Row& d : deletions)
            m_desk.m_db->exec(QStringLiteral("DELETE FROM _deletions WHERE table_name = ? AND row_id = ?"),
                       { d.value(QStringLiteral("table_name")), d.value(QStringLiteral("row_id")) });
    });
    if (full)
        m_syncAgain = true;
}

void DeskSync::_pushAnswer(const QJsonObject& answer)
{
    QStringList ours;
    for (const TableDef& t : Schema::forKind(m_desk.kind()))
        ours << t.name;
    for (const QJsonValue& v : answer.value(QStringLiteral("renumbered")).toArray()) {
        const QJsonObject r = v.toObject();
        const QString table = r.value(QStringLiteral("table")).toString();
        const Renumbering* target = renumberingOf(table);
        if (!target || !ours.contains(table))
            continue; // only tables this product keeps can be renumbered
        const QString id = s(r.value(QStringLiteral("id")).toVariant());
        const QString number = s(r.value(QStringLiteral("number")).toVariant());
        m_desk.m_db->exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(table, QString::fromLatin1(target->column)),
                   { r.value(QStringLiteral("number")).toVariant(), id });
        _log(QStringLiteral("renumbered"),
             QString::fromUtf8(target->word) + QStringLiteral(" أُعطي الرقم ") + number
                 + QStringLiteral(" لأن رقمه استُخدم على جهاز آخر"),
             table, id);
    }
    for (const QJsonValue& v : answer.value(QStringLiteral("problems")).toArray()) {
        const QJsonObject p = v.toObject();
        const QString table = p.value(QStringLiteral("table")).toString();
        const QString label = Schema::label(table);
        const QString text = p.value(QStringLiteral("reason")).toString() == QLatin1String("not_allowed")
            ? QStringLiteral("لم يُقبل سجل من ") + label + QStringLiteral(": ليس من صلاحيات هذا المستخدم")
            : QStringLiteral("لم يقبل الخادم سجلاً من ") + label;
        _log(QStringLiteral("rejected"), text, table, s(p.value(QStringLiteral("id")).toVariant()));
    }
}

void DeskSync::_log(const QString& type, const QString& text, const QString& table, const QString& id,
                const QString& detail)
{
    QVariantMap entry { { QStringLiteral("type"), type },
                        { QStringLiteral("text"), text },
                        { QStringLiteral("table"), table.isEmpty() ? QVariant() : QVariant(table) },
                        { QStringLiteral("id"), id.isEmpty() ? QVariant() : QVariant(id) },
                        { QStringLiteral("at"), localIso(Clock::now()) } };
    if (!detail.isEmpty())
        entry.insert(QStringLiteral("detail"), detail);
    m_desk.m_syncLog.prepend(entry);
    while (m_desk.m_syncLog.size() > kLogSize)
        m_desk.m_syncLog.removeLast();
    try {
        m_desk.m_db->putJson(QStringLiteral("sync_log"), QVariantMap { { QStringLiteral("list"), m_desk.m_syncLog } });
    } catch (...) {
        // The log is a help for the user; losing one entry must not break the cycle.
    }
}

void DeskSync::clearLog()
{
    m_desk.m_syncLog.clear();
    m_desk.m_db->putJson(QStringLiteral("sync_log"), QVariantMap { { QStringLiteral("list"), QVariantList {} } });
    emit m_desk.changed();
}

void DeskSync::addAfterSync(std::function<void()> job) { m_afterSync.append(std::move(job)); }

} // namespace desk
