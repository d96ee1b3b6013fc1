// Pulling the server's changes and the workspace context.
#include "desk/core/session/desk.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/session/quiet_tx.h"
#include "desk/core/session/sync_run.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>

namespace desk {

namespace {

// A first download that failed is tried again after this long.
constexpr int kFirstSyncRetryMs = 20'000;

// A value as a column stores it: booleans as 1 or 0, objects and lists as JSON text.
QVariant columnValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(v.toList())).toJson(QJsonDocument::Compact));
    default:
        return v;
    }
}

// Instants are compared as text everywhere (till periods, history, reports),
// which orders only one form: the server's ISO 8601 ("…T…Z", an offset,
// fractions) is stored in the program's own "yyyy-MM-dd HH:mm:ss" UTC. Text
// that is no instant is kept as it came.
QVariant instantValue(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString || !v.toString().contains(QLatin1Char('T')))
        return v;
    const QDateTime at = parseUtc(v);
    return at.isValid() ? QVariant(toUtcText(at)) : v;
}

bool isInstantColumn(const QString& column) { return column.endsWith(QLatin1String("_at")); }

// The row's keys that are columns of the table, converted; everything else dropped.
Row columnsOnly(const QVariantMap& row, const QStringList& columns)
{
    Row out;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (!columns.contains(it.key()))
            continue;
        const QVariant value = columnValue(it.value());
        out.insert(it.key(), isInstantColumn(it.key()) ? instantValue(value) : value);
    }
    return out;
}

// The keys of the object found under `path` (keys from the top), in the order
// the text gives them; empty when there is none or the text is no JSON.
QStringList keyOrder(const QByteArray& json, const QStringList& path)
{
    struct Level
    {
        bool object = false;
        bool expectKey = false;
        QString key; // the key whose value is being read
    };
    QList<Level> stack;
    QStringList out;
    const qsizetype depth = path.size() + 1; // the level of the wanted object's keys
    auto inWanted = [&] {
        if (stack.size() != depth || !stack.last().object)
            return false;
        for (qsizetype k = 0; k < path.size(); ++k) {
            if (!stack[k].object || stack[k].key != path[k])
                return false;
        }
        return true;
    };
    for (qsizetype at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (c == '"') {
            qsizetype end = at + 1;
            while (end < json.size() && json[end] != '"')
                end += json[end] == '\\' ? 2 : 1;
            if (end >= json.size())
                return {};
            Level* level = stack.isEmpty() ? nullptr : &stack.last();
            if (level && level->object && level->expectKey) {
                level->expectKey = false;
                if (stack.size() <= depth) { // deeper keys are never needed
                    const QJsonArray decoded = QJsonDocument::fromJson("[" + json.mid(at, end - at + 1) + "]").array();
                    level->key = decoded.isEmpty() ? QString() : decoded.first().toString();
                    if (inWanted())
                        out << level->key;
                }
            }
            at = end;
        } else if (c == '{' || c == '[') {
            stack.append({ c == '{', c == '{', {} });
        } else if (c == '}' || c == ']') {
            if (stack.isEmpty())
                return {};
            stack.removeLast();
        } else if (c == ',') {
            if (!stack.isEmpty() && stack.last().object)
                stack.last().expectKey = true;
        }
    }
    return out;
}

void replaceRow(LocalDb& db, const QString& table, const Row& values)
{
    QStringList names;
    QStringList marks;
    QVariantList args;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        args << it.value();
    }
    db.exec(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            args);
}

QString marks(qsizetype count)
{
    QStringList m;
    m.reserve(count);
    for (qsizetype k = 0; k < count; ++k)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

QVariantList variantsOf(const QStringList& ids)
{
    QVariantList out;
    out.reserve(ids.size());
    for (const QString& id : ids)
        out << id;
    return out;
}

} // namespace

