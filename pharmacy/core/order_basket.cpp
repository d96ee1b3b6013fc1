#include "pharmacy/core/order_basket.h"

#include "desk/core/db/local_db.h"
#include "pharmacy/core/counts.h"

#include <QJsonValue>
#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace pharmacy {

namespace {

qint64 whole(const QVariant& v)
{
    return desk::i(v); // clamped: a damaged count never wraps
}

} // namespace

QString OrderBasket::idOf(const QVariant& id)
{
    if (id.typeId() == QMetaType::Double || id.typeId() == QMetaType::Float) {
        const double d = id.toDouble();
        if (d == std::floor(d) && std::abs(d) < 9e15)
            return QString::number(qint64(d));
    }
    return desk::s(id);
}

QString OrderBasket::key(const QString& warehouseId)
{
    return QStringLiteral("order_cart:") + warehouseId;
}

OrderBasket OrderBasket::load(desk::LocalDb& db, const QString& warehouseId)
{
    OrderBasket basket;
    std::optional<QVariantMap> saved;
    try {
        saved = db.getJson(key(warehouseId));
    } catch (const std::exception&) {
        // A damaged entry: the basket starts empty and the next change overwrites it.
        return basket;
    }
    if (!saved)
        return basket;
    const QVariantMap packs = saved->value(QStringLiteral("packs")).toMap();
    const QVariantMap items = saved->value(QStringLiteral("items")).toMap();
    // The order the lines were added in (JSON objects keep no order); keys missing from it follow.
    QStringList order;
    for (const QVariant& id : saved->value(QStringLiteral("order")).toList())
        if (packs.contains(desk::s(id)) && !order.contains(desk::s(id)))
            order << desk::s(id);
    for (auto it = packs.begin(); it != packs.end(); ++it)
        if (!order.contains(it.key()))
            order << it.key();
    for (const QString& id : order) {
        const qint64 n = whole(packs.value(id));
        const QVariantMap product = items.value(id).toMap();
        if (n >= 1 && !product.isEmpty()) {
            basket.m_order << id;
            basket.m_packs.insert(id, n);
            basket.m_items.insert(id, product);
        }
    }
    basket.m_note = desk::s(saved->value(QStringLiteral("note")));
    return basket;
}

void OrderBasket::save(desk::LocalDb& db, const QString& warehouseId) const
{
    QVariantMap packs, items;
    for (const QString& id : m_order) {
        packs.insert(id, m_packs.value(id));
        items.insert(id, m_items.value(id));
    }
    db.putJson(key(warehouseId), QVariantMap { { QStringLiteral("packs"), packs },
                                     { QStringLiteral("items"), items },
                                     { QStringLiteral("note"), m_note },
                                     { QStringLiteral("order"), QVariant(m_order) } });
}

void OrderBasket::forget(desk::LocalDb& db, const QString& warehouseId)
{
    db.put(key(warehouseId), QVariant());
}

void OrderBasket::set(const QVariantMap& product, qint64 packs)
{
    const QString id = idOf(product.value(QStringLiteral("id")));
    if (id.isEmpty())
        return;
    m_items.insert(id, product);
    if (packs >= 1) {
        if (!m_order.contains(id))
            m_order << id;
        m_packs.insert(id, packs);
    } else {
        m_order.removeAll(id);
        m_packs.remove(id);
        m_items.remove(id);
    }
}

void OrderBasket::clear()
{
    m_order.clear();
    m_packs.clear();
    m_items.clear();
    m_note.clear();
}

void OrderBasket::removeSent(const OrderBasket& sent)
{
    for (const QString& id : sent.ids())
        if (packs(id) == sent.packs(id))
            set(product(id), 0);
    if (m_note == sent.note())
        m_note.clear();
}

qint64 OrderBasket::bonus(const QVariantMap& product, qint64 packs)
{
    const qint64 buy = whole(product.value(QStringLiteral("offer_buy")));
    const qint64 get = whole(product.value(QStringLiteral("offer_get")));
    if (buy < 1 || get < 1 || packs < 1)
        return 0;
    return packs / buy * get;
}

double OrderBasket::value(const QString& productId) const
{
    return desk::n(m_items.value(productId).value(QStringLiteral("price"))) * double(packs(productId));
}

double OrderBasket::total() const
{
    double sum = 0;
    for (const QString& id : m_order)
        sum += value(id);
    return sum;
}

std::optional<QString> OrderBasket::belowMinimum() const
{
    for (const QString& id : m_order) {
        const QVariantMap& p = m_items[id];
        const qint64 minimum = whole(p.value(QStringLiteral("min_order")));
        if (minimum > packs(id))
            return QStringLiteral("أقل طلب من ") + desk::s(p.value(QStringLiteral("name"))) + QStringLiteral(" هو ")
                + counted(minimum, Noun::Pack) + QStringLiteral(".");
    }
    return std::nullopt;
}

QJsonObject OrderBasket::packsJson() const
{
    QJsonObject out;
    for (const QString& id : m_order)
        out.insert(id, packs(id));
    return out;
}

QJsonArray OrderBasket::matchRequest(const Rows& shortages)
{
    QJsonArray items;
    for (const Row& r : shortages)
        items.append(QJsonObject { { QStringLiteral("key"), desk::s(r.value(QStringLiteral("id"))) },
                                   { QStringLiteral("drug_id"), QJsonValue::fromVariant(r.value(QStringLiteral("drug_id"))) },
                                   { QStringLiteral("barcode"), QJsonValue::fromVariant(r.value(QStringLiteral("barcode"))) },
                                   { QStringLiteral("name"), QJsonValue::fromVariant(r.value(QStringLiteral("name"))) },
                                   { QStringLiteral("strength"), QJsonValue::fromVariant(r.value(QStringLiteral("strength"))) } });
    return items;
}

qint64 OrderBasket::shortagePacks(const Row& item, const QVariantMap& product)
{
    const double perPack = std::max(1.0, desk::n(item.value(QStringLiteral("pack_units"))));
    const double stock = double(whole(item.value(QStringLiteral("stock_units"))));
    const double sold = desk::n(item.value(QStringLiteral("sold")));
    const double minimum = double(whole(item.value(QStringLiteral("min_stock"))));
    // In packs: twice the reorder level, a month of sales, and never nothing.
    const double target = std::max({ 2 * minimum, std::ceil(sold / perPack), 1.0 });
    qint64 packs = std::max<qint64>(1, qint64(std::ceil(target - stock / perPack)));
    packs = std::max(packs, whole(product.value(QStringLiteral("min_order"))));
    return packs;
}

int OrderBasket::addShortages(const Rows& shortages, const QVariantMap& matches)
{
    int count = 0;
    for (const Row& item : shortages) {
        const QString itemId = desk::s(item.value(QStringLiteral("id")));
        const QVariantMap product = matches.value(itemId).toMap();
        if (product.isEmpty())
            continue;
        const QString id = idOf(product.value(QStringLiteral("id")));
        if (id.isEmpty())
            continue;
        set(product, std::max(shortagePacks(item, product), packs(id)));
        ++count;
    }
    return count;
}

} // namespace pharmacy
