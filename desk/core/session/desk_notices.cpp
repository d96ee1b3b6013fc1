// The server's notices and the product's local alerts.
#include "desk/core/session/desk_notices.h"

#include "desk/core/session/desk.h"
#include "desk/core/session/sync_run.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/util/clock.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

namespace desk {

namespace {

constexpr int kToastedKept = 400;
constexpr int kAlertedKept = 500;

QStringList textsOf(const QVariant& list)
{
    QStringList out;
    for (const QVariant& v : list.toList())
        out << s(v);
    return out;
}

std::optional<QVariantMap> readEntry(LocalDb& db, const QString& key)
{
    try {
        return db.getJson(key);
    } catch (...) {
        return std::nullopt; // an unreadable entry starts afresh
    }
}

} // namespace

DeskNotices::DeskNotices(Desk& desk)
    : m_desk(desk)
{
}

QCoro::Task<void> DeskNotices::loadNotices()
{
    const BusyMark busy(m_desk);
    if (!m_desk.m_api)
        co_return;
    const QPointer<DeskNotices> self(this);
    QJsonObject answer;
    const quint64 generation = m_desk.apiGeneration();
    try {
        answer = co_await m_desk.m_api->get(QStringLiteral("notices"));
    } catch (...) {
        co_return; // the previous list stays
    }
    if (!self || generation != m_desk.apiGeneration())
        co_return; // notices of a session or a link that is gone
    const QJsonValue list = answer.value(QStringLiteral("notices"));
    m_desk.m_notices = list.isArray() ? list.toArray().toVariantList() : QVariantList {};
    m_desk.m_unread = i(answer.value(QStringLiteral("unread")).toVariant());
    m_desk.m_noticesLoadedAt = Clock::now();
    emit m_desk.changed();
    try {
        _toastNew();
    } catch (...) {
    }
}

QCoro::Task<void> DeskNotices::readNotices(QString id)
{
    const BusyMark busy(m_desk);
    if (!m_desk.m_api)
        co_return;
    const QPointer<DeskNotices> self(this);
    QJsonObject body;
    if (!id.isEmpty())
        body.insert(QStringLiteral("id"), id);
    const quint64 generation = m_desk.apiGeneration();
    try {
        co_await m_desk.m_api->post(QStringLiteral("notices/read"), body);
    } catch (...) {
        co_return;
    }
    if (!self || generation != m_desk.apiGeneration())
        co_return;
    co_await loadNotices();
}

void DeskNotices::_toastNew()
{
    const std::optional<QVariantMap> toasted = readEntry(*m_desk.m_db, QStringLiteral("toasted"));
    QStringList ids = toasted ? textsOf(toasted->value(QStringLiteral("ids"))) : QStringList {};
    QSet<QString> seen(ids.cbegin(), ids.cend());

    QList<QVariantMap> fresh;
    for (const QVariant& n : m_desk.m_notices) {
        const QVariantMap notice = n.toMap();
        if (!b(notice.value(QStringLiteral("read"))) && !seen.contains(s(notice.value(QStringLiteral("id")))))
            fresh << notice;
    }
    // The first load on a device only marks what is there as seen.
    if (toasted) {
        if (fresh.size() > 3) {
            m_desk.m_alerts.show(QStringLiteral("%1 تنبيهات جديدة").arg(fresh.size()), s(fresh.first().value(QStringLiteral("title"))),
                          QStringLiteral("notices"));
        } else {
            for (const QVariantMap& notice : fresh)
                m_desk.m_alerts.show(s(notice.value(QStringLiteral("title"))), s(notice.value(QStringLiteral("body"))),
                              QStringLiteral("notice:") + s(notice.value(QStringLiteral("id"))));
        }
    }
    for (const QVariant& n : m_desk.m_notices) {
        const QString id = s(n.toMap().value(QStringLiteral("id")));
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    if (ids.size() > kToastedKept)
        ids = ids.mid(ids.size() - kToastedKept);
    m_desk.m_db->putJson(QStringLiteral("toasted"), QVariantMap { { QStringLiteral("ids"), ids } });
}

void DeskNotices::alert(const QString& key, const QString& title, const QString& body)
{
    const std::optional<QVariantMap> alerted = readEntry(*m_desk.m_db, QStringLiteral("alerted"));
    QStringList keys = alerted ? textsOf(alerted->value(QStringLiteral("keys"))) : QStringList {};
    if (keys.contains(key))
        return;
    keys << key;
    if (keys.size() > kAlertedKept)
        keys = keys.mid(keys.size() - kAlertedKept);
    m_desk.m_db->putJson(QStringLiteral("alerted"), QVariantMap { { QStringLiteral("keys"), keys } });
    m_desk.m_alerts.show(title, body, key);
}

} // namespace desk