void Desk::_apply(const QString& table, const QVariantList& rows, const QVariantMap& children)
{
    const TableDef* def = Schema::table(table);
    if (!def)
        return;
    QStringList ids;
    for (const QVariant& r : rows)
        ids << s(r.toMap().value(QStringLiteral("id")));

    quietTx(*m_db, [&] {
        QSet<QString> dirty;
        for (qsizetype from = 0; from < ids.size(); from += kIdChunk) {
            const QStringList chunk = ids.mid(from, kIdChunk);
            for (const Row& d : m_db->q(QStringLiteral("SELECT id FROM %1 WHERE _dirty > 0 AND id IN (%2)")
                                            .arg(table, marks(chunk.size())),
                                        variantsOf(chunk)))
                dirty.insert(s(d.value(QStringLiteral("id"))));
        }

        for (const QVariant& r : rows) {
            const QVariantMap row = r.toMap();
            const QString id = s(row.value(QStringLiteral("id")));
            if (id.isEmpty())
                continue; // a row without id cannot be matched to anything
            Row values = columnsOnly(row, def->columns);
            values.insert(QStringLiteral("id"), id);
            if (!dirty.contains(id)) {
                values.insert(QStringLiteral("_dirty"), 0);
                replaceRow(*m_db, table, values);
                continue;
            }
            QStringList sets;
            QVariantList args;
            for (const QString& column : def->serverOwned) {
                if (values.contains(column)) {
                    sets << column + QStringLiteral(" = ?");
                    args << values.value(column);
                }
            }
            if (sets.isEmpty())
                continue;
            args << id;
            m_db->exec(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, sets.join(QStringLiteral(", "))), args);
        }

        QStringList clean;
        for (const QString& id : ids) {
            if (!id.isEmpty() && !dirty.contains(id))
                clean << id;
        }
        // A parent and its lines travel together: only lines of the clean parents of
        // this page are taken. A line of a parent that is not here (or not anywhere)
        // would hang under nothing, or change a stored document behind its back.
        const QSet<QString> cleanParents(clean.cbegin(), clean.cend());
        for (const auto& [line, fk] : def->children) {
            const QStringList lineColumns = Schema::columnsOf(line);
            for (qsizetype from = 0; from < clean.size(); from += kIdChunk) {
                const QStringList chunk = clean.mid(from, kIdChunk);
                m_db->exec(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)").arg(line, fk, marks(chunk.size())),
                           variantsOf(chunk));
            }
            const QVariant lines = children.value(line);
            if (lines.typeId() != QMetaType::QVariantList)
                continue;
            for (const QVariant& l : lines.toList()) {
                const QVariantMap lineRow = l.toMap();
                const QString lineId = s(lineRow.value(QStringLiteral("id")));
                const QString parent = s(lineRow.value(fk));
                // The local parent's own lines win until it is pushed.
                if (lineId.isEmpty() || !cleanParents.contains(parent))
                    continue;
                Row values = columnsOnly(lineRow, lineColumns);
                // Both keys as the text they were matched by (SQLite would write a number its own way).
                values.insert(QStringLiteral("id"), lineId);
                values.insert(fk, parent);
                replaceRow(*m_db, line, values);
            }
        }
    });
}

