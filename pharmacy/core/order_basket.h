#pragma once

#include "desk/core/util/util.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace desk {
class LocalDb;
}

namespace pharmacy {

using desk::Row;
using desk::Rows;

// The order basket of one warehouse: packs per catalogue product, the products as the
// warehouse last sent them, and the note to the warehouse. It lives on the device, in
// the key-value entry "order_cart:" + the warehouse's id, saved on every change, until
// the order is sent. Products are the warehouse's JSON objects as maps ("id", "name",
// "price", "offer_buy", "offer_get", "min_order", ...).
class OrderBasket
{
public:
    // An id from the server as a text key (ids arrive as JSON numbers: "7", not "7.0").
    static QString idOf(const QVariant& id);
    // The key-value entry of a warehouse's basket.
    static QString key(const QString& warehouseId);
    // The basket saved for the warehouse: empty when none is saved or the entry is
    // damaged; packs are read as numbers rounded to integers, lines under 1 pack or
    // without their product left out.
    static OrderBasket load(desk::LocalDb& db, const QString& warehouseId);
    void save(desk::LocalDb& db, const QString& warehouseId) const;
    // Deletes the entry (an order was sent).
    static void forget(desk::LocalDb& db, const QString& warehouseId);

    bool isEmpty() const { return m_order.isEmpty(); }
    int lineCount() const { return int(m_order.size()); }
    // Product ids in the order their lines were first added.
    const QStringList& ids() const { return m_order; }
    qint64 packs(const QString& productId) const { return m_packs.value(productId, 0); }
    QVariantMap product(const QString& productId) const { return m_items.value(productId); }
    const QString& note() const { return m_note; }
    void setNote(const QString& note) { m_note = note; }

    // Sets a line: remembers the product and stores `packs`; 0 or less removes the line.
    void set(const QVariantMap& product, qint64 packs);
    // Empties the lines and the note.
    void clear();
    // Takes out what an order sent: the lines still at the packs sent, and the note when
    // unchanged. What was added or changed while the order was on its way stays.
    void removeSent(const OrderBasket& sent);

    // Free packs of a line: (packs / offer_buy, cut) x offer_get when both are at least 1.
    static qint64 bonus(const QVariantMap& product, qint64 packs);
    // A line's value: the product's pack price x packs (bonus packs cost nothing).
    double value(const QString& productId) const;
    double total() const;
    // "أقل طلب من <name> هو <n> علبة." for the first line below its product's minimum order.
    std::optional<QString> belowMinimum() const;
    // The "packs" object of an order: product id -> packs.
    QJsonObject packsJson() const;

    // ---- Filling the basket from the pharmacy's shortages ----
    // The body items of a match request: key (the item's id), drug_id, barcode, name, strength.
    static QJsonArray matchRequest(const Rows& shortages);
    // Packs to order of a shortage item (with its `sold`, units sold in 30 days): enough for
    // twice the reorder level and for the month's sales, at least 1 pack, at least the
    // product's minimum order.
    static qint64 shortagePacks(const Row& item, const QVariantMap& product);
    // Sets a line for every shortage, in their order, whose id has a product in `matches`
    // (item id -> product), keeping a larger number already in the basket; the lines set.
    int addShortages(const Rows& shortages, const QVariantMap& matches);

private:
    QStringList m_order;
    QMap<QString, qint64> m_packs;
    QMap<QString, QVariantMap> m_items;
    QString m_note;
};

} // namespace pharmacy
