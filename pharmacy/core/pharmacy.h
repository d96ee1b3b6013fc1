#pragma once

#include "desk/core/util/util.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>

namespace desk {
class Desk;
class Tx;
}

namespace pharmacy {

using desk::Row;
using desk::Rows;

// Codes with their display labels, in the order they are offered.
using Labels = QList<std::pair<QString, QString>>;

// The pharmacy's business rules over the session's store: items and units,
// the stock ledger, sales, returns, purchases, payments, balances and the till.
// Every database call is synchronous and short (one transaction per operation);
// user-facing refusals are desk::UserError with a complete Arabic sentence.
class Pharmacy
{
public:
    // A point-of-sale cart line: quantity `qty` of sale unit `unit` at `price` each.
    struct CartLine
    {
        Row item;
        QString unit = QStringLiteral("pack");
        qint64 qty = 0;
        double price = 0;
    };

    // A line of a supplier invoice being entered: paid packs at `cost`, free
    // bonus packs, a new selling price (0 or less keeps it) and the batch.
    struct PurchaseLine
    {
        Row item;
        qint64 packs = 0;
        qint64 bonus = 0;
        double cost = 0;
        double sell = 0;
        QString batch;  // empty: no batch number
        QString expiry; // "yyyy-MM-dd", empty: no expiry
    };

    explicit Pharmacy(desk::Desk& desk);
    Pharmacy(const Pharmacy&) = delete;
    Pharmacy& operator=(const Pharmacy&) = delete;

    desk::Desk& desk() const { return m_desk; }

    // Raises "<what> من صلاحيات الصيدلي المسؤول." unless the user may `permission`.
    void _need(const QString& permission, const QString& what) const;

    // ---- Items and catalog (pharmacy_items.cpp) ----
    QString saveItem(const Row& values, const QString& id = {});
    QString _saveItem(const Row& values, const QString& id = {}, desk::Tx* tx = nullptr);
    Row itemFromDrug(const Row& drug);
    Rows searchItems(const QString& query, int limit, bool all = false);
    Rows searchDrugs(const QString& query, bool all = false, int limit = 8);
    std::optional<Row> byBarcode(const QString& code);

    // ---- Sale units (pure) ----
    static int packUnits(const Row& item);
    static int unitsPer(const Row& item, const QString& unit);
    static Labels saleUnits(const Row& item);
    static QString unitLabel(const QString& unit);
    // Rounded with the current currency of desk::Money.
    static double priceFor(const Row& item, const QString& unit);
    static QString stockLabel(const Row& item, qint64 units);

    // ---- Stock ledger (pharmacy_stock.cpp) ----
    QString _batchFor(desk::Tx& tx, const QString& itemId, const QString& batchNo, const QString& expiresOn,
                      qint64 units, double unitCost);
    // Writes the "sale" movements of a sale line, earliest expiry first; returns their cost.
    double _takeFefo(desk::Tx& tx, const QString& itemId, qint64 units, const QString& lineId);
    // Batch qty_units and item stock_units from the ledger, without stamps or dirty marks.
    void _recalc(desk::Tx& tx, const QString& itemId);
    qint64 sellable(const QString& itemId, desk::Tx* tx = nullptr);
    Rows batches(const QString& itemId);
    void addStock(const Row& item, const QString& batchNo, const QString& expiresOn, qint64 quantity,
                  double packCost);
    qint64 count(const Row& item, qint64 counted);
    void writeOff(const Row& batch);

    // ---- Sales and returns (pharmacy_sales.cpp) ----
    // paid: none means paid in full. customerId: empty for an anonymous cash sale.
    QString sell(const QList<CartLine>& lines, const QString& customerId, const QString& method,
                 std::optional<double> paid, double discount);
    // quantities: sale line id -> whole units to return. Returns the refund.
    double returnItems(const QString& saleId, const QMap<QString, qint64>& quantities);

    // ---- Purchases (pharmacy_purchases.cpp) ----
    QString receive(const QList<PurchaseLine>& lines, const QString& reference, const QString& supplierId,
                    double discount, double paid);

    // ---- Payments, balances, expenses (pharmacy_money.cpp) ----
    Labels methods() const;
    QString methodLabel(const QVariant& code) const;
    // Exactly one of customerId / supplierId is given (the other empty).
    void payment(const QString& customerId, const QString& method, const QString& note, const QString& supplierId,
                 double amount);
    QString expense(const QString& category, const QString& note, const QString& payee, double amount);
    void _customerBalance(desk::Tx& tx, const QString& customerId);
    void _supplierBalance(desk::Tx& tx, const QString& supplierId);

    // ---- Till (pharmacy_till.cpp) ----
    QVariantMap till();
    void closeTill(const QVariantMap& figures, const QString& note, double counted, double left);
    QList<QVariantMap> tillLog();

    // The second-currency cost gathered by _takeFefo during the running sale.
    double secondCost() const { return m_secondCost; }

private:
    // The signed-in user's id for user_id columns, null when nobody is signed in.
    QVariant currentUserId() const;
    // The session's exchange rate when above 0, else null (columns left out).
    QVariant currentRate() const;

    desk::Desk& m_desk;
    // Reset by sell before it allocates, read after: one sale at a time.
    double m_secondCost = 0;
};

} // namespace pharmacy
