#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/ulid.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/ledger.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <cmath>

namespace pharmacy {

namespace {

// Each device numbers its sales in its own block, so offline tills never collide.
constexpr qint64 kDeviceBlock = 100000;
// Remainders up to this much count as paid (floating-point noise of typed amounts).
constexpr double kTolerance = Pharmacy::kPaidTolerance;
// The largest discount, as a share of the sum, that a cashier gives without the pharmacist.
constexpr double kCashierDiscountShare = 0.1;

// desk::today() and desk::nowUtc(), made once per second of the clock (formatting an
// instant costs as much as writing one of a sale's rows).
struct Now
{
    QString today;
    QString utc;
};
const Now& now()
{
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local Now texts;
    const qint64 s = desk::Clock::now().toSecsSinceEpoch();
    if (s != second || texts.utc.isEmpty()) {
        texts = { desk::today(), desk::nowUtc() };
        second = desk::Clock::now().toSecsSinceEpoch() == s ? s : std::numeric_limits<qint64>::min();
    }
    return texts;
}

} // namespace

Pharmacy::SaleRefusal Pharmacy::saleRefusal(double sum, double discount, double unpaid, bool hasCustomer) const
{
    using Kind = SaleRefusal::Kind;
    if (discount > 0 && !m_desk.can(QStringLiteral("discount")))
        return { Kind::discountNeedsRight, QStringLiteral("الحسم يعطيه الصيدلي المسؤول.") };
    if (!m_desk.isDoctor() && discount > sum * kCashierDiscountShare + kTolerance)
        return { Kind::discountAboveShare, QStringLiteral("الحسم أكبر من 10%: يعطيه الصيدلي المسؤول.") };
    if (unpaid > kTolerance && !m_desk.can(QStringLiteral("credit")))
        return { Kind::creditNeedsRight, QStringLiteral("البيع بالدين يسجله الصيدلي المسؤول.") };
    if (unpaid > kTolerance && !hasCustomer)
        return { Kind::creditNeedsCustomer, QStringLiteral("اختر الزبون لتسجيل الباقي ديناً عليه.") };
    return {};
}

QString Pharmacy::sell(const QList<CartLine>& cart, const QString& customerId, const QString& method,
                       std::optional<double> paidGiven, double discountGiven)
{
    QList<CartLine> lines;
    for (const auto& line : cart)
        if (line.qty > 0)
            lines.append(line);
    if (lines.isEmpty())
        throw desk::UserError(QStringLiteral("السلة فارغة."));
    // A NaN would be stored as NULL and drop out of every sum (the customer's debt
    // too); a negative price would pay the customer for taking goods.
    for (const auto& line : lines)
        if (!std::isfinite(line.price) || line.price < 0)
            throw desk::UserError(QStringLiteral("سعر ") + desk::s(line.item.value(QStringLiteral("name")))
                                  + QStringLiteral(" غير صالح: اكتبه رقماً لا يقل عن صفر."));
    if (!std::isfinite(discountGiven))
        throw desk::UserError(QStringLiteral("الحسم غير صالح: اكتبه رقماً."));
    if (paidGiven && !std::isfinite(*paidGiven))
        throw desk::UserError(QStringLiteral("المبلغ المدفوع غير صالح: اكتبه رقماً."));

    return m_desk.db().tx([&](desk::Tx& tx) {
        const qint64 device = m_desk.deviceNo();
        qint64 number = 0;
        const qint64 ownMax = desk::i(
            tx.scalar(QStringLiteral("SELECT MAX(number) m FROM ph_sales WHERE device_id = ?"), { device }));
        if (ownMax >= 1)
            number = ownMax + 1;
        else if (device >= 1)
            number = device * kDeviceBlock + 1;
        else
            number = desk::i(tx.scalar(QStringLiteral("SELECT MAX(number) m FROM ph_sales"))) + 1;

        const QString saleId = desk::Ulid::next();
        m_secondCost = 0;

        Rows lineRows;
        Rows moves; // the lines' movements, written before the figures are made
        const auto writeMoves = [&] {
            for (const Row& m : std::as_const(moves))
                tx.insert(QStringLiteral("ph_movements"), m);
            moves.clear();
        };
        QStringList sold; // items whose figures are made after the last line
        double cost = 0;
        double sum = 0;
        const QString today = now().today;
        // The batches each item may be sold from (their units are its sellable stock, as
        // sellable counts them), read for every item of the cart at once; read again for a
        // line whose item an earlier line sold from.
        QStringList items;
        for (const auto& line : lines)
            items << desk::s(line.item.value(QStringLiteral("id")));
        QHash<QString, Rows> sellableOf = _sellableBatches(tx, items, today);
        for (const auto& line : lines) {
            const QString itemId = desk::s(line.item.value(QStringLiteral("id")));
            const qint64 need = line.qty * unitsPer(line.item, line.unit);
            const Rows batches = sellableOf.take(itemId);
            double units = 0;
            for (const Row& b : batches)
                units += desk::n(b.value(QStringLiteral("qty_units")));
            const qint64 have = std::llround(units);
            if (have < need)
                throw desk::UserError(QStringLiteral("لا يكفي المخزون من ") + desk::s(line.item.value(QStringLiteral("name")))
                                      + QStringLiteral(": المتوفر ") + stockLabel(line.item, have) + QStringLiteral("."));
            const double lineTotal = desk::Money::round(line.price * double(line.qty));
            const QString lineId = desk::Ulid::next();
            const double lineCost = _takeFefo(itemId, need, lineId, batches, moves, line.batchId);
            lineRows.append(Row {
                { QStringLiteral("id"), lineId },
                { QStringLiteral("sale_id"), saleId },
                { QStringLiteral("item_id"), itemId },
                { QStringLiteral("unit"), line.unit },
                { QStringLiteral("qty"), line.qty },
                { QStringLiteral("qty_units"), need },
                { QStringLiteral("unit_price"), line.price },
                { QStringLiteral("total"), lineTotal },
                { QStringLiteral("cost"), ledger::cents(lineCost) },
                { QStringLiteral("returned_units"), 0 },
            });
            // A later line of the same item must see this line's allocation; the others'
            // figures are made once, after the last line (the same figures).
            const qsizetype at = &line - lines.constData();
            const bool later = std::any_of(lines.cbegin() + at + 1, lines.cend(), [&](const CartLine& l) {
                return desk::s(l.item.value(QStringLiteral("id"))) == itemId;
            });
            if (later) {
                writeMoves();
                _recalc(tx, itemId);
                sellableOf.insert(itemId, _sellableBatches(tx, itemId, today));
            }
            else
                sold << itemId;
            cost += lineCost;
            sum += lineTotal;
        }
        writeMoves();
        _recalc(tx, sold);

        const double discount = std::clamp(discountGiven, 0.0, std::max(sum, 0.0));
        const double total = desk::Money::round(sum - discount);
        const double paid = std::clamp(paidGiven.value_or(total), 0.0, std::max(total, 0.0));

        // The counter screen asks the same before it calls; a rule of the pharmacy
        // holds for every caller.
        if (const SaleRefusal refusal = saleRefusal(sum, discount, total - paid, !customerId.isEmpty()))
            throw desk::UserError(refusal.text);

        if (total > paid + kTolerance) {
            if (!m_desk.isDoctor()) {
                const auto customer = tx.one(
                    QStringLiteral("SELECT name, balance, credit_limit FROM ph_customers WHERE id = ?"), { customerId });
                if (customer && overCreditLimit(*customer, total - paid)) {
                    const double limit = desk::n(customer->value(QStringLiteral("credit_limit")));
                    const double balance = desk::n(customer->value(QStringLiteral("balance")));
                    throw desk::UserError(QStringLiteral("يتجاوز سقف دين ") + desk::s(customer->value(QStringLiteral("name")))
                                              + QStringLiteral(" (") + desk::Money::fmt(limit)
                                              + QStringLiteral("). عليه الآن ") + desk::Money::fmt(balance)
                                              + QStringLiteral(": يوافق الصيدلي المسؤول."));
                }
            }
        }

        Row sale {
            { QStringLiteral("id"), saleId },
            { QStringLiteral("number"), number },
            { QStringLiteral("customer_id"), customerId.isEmpty() ? QVariant() : QVariant(customerId) },
            { QStringLiteral("subtotal"), desk::Money::round(sum) },
            { QStringLiteral("discount"), discount },
            { QStringLiteral("total"), total },
            { QStringLiteral("paid"), paid },
            { QStringLiteral("cost"), ledger::cents(cost) },
            { QStringLiteral("returned"), 0 },
            { QStringLiteral("notes"), QVariant() },
            { QStringLiteral("user_id"), currentUserId() },
            { QStringLiteral("sold_at"), now().utc },
            { QStringLiteral("method"), method },
            { QStringLiteral("currency"), m_desk.currency() },
            { QStringLiteral("device_id"), device >= 1 ? QVariant(device) : QVariant() },
        };
        if (!m_desk.secondCurrency().isEmpty()) {
            if (const QVariant rate = currentRate(); !rate.isNull())
                sale.insert(QStringLiteral("rate"), rate);
            sale.insert(QStringLiteral("cost_second"), ledger::fine(m_secondCost));
        }
        tx.insert(QStringLiteral("ph_sales"), sale);
        for (const Row& row : std::as_const(lineRows))
            tx.insert(QStringLiteral("ph_sale_lines"), row);
        if (!customerId.isEmpty())
            _customerBalance(tx, customerId);
        return saleId;
    });
}

bool Pharmacy::overCreditLimit(const Row& customer, double owed)
{
    const double limit = desk::n(customer.value(QStringLiteral("credit_limit")));
    const double balance = desk::n(customer.value(QStringLiteral("balance")));
    return limit > 0 && owed > kTolerance && balance + owed > limit + kTolerance;
}

bool Pharmacy::prescriptionOnly(const Row& item)
{
    const QVariant own = item.value(QStringLiteral("rx_only"));
    if (!own.isNull())
        return desk::i(own) == 1;
    const QString drugId = desk::s(item.value(QStringLiteral("drug_id")));
    return !drugId.isEmpty()
        && desk::i(m_desk.db().scalar(QStringLiteral("SELECT rx_only FROM drugs WHERE id = ?"), { drugId })) == 1;
}

QStringList Pharmacy::prescriptionItems(const QString& saleId)
{
    const Rows rows = m_desk.db().q(
        QStringLiteral("SELECT i.name, i.strength FROM ph_sale_lines l JOIN ph_items i ON i.id = l.item_id "
                       "LEFT JOIN drugs d ON d.id = i.drug_id WHERE l.sale_id = ? "
                       "AND COALESCE(i.rx_only, d.rx_only, 0) = 1 ORDER BY l.rowid"),
        { saleId });
    QStringList names;
    for (const Row& r : rows) {
        const QString name = (desk::s(r.value(QStringLiteral("name"))) + QLatin1Char(' ')
                              + desk::s(r.value(QStringLiteral("strength"))))
                                 .trimmed();
        if (!names.contains(name))
            names << name;
    }
    return names;
}

} // namespace pharmacy
