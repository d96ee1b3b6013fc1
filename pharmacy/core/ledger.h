#pragma once

// Rules of the stock ledger that the files of Pharmacy share (not part of its
// interface): the sources movements point to, the rounding of costs, and the
// conditions and order of batches.

#include "desk/core/util/util.h"

#include <QString>

namespace pharmacy::ledger {

// source_type of the movements of a sale line (sales and returns) and of a purchase.
inline const QString kSaleLine = QStringLiteral("App\\Models\\Pharmacy\\SaleLine");
inline const QString kPurchase = QStringLiteral("App\\Models\\Pharmacy\\Purchase");
// source_type of the movements of goods given back to a supplier: the payment that credits them.
inline const QString kPayment = QStringLiteral("App\\Models\\Pharmacy\\Payment");

// Costs stored on sales and their lines are kept to the cent; unit costs and
// second-currency costs to 4 decimals, so a cost spread over many units stays exact.
inline double cents(double x) { return desk::roundTo(x, 2); }
inline double fine(double x) { return desk::roundTo(x, 4); }

// `column` of the batch table, under its alias when one is given.
inline QString column(const QString& alias, const char* name)
{
    return alias.isEmpty() ? QString::fromLatin1(name) : alias + QLatin1Char('.') + QLatin1String(name);
}

// A batch that may still be sold: no expiry, or expiring on the bound day (today) or
// later. Binds one day.
inline QString notExpired(const QString& alias = {})
{
    const QString e = column(alias, "expires_on");
    return QStringLiteral("(%1 IS NULL OR %1 = '' OR %1 >= ?)").arg(e);
}

// A batch holding stock with an expiry on or before the bound day (expired ones
// included). Binds one day.
inline QString expiresBy(const QString& alias = {})
{
    const QString e = column(alias, "expires_on");
    return QStringLiteral("%1 > 0 AND %2 IS NOT NULL AND %2 <> '' AND %2 <= ?").arg(column(alias, "qty_units"), e);
}

// Earliest expiry first; batches without expiry last (null before empty); then the
// oldest, the id deciding between batches of the same second. The order batches are
// sold, counted and listed in.
inline QString earliestExpiryFirst(const QString& alias = {})
{
    const QString e = column(alias, "expires_on");
    return QStringLiteral("CASE WHEN %1 IS NULL OR %1 = '' THEN 1 ELSE 0 END, %1, %2, %3")
        .arg(e, column(alias, "created_at"), column(alias, "id"));
}

} // namespace pharmacy::ledger