void Desk::_context(const QJsonObject& response, const QByteArray& raw)
{
    if (response.value(QStringLiteral("workspace")).isObject()) {
        const QVariantMap ws = response.value(QStringLiteral("workspace")).toObject().toVariantMap();
        setWorkspace(ws);
        m_db->putJson(QStringLiteral("workspace"), ws);
    }
    if (response.value(QStringLiteral("account")).isObject()) {
        m_account = response.value(QStringLiteral("account")).toObject().toVariantMap();
        // The screens offer the methods in the server's order, which only the raw text keeps.
        const QStringList order = keyOrder(raw, { QStringLiteral("account"), QStringLiteral("payment_methods") });
        if (!order.isEmpty())
            m_account.insert(QStringLiteral("payment_methods_order"), order);
        m_db->putJson(QStringLiteral("account"), m_account);
    }
    Money::setCurrency(currency());

    const QJsonValue members = response.value(QStringLiteral("members"));
    m_members = members.isArray() ? members.toArray().toVariantList() : QVariantList {};
    m_db->putJson(QStringLiteral("members"), QVariantMap { { QStringLiteral("list"), m_members } });

    if (signedIn() && m_stage == Stage::ready && !m_members.isEmpty()) {
        const QVariantMap* member = currentMember();
        const QVariant active = member ? member->value(QStringLiteral("is_active")) : QVariant();
        if (!member || (active.typeId() == QMetaType::Bool && !active.toBool())) {
            m_db->put(_pwKey(s(m_user.value(QStringLiteral("email")))), QVariant());
            const QString name = wsName().isEmpty() ? QStringLiteral("الصيدلية") : wsName();
            m_lockMessage = QStringLiteral("أُوقف دخولك إلى %1. راجع الصيدلي المسؤول.").arg(name);
            lock();
        }
    }

    const QJsonValue rates = response.value(QStringLiteral("rates"));
    m_db->putJson(QStringLiteral("rates"),
                  QVariantMap { { QStringLiteral("list"), rates.isArray() ? rates.toArray().toVariantList() : QVariantList {} } });

    const QJsonValue drugs = response.value(QStringLiteral("drugs"));
    if (drugs.isArray() && !drugs.toArray().isEmpty()) {
        quietTx(*m_db, [&] {
            for (const QJsonValue& d : drugs.toArray()) {
                const QVariantMap e = d.toObject().toVariantMap();
                const QString id = s(e.value(QStringLiteral("id")));
                if (id.isEmpty())
                    continue;
                const QString name = e.contains(QStringLiteral("trade_name")) ? s(e.value(QStringLiteral("trade_name")))
                                                                               : s(e.value(QStringLiteral("name")));
                const QString generic = s(e.value(QStringLiteral("generic_name")));
                Row row { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } };
                for (const char* key : { "generic_name", "strength", "form", "form_label", "manufacturer", "barcode",
                                         "pack_units", "strip_units", "price", "rx_only" }) {
                    const QVariant v = e.value(QString::fromLatin1(key));
                    row.insert(QString::fromLatin1(key), v.typeId() == QMetaType::Bool ? QVariant(v.toBool() ? 1 : 0)
                                                                                          : columnValue(v));
                }
                row.insert(QStringLiteral("search"),
                           DrugSearch::normalize(QStringList { name, generic, s(e.value(QStringLiteral("manufacturer"))),
                                                               s(e.value(QStringLiteral("form_label"))),
                                                               s(e.value(QStringLiteral("barcode"))) }
                                                     .join(QLatin1Char(' '))));
                QString key = s(e.value(QStringLiteral("search_key")));
                if (key.isEmpty())
                    key = (DrugSearch::skeleton(name) + QLatin1Char(' ') + DrugSearch::skeleton(generic)).trimmed();
                row.insert(QStringLiteral("skey"), key);
                replaceRow(*m_db, QStringLiteral("drugs"), row);
            }
        });
    }

    const QJsonValue deletions = response.value(QStringLiteral("deletions"));
    if (deletions.isArray() && !deletions.toArray().isEmpty()) {
        QStringList ours;
        for (const TableDef& t : Schema::forKind(kind()))
            ours << t.name;
        quietTx(*m_db, [&] {
            for (const QJsonValue& d : deletions.toArray()) {
                const QJsonObject o = d.toObject();
                const QString table = o.value(QStringLiteral("table_name")).toString();
                if (!ours.contains(table))
                    continue;
                const QString id = s(o.value(QStringLiteral("row_id")).toVariant());
                m_db->exec(QStringLiteral("DELETE FROM %1 WHERE id = ? AND _dirty = 0").arg(table), { id });
                // A parent that is gone takes its lines along; a kept (dirty) one keeps them.
                const TableDef* def = Schema::table(table);
                if (!def || def->children.isEmpty() || m_db->one(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(table), { id }))
                    continue;
                for (const auto& [line, fk] : def->children)
                    m_db->exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(line, fk), { id });
            }
        });
    }
}

std::optional<QJsonObject> Desk::_applyPage(const QJsonObject& page, const QByteArray& raw, bool first)
{
    if (first)
        _context(page, raw);
    const QJsonValue rowsValue = page.value(QStringLiteral("rows"));
    const QJsonValue childrenValue = page.value(QStringLiteral("children"));
    const QJsonObject rows = rowsValue.isObject() ? rowsValue.toObject() : QJsonObject();
    const QVariantMap children = childrenValue.isObject() ? childrenValue.toObject().toVariantMap() : QVariantMap();
    for (const TableDef& t : Schema::forKind(kind())) {
        const QJsonValue list = rows.value(t.name);
        if (list.isArray() && !list.toArray().isEmpty())
            _apply(t.name, list.toArray().toVariantList(), children);
    }
    const QJsonValue next = page.value(QStringLiteral("next"));
    return next.isObject() ? std::optional<QJsonObject>(next.toObject()) : std::nullopt;
}

