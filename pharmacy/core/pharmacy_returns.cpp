#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/ledger.h"

#include <algorithm>
#include <cmath>

namespace pharmacy {

namespace {

// Who may return what: the permission, a sale still stored, and, but for owners and
// managers, a sale of today.
void refuseReturn(const desk::Desk& session, const std::optional<Row>& sale)
{
    if (!session.can(QStringLiteral("returns")))
        throw desk::UserError(QStringLiteral("المرتجعات يسجلها الصيدلي المسؤول."));
    // A vanished sale (deleted by a pull meanwhile) must not be "returned" into thin air.
    if (!sale)
        throw desk::UserError(QStringLiteral("لم تعد هذه الفاتورة موجودة."));
    const QString role = session.userRole();
    if (role != QLatin1String("owner") && role != QLatin1String("manager")) {
        const QDateTime soldAt = desk::parseUtc(sale->value(QStringLiteral("sold_at")));
        if (!soldAt.isValid() || soldAt.toLocalTime().date() != desk::Clock::now().toLocalTime().date())
            throw desk::UserError(QStringLiteral("مرتجع فاتورة من يوم سابق يسجّله الصيدلي المسؤول."));
    }
}

} // namespace

double Pharmacy::returnItems(const QString& saleId, const QMap<QString, qint64>& quantities)
{
    return m_desk.db().tx([&](desk::Tx& tx) {
        const auto row = tx.one(QStringLiteral("SELECT * FROM ph_sales WHERE id = ?"), { saleId });
        refuseReturn(m_desk, row);
        const Sale sale = Sale::fromRow(*row);

        double refund = 0;
        double returnedCost = 0;
        double returnedSecond = 0;
        for (const Row& stored : tx.q(QStringLiteral("SELECT * FROM ph_sale_lines WHERE sale_id = ?"), { saleId })) {
            const SaleLine line = SaleLine::fromRow(stored);
            const QString& lineId = line.id;
            const QString& itemId = line.itemId;
            const qint64 qtyUnits = line.qtyUnits;
            const qint64 r = std::clamp(quantities.value(lineId, 0), qint64(0), line.unitsLeft());
            if (r < 1 || qtyUnits < 1)
                continue;

            // The id breaks ties of equal created_at, so every walk sees the same order.
            const Rows sold = tx.q(QStringLiteral("SELECT m.*, b.rate AS brate FROM ph_movements m "
                                                  "LEFT JOIN ph_batches b ON b.id = m.batch_id "
                                                  "WHERE m.source_id = ? AND m.type = 'sale' "
                                                  "ORDER BY m.created_at DESC, m.id DESC"),
                                   { lineId });
            qint64 done = desk::i(tx.scalar(QStringLiteral("SELECT COALESCE(SUM(qty_units),0) q FROM ph_movements "
                                                           "WHERE source_id = ? AND type = 'return'"),
                                            { lineId }));
            qint64 want = r;
            // Earlier returns are attributed to the newest movements first, so no batch
            // ever gets back more than it gave.
            for (const auto& m : sold) {
                const qint64 given = -desk::i(m.value(QStringLiteral("qty_units")));
                const qint64 covered = std::min(given, done);
                const qint64 free = given - covered;
                done -= covered;
                if (free <= 0 || want <= 0)
                    continue;
                const qint64 back = std::min(free, want);
                const double unitCost = desk::n(m.value(QStringLiteral("unit_cost")));
                _move(tx, { .item = itemId,
                            .batch = m.value(QStringLiteral("batch_id")),
                            .type = QStringLiteral("return"),
                            .qty = back,
                            .unitCost = unitCost,
                            .sourceType = ledger::kSaleLine,
                            .sourceId = lineId });
                returnedCost += double(back) * unitCost;
                const double brate = desk::n(m.value(QStringLiteral("brate")));
                if (brate > 0)
                    returnedSecond += double(back) * unitCost / brate;
                want -= back;
            }
            // Units whose sale movements are not on this device (a line pulled before its
            // movements) cannot go back into stock, so they are neither returned nor refunded.
            if (want > 0) {
                const auto item = tx.one(QStringLiteral("SELECT name FROM ph_items WHERE id = ?"), { itemId });
                const QString name = item ? desk::s(item->value(QStringLiteral("name"))) : QString();
                throw desk::UserError(QStringLiteral("لا يمكن إرجاع ") + (name.isEmpty() ? QStringLiteral("هذا الصنف") : name)
                                      + QStringLiteral(" الآن: حركات بيعه لم تصل إلى هذا الجهاز بعد. زامن ثم أعد المحاولة."));
            }

            tx.exec(QStringLiteral("UPDATE ph_sale_lines SET returned_units = COALESCE(returned_units,0) + ? WHERE id = ?"),
                    { r, lineId });
            _recalc(tx, itemId);
            refund += line.total * double(r) / double(qtyUnits);
        }

        const double subtotal = sale.subtotal;
        const double total = sale.total;
        const double oldReturned = sale.returned;
        if (refund > 0 && subtotal > 0)
            refund *= total / subtotal;
        refund = ledger::cents(refund);
        // Rounded shares of several lines can add up to more than was charged; never
        // refund beyond the sale's total.
        refund = std::clamp(refund, 0.0, std::max(0.0, ledger::cents(total - oldReturned)));
        const double newReturned = desk::Money::round(oldReturned + refund);

        Row values {
            { QStringLiteral("returned"), newReturned },
            { QStringLiteral("cost"),
              ledger::cents(std::max(0.0, sale.cost - returnedCost)) },
        };
        const QVariant second = sale.row.value(QStringLiteral("cost_second"));
        if (!second.isNull())
            values.insert(QStringLiteral("cost_second"), std::max(0.0, desk::n(second) - returnedSecond));
        tx.update(QStringLiteral("ph_sales"), saleId, values);
        _tillRefund(tx, sale.row, oldReturned, newReturned);

        if (!sale.customerId.isEmpty())
            _customerBalance(tx, sale.customerId);
        return refund;
    });
}

Labels Pharmacy::returnUnits(const Row& line)
{
    const QString sold = desk::s(line.value(QStringLiteral("unit")));
    Labels units;
    const Labels offered = saleUnits(line);
    for (const auto& unit : offered)
        if (unit.first == sold)
            units << unit;
    // A unit the item no longer offers (its strips given up since) is still the line's own.
    if (units.isEmpty() && (sold == QLatin1String("pack") || sold == QLatin1String("strip") || sold == QLatin1String("unit")))
        units << std::pair { sold, unitLabel(sold) };
    for (const auto& unit : offered)
        if (unit.first != sold)
            units << unit;
    return units;
}

qint64 Pharmacy::returnUnitsPer(const Row& line, const QString& unit)
{
    const qint64 qty = desk::i(line.value(QStringLiteral("qty")));
    const qint64 units = desk::i(line.value(QStringLiteral("qty_units")));
    if (unit == desk::s(line.value(QStringLiteral("unit"))) && qty > 0 && units >= qty && units % qty == 0)
        return units / qty;
    return unitsPer(line, unit);
}

double Pharmacy::returnSaleUnits(const QString& saleId, const QMap<QString, SaleQty>& quantities)
{
    // Converted inside the return's transaction: the lines read are the ones returned.
    return m_desk.db().tx([&](desk::Tx& tx) {
        refuseReturn(m_desk, tx.one(QStringLiteral("SELECT * FROM ph_sales WHERE id = ?"), { saleId }));
        const Rows lines = tx.q(QStringLiteral("SELECT l.*, i.name, i.strength, i.pack_units, i.strip_units "
                                               "FROM ph_sale_lines l LEFT JOIN ph_items i ON i.id = l.item_id "
                                               "WHERE l.sale_id = ?"),
                                { saleId });
        QMap<QString, qint64> units;
        for (auto it = quantities.cbegin(); it != quantities.cend(); ++it) {
            if (it.value().qty < 1)
                continue;
            const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const Row& l) {
                return desk::s(l.value(QStringLiteral("id"))) == it.key();
            });
            if (line == lines.cend())
                throw desk::UserError(QStringLiteral("هذا الصنف ليس من أصناف هذه الفاتورة."));
            const QString name = (desk::s(line->value(QStringLiteral("name"))) + QLatin1Char(' ')
                                  + desk::s(line->value(QStringLiteral("strength"))))
                                     .trimmed();
            const Labels offered = returnUnits(*line);
            if (std::none_of(offered.cbegin(), offered.cend(), [&](const auto& u) { return u.first == it.value().unit; }))
                throw desk::UserError(QStringLiteral("لا يُرجع ") + name + QStringLiteral(" بهذه الوحدة."));
            const qint64 want = it.value().qty * returnUnitsPer(*line, it.value().unit);
            const qint64 left = unitsLeft(*line);
            if (left < 1)
                throw desk::UserError(QStringLiteral("أُرجع كل ما بيع من ") + name + QStringLiteral(" في هذه الفاتورة."));
            if (want > left)
                throw desk::UserError(QStringLiteral("بقي من ") + name + QStringLiteral(" في هذه الفاتورة ")
                                      + stockLabel(*line, left) + QStringLiteral(" فقط."));
            units.insert(it.key(), want);
        }
        return returnItems(saleId, units);
    });
}

} // namespace pharmacy
