// The figures derived from the ledger, brought in line after a pull wrote rows.
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QSet>

namespace pharmacy {

namespace {

const QString kOwner = QStringLiteral("pharmacy");

// Ids as a JSON array, bound to "IN (SELECT value FROM json_each(?))".
QString jsonIds(const QSet<QString>& ids)
{
    QJsonArray list;
    for (const QString& id : ids)
        list.append(id);
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// What the pull wrote of `table`: each column's values (into its set) of those rows as
// they are now, and of the rows the server deleted as they were.
void collect(desk::Tx& tx, const desk::PulledRows& pulled, const QString& table,
             const QList<std::pair<QString, QSet<QString>*>>& columns)
{
    const QStringList ids = pulled.ids.value(table);
    if (!ids.isEmpty()) {
        QStringList names;
        for (const auto& [column, into] : columns)
            names << column;
        const QSet<QString> set(ids.cbegin(), ids.cend());
        for (const Row& r : tx.q(QStringLiteral("SELECT %1 FROM %2 WHERE id IN (SELECT value FROM json_each(?))")
                                     .arg(names.join(QStringLiteral(", ")), table),
                                 { jsonIds(set) }))
            for (const auto& [column, into] : columns)
                if (const QString v = desk::s(r.value(column)); !v.isEmpty())
                    into->insert(v);
    }
    for (const Row& r : pulled.deleted.value(table))
        for (const auto& [column, into] : columns)
            if (const QString v = desk::s(r.value(column)); !v.isEmpty())
                into->insert(v);
}

void collectIds(const desk::PulledRows& pulled, const QString& table, QSet<QString>& into)
{
    for (const QString& id : pulled.ids.value(table))
        into.insert(id);
}

// Each balance from its documents, as _customerBalance and _supplierBalance write it:
// the rows of `owners` (all of them when `all`).
void balances(desk::Tx& tx, const QString& table, const QString& debtSql, const QString& paidColumn,
              const QSet<QString>& owners, bool all)
{
    if (!all && owners.isEmpty())
        return;
    const QString sql = QStringLiteral("SELECT o.id, (%1) debt, (SELECT COALESCE(SUM(p.amount),0) FROM ph_payments p "
                                       "WHERE p.%2 = o.id) paid FROM %3 o")
                            .arg(debtSql, paidColumn, table)
        + (all ? QString() : QStringLiteral(" WHERE o.id IN (SELECT value FROM json_each(?))"));
    const Rows rows = tx.q(sql, all ? QVariantList {} : QVariantList { jsonIds(owners) });
    const QString update = QStringLiteral("UPDATE %1 SET balance = ? WHERE id = ?").arg(table);
    for (const Row& r : rows)
        tx.exec(update, { desk::Money::round(desk::n(r.value(QStringLiteral("debt"))) - desk::n(r.value(QStringLiteral("paid")))),
                          r.value(QStringLiteral("id")) });
}

} // namespace

void Pharmacy::attach(desk::Desk& desk)
{
    desk.setPulledRowsJob(kOwner, &Pharmacy::_reconcilePulled);
}

void Pharmacy::_recalcStock(desk::Tx& tx, const QStringList& itemIds, const QStringList& batchIds, bool all)
{
    // _recalc in bulk: a batch holds the sum of its movements, an item the sum of its
    // batches' sums (and of its movements without a batch), each sum rounded to a unit.
    // Both read the ledger's index (item, batch, units) only, and write only the figures
    // that differ.
    const QString batchSum = QStringLiteral("COALESCE((SELECT CAST(ROUND(SUM(m.qty_units)) AS INTEGER) FROM ph_movements m "
                                            "WHERE m.item_id = b.item_id AND m.batch_id = b.id), 0)");
    const QString itemSum = QStringLiteral("(SELECT COALESCE(SUM(g.q), 0) FROM (SELECT CAST(ROUND(SUM(m.qty_units)) AS INTEGER) q "
                                           "FROM ph_movements m WHERE m.item_id = i.id GROUP BY m.batch_id) g)");
    const QString only = QStringLiteral(" WHERE %1 IN (SELECT value FROM json_each(?))");
    // Each sum is taken once (a materialised set), and the rows whose figure differs are
    // found again by rowid.
    if (all || !batchIds.isEmpty())
        tx.exec(QStringLiteral("WITH f AS MATERIALIZED (SELECT b.rowid r, b.qty_units old, %1 q FROM ph_batches b%2) "
                               "UPDATE ph_batches SET qty_units = f.q FROM f WHERE ph_batches.rowid = f.r AND f.old IS NOT f.q")
                    .arg(batchSum, all ? QString() : only.arg(QStringLiteral("b.id"))),
                all ? QVariantList {} : QVariantList { jsonIds(QSet<QString>(batchIds.cbegin(), batchIds.cend())) });
    if (all || !itemIds.isEmpty())
        tx.exec(QStringLiteral("WITH f AS MATERIALIZED (SELECT i.rowid r, i.stock_units old, %1 q FROM ph_items i%2) "
                               "UPDATE ph_items SET stock_units = f.q FROM f WHERE ph_items.rowid = f.r AND f.old IS NOT f.q")
                    .arg(itemSum, all ? QString() : only.arg(QStringLiteral("i.id"))),
                all ? QVariantList {} : QVariantList { jsonIds(QSet<QString>(itemIds.cbegin(), itemIds.cend())) });
}

void Pharmacy::_recalcBalances(desk::Tx& tx, const QStringList& customerIds, const QStringList& supplierIds, bool all)
{
    balances(tx, QStringLiteral("ph_customers"),
             QStringLiteral("SELECT COALESCE(SUM(MAX(0, s.total - s.paid - COALESCE(s.returned,0))),0) FROM ph_sales s "
                            "WHERE s.customer_id = o.id"),
             QStringLiteral("customer_id"), QSet<QString>(customerIds.cbegin(), customerIds.cend()), all);
    balances(tx, QStringLiteral("ph_suppliers"),
             QStringLiteral("SELECT COALESCE(SUM(u.total - COALESCE(u.discount,0) - COALESCE(u.paid,0)),0) "
                            "FROM ph_purchases u WHERE u.supplier_id = o.id"),
             QStringLiteral("supplier_id"), QSet<QString>(supplierIds.cbegin(), supplierIds.cend()), all);
}

void Pharmacy::_reconcilePulled(desk::Tx& tx, const desk::PulledRows& pulled)
{
    if (pulled.all) {
        _recalcStock(tx, {}, {}, true);
        _recalcBalances(tx, {}, {}, true);
        return;
    }
    // The server's figures do not count what this device has not sent yet: every
    // figure the rows touched is taken again from the rows here, as a local write does.
    // A batch's figure follows its own row and its movements; an item's, its own row and
    // its movements.
    QSet<QString> items, batches, customers, suppliers;
    collectIds(pulled, QStringLiteral("ph_items"), items);
    collectIds(pulled, QStringLiteral("ph_batches"), batches);
    collect(tx, pulled, QStringLiteral("ph_movements"), { { QStringLiteral("item_id"), &items }, { QStringLiteral("batch_id"), &batches } });
    collectIds(pulled, QStringLiteral("ph_customers"), customers);
    collect(tx, pulled, QStringLiteral("ph_sales"), { { QStringLiteral("customer_id"), &customers } });
    collectIds(pulled, QStringLiteral("ph_suppliers"), suppliers);
    collect(tx, pulled, QStringLiteral("ph_purchases"), { { QStringLiteral("supplier_id"), &suppliers } });
    collect(tx, pulled, QStringLiteral("ph_payments"),
            { { QStringLiteral("customer_id"), &customers }, { QStringLiteral("supplier_id"), &suppliers } });
    _recalcStock(tx, QStringList(items.cbegin(), items.cend()), QStringList(batches.cbegin(), batches.cend()));
    _recalcBalances(tx, QStringList(customers.cbegin(), customers.cend()),
                    QStringList(suppliers.cbegin(), suppliers.cend()));
}

} // namespace pharmacy