QCoro::Task<void> Desk::_pull(bool progress)
{
    if (!m_api)
        co_return;
    const quint64 generation = m_apiGeneration;
    const QString cursor = s(m_db->get(QStringLiteral("cursor")));
    const QList<TableDef>& tables = Schema::forKind(kind());
    std::optional<QJsonObject> resume;
    bool first = true;
    int pages = 0;
    QString newCursor;
    do {
        QVariantMap query;
        if (!cursor.isEmpty())
            query.insert(QStringLiteral("since"), cursor);
        if (resume)
            query.insert(QStringLiteral("resume"), QString::fromUtf8(QJsonDocument(*resume).toJson(QJsonDocument::Compact)));
        const Api::Answer answer = co_await m_api->getAnswer(QStringLiteral("changes"), query);
        _checkApi(generation); // pages of a link that is gone are never applied
        // A page that is no JSON object (a gateway page) is no answer: taken as
        // the last page it would move the cursor past pages never received.
        // The cursor itself is read from the first page only.
        if (!answer.isObject)
            throw ApiError(Api::connectFailedMessage(), 200, {}, true);
        if (first)
            newCursor = s(answer.object.value(QStringLiteral("cursor")).toVariant());
        resume = _applyPage(answer.object, answer.raw, first);
        first = false;

        if (progress) {
            ++pages;
            qsizetype position = tables.size();
            QString label = QStringLiteral("آخر البيانات");
            if (resume) {
                const QString at = resume->value(QStringLiteral("table")).toString();
                position = 0;
                for (qsizetype k = 0; k < tables.size(); ++k) {
                    if (tables[k].name == at)
                        position = k;
                }
                label = Schema::label(at);
            }
            const double share = tables.isEmpty() ? 1.0 : double(position) / double(tables.size());
            m_progress = std::min(1.0, std::max(share, std::min(pages, 10) * 0.05));
            m_progressLabel = label;
            emit changed();
        }
    } while (resume);

    if (!newCursor.isEmpty())
        m_db->put(QStringLiteral("cursor"), newCursor);
    announceStore();
}

QCoro::Task<void> Desk::firstSync()
{
    const BusyMark busy(m_busy);
    if (m_firstSyncRunning)
        co_return; // the running download serves this request too
    _stopFirstSyncRetry();
    m_firstSyncRunning = true;
    m_firstSyncError.clear();
    m_progress = 0.0;
    m_progressLabel = QStringLiteral("تجهيز البيانات…");
    emit changed();
    const quint64 generation = m_apiGeneration;
    std::exception_ptr failure;
    QString reason;
    bool revoked = false;
    try {
        co_await _pull(true);
    } catch (const ApiSuperseded&) {
        failure = std::current_exception();
    } catch (const ApiError& e) {
        failure = std::current_exception();
        reason = e.message();
        revoked = e.status() == 401;
    } catch (const UserError& e) {
        failure = std::current_exception();
        reason = e.message();
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = QStringLiteral("حدث خطأ غير متوقع: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failure = std::current_exception();
        reason = QStringLiteral("حدث خطأ غير متوقع.");
    }
    m_firstSyncRunning = false;
    if (failure && generation != m_apiGeneration) {
        // Unlinked or linked anew meanwhile (its requests were cut): this
        // download belongs to nobody.
        m_progress.reset();
        emit changed();
        co_return;
    }
    if (failure) {
        // The setup screen shows the error; no progress bar is left standing.
        m_progress.reset();
        m_firstSyncError = reason;
        if (revoked) {
            _unlinked();
        } else if (m_firstSyncPending && m_stage == Stage::setup) {
            // What is already here stays; the next attempt asks again from the
            // stored cursor (none before a first complete pull: from the start).
            if (!m_firstSyncTimer) {
                m_firstSyncTimer = std::make_unique<QTimer>();
                m_firstSyncTimer->setSingleShot(true);
                QObject::connect(m_firstSyncTimer.get(), &QTimer::timeout, this, [this] { _firstSyncRetryFired(); });
            }
            m_firstSyncTimer->start(kFirstSyncRetryMs);
        }
        emit changed();
        std::rethrow_exception(failure);
    }
    co_await loadNotices();
    try {
        m_db->put(QStringLiteral("first_sync"), QVariant());
    } catch (...) {
        // The next start downloads once more; nothing is lost.
    }
    m_firstSyncPending = false;
    m_progress.reset();
    // After a restart in the middle of it nobody is signed in yet.
    m_stage = signedIn() ? Stage::ready : Stage::locked;
    _startLoop();
    emit changed();
}

bool Desk::firstSyncRetryArmed() const { return m_firstSyncTimer && m_firstSyncTimer->isActive(); }

void Desk::_firstSyncRetryFired()
{
    _stopFirstSyncRetry();
    if (!m_firstSyncPending || m_stage != Stage::setup || m_firstSyncRunning)
        return;
    [](Desk* desk) -> QCoro::Task<void> {
        try {
            co_await desk->firstSync();
        } catch (...) {
            // Recorded in firstSyncError; the next attempt is armed again.
        }
    }(this);
}

void Desk::_stopFirstSyncRetry()
{
    if (m_firstSyncTimer)
        m_firstSyncTimer->stop();
}

} // namespace desk
