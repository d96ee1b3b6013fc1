#pragma once

#include "pharmacy/core/order_basket.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace desk {
class Desk;
}

namespace pharmacy {

// The warehouse network as the pharmacy orders from it: the server's requests of the
// ordering screens, and what a sent or received order changes on the device. Every request
// fails with a desk::ApiError; without a server client in the session it says that the
// server cannot be reached. The calls keep the session (which outlives every screen), not
// this object: a screen may make one for a call and let it go.
class OrderNetwork
{
public:
    explicit OrderNetwork(desk::Desk& desk)
        : m_desk(&desk)
    {
    }

    // The warehouses near the pharmacy, as the server lists them.
    QCoro::Task<QVariantList> warehouses() const;
    // A warehouse's catalogue for `search` (all products when empty), only those on offer when `offersOnly`.
    QCoro::Task<QVariantList> catalogue(const QString& warehouseId, const QString& search, bool offersOnly) const;
    // The warehouse's products for the pharmacy's shortages: item id -> product.
    QCoro::Task<QVariantMap> matchShortages(const QString& warehouseId, const Rows& shortages) const;

    // What a send gave: the order as the server made it, and the warehouse's saved basket after it.
    struct Sent
    {
        QJsonObject order;
        OrderBasket left;
    };
    // Sends `basket` (its packs and trimmed note) to `warehouse`. Once the server took it, what
    // went leaves the warehouse's saved basket (the entry goes when nothing is left), whoever
    // is still there to see it; a line added or changed on the way stays for the next order.
    QCoro::Task<Sent> send(const QVariantMap& warehouse, const OrderBasket& basket) const;

    // The orders sent from this pharmacy, as the server lists them.
    QCoro::Task<QVariantList> orders() const;
    // Cancels a sent order the warehouse has not confirmed yet.
    QCoro::Task<> cancel(const QString& orderId) const;
    // Receives a delivered order: the server makes it a purchase invoice, which a sync then
    // brings into the books; true when that sync reached the server.
    QCoro::Task<bool> receive(const QString& orderId) const;

private:
    desk::Desk* m_desk;
};

} // namespace pharmacy
