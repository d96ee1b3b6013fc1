#include "pharmacy/core/order_network.h"

#include "desk/core/api/api.h"
#include "desk/core/api/api_error.h"
#include "desk/core/session/desk.h"

#include <QJsonArray>
#include <QJsonValue>

namespace pharmacy {

using desk::Api;
using desk::ApiError;
using desk::Desk;

namespace {

// The session's client, or the failure of a device without one.
Api& apiOf(Desk& desk)
{
    Api* api = desk.api();
    if (!api)
        throw ApiError(Api::unreachableMessage(), 0, {}, true);
    return *api;
}

// The list under `key` of a GET's answer.
QCoro::Task<QVariantList> listOf(Desk& desk, QString path, QVariantMap query, QString key)
{
    Api& api = apiOf(desk);
    const QJsonObject answer = co_await api.get(path, query);
    co_return answer.value(key).toArray().toVariantList();
}

QCoro::Task<QJsonObject> post(Desk& desk, QString path, QJsonObject body)
{
    Api& api = apiOf(desk);
    co_return co_await api.post(path, body);
}

QCoro::Task<QVariantMap> matchTask(Desk& desk, QString warehouseId, Rows shortages)
{
    const QJsonObject body { { QStringLiteral("items"), OrderBasket::matchRequest(shortages) } };
    const QJsonObject answer = co_await post(desk, QStringLiteral("network/warehouses/") + warehouseId + QStringLiteral("/match"), body);
    co_return answer.value(QStringLiteral("matches")).toObject().toVariantMap();
}

QCoro::Task<OrderNetwork::Sent> sendTask(Desk& desk, QVariantMap warehouse, OrderBasket sent)
{
    const QString warehouseId = OrderBasket::idOf(warehouse.value(QStringLiteral("id")));
    const QJsonObject body { { QStringLiteral("warehouse_id"), QJsonValue::fromVariant(warehouse.value(QStringLiteral("id"))) },
                             { QStringLiteral("packs"), sent.packsJson() },
                             { QStringLiteral("note"), sent.note().trimmed() } };
    const QJsonObject answer = co_await post(desk, QStringLiteral("network/orders"), body);
    OrderNetwork::Sent out { answer.value(QStringLiteral("order")).toObject(), OrderBasket::load(desk.db(), warehouseId) };
    out.left.removeSent(sent);
    if (out.left.isEmpty() && out.left.note().isEmpty())
        OrderBasket::forget(desk.db(), warehouseId);
    else
        out.left.save(desk.db(), warehouseId);
    co_return out;
}

QCoro::Task<> orderStep(Desk& desk, QString orderId, QString step)
{
    co_await post(desk, QStringLiteral("network/orders/") + orderId + QStringLiteral("/") + step, {});
}

QCoro::Task<bool> receiveTask(Desk& desk, QString orderId)
{
    co_await orderStep(desk, orderId, QStringLiteral("receive"));
    // The purchase invoice the server made of the order comes with this sync.
    co_await desk.syncNow();
    co_return desk.syncState() != desk::SyncState::offline && desk.syncState() != desk::SyncState::error;
}

} // namespace

QCoro::Task<QVariantList> OrderNetwork::warehouses() const
{
    return listOf(*m_desk, QStringLiteral("network/warehouses"), {}, QStringLiteral("warehouses"));
}

QCoro::Task<QVariantList> OrderNetwork::catalogue(const QString& warehouseId, const QString& search, bool offersOnly) const
{
    QVariantMap query { { QStringLiteral("q"), search } };
    if (offersOnly)
        query.insert(QStringLiteral("offers"), 1);
    return listOf(*m_desk, QStringLiteral("network/warehouses/") + warehouseId + QStringLiteral("/catalog"), query,
        QStringLiteral("items"));
}

QCoro::Task<QVariantMap> OrderNetwork::matchShortages(const QString& warehouseId, const Rows& shortages) const
{
    return matchTask(*m_desk, warehouseId, shortages);
}

QCoro::Task<OrderNetwork::Sent> OrderNetwork::send(const QVariantMap& warehouse, const OrderBasket& basket) const
{
    return sendTask(*m_desk, warehouse, basket);
}

QCoro::Task<QVariantList> OrderNetwork::orders() const
{
    return listOf(*m_desk, QStringLiteral("network/orders"), {}, QStringLiteral("orders"));
}

QCoro::Task<> OrderNetwork::cancel(const QString& orderId) const
{
    return orderStep(*m_desk, orderId, QStringLiteral("cancel"));
}

QCoro::Task<bool> OrderNetwork::receive(const QString& orderId) const
{
    return receiveTask(*m_desk, orderId);
}

} // namespace pharmacy
