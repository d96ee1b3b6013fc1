#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"

#include <cmath>

namespace pharmacy {

namespace {

// Labels of the well-known method codes, used when the account does not configure a code.
const Labels& knownMethods()
{
    static const Labels list = {
        { QStringLiteral("cash"), QStringLiteral("نقداً") },
        { QStringLiteral("sham_cash"), QStringLiteral("شام كاش") },
        { QStringLiteral("card"), QStringLiteral("بطاقة") },
        { QStringLiteral("bank"), QStringLiteral("تحويل بنكي") },
        // Not money: goods given back to a supplier (returnToSupplier).
        { QString::fromLatin1(Pharmacy::kSupplierReturn), QStringLiteral("مرتجع للمورد") },
    };
    return list;
}

} // namespace

Labels Pharmacy::methods() const
{
    Labels out;
    const auto configured = m_desk.paymentMethods();
    for (auto it = configured.cbegin(); it != configured.cend(); ++it)
        out.append({ it->first, it->second });
    return out;
}

QString Pharmacy::methodLabel(const QVariant& code) const { return methodLabel(methods(), code); }

QString Pharmacy::methodLabel(const Labels& configured, const QVariant& code)
{
    const QString key = desk::s(code);
    for (const auto& [c, label] : configured)
        if (c == key)
            return label;
    for (const auto& [c, label] : knownMethods())
        if (c == key)
            return label;
    return key;
}

void Pharmacy::payment(const QString& customerId, const QString& method, const QString& note,
                       const QString& supplierId, double amount)
{
    if (supplierId.isEmpty())
        _need(QStringLiteral("credit"), QStringLiteral("قبض الديون"));
    else
        _need(QStringLiteral("purchases"), QStringLiteral("دفعات الموردين"));
    // One payment lowering both balances would count the money twice; one for nobody
    // would count nowhere.
    if (!customerId.isEmpty() && !supplierId.isEmpty())
        throw desk::UserError(QStringLiteral("الدفعة تُسجّل لزبون أو لمورد، لا للاثنين معاً."));
    if (customerId.isEmpty() && supplierId.isEmpty())
        throw desk::UserError(QStringLiteral("اختر الزبون أو المورد لهذه الدفعة."));
    if (!(amount > 0) || !std::isfinite(amount))
        throw desk::UserError(QStringLiteral("اكتب المبلغ."));

    Row row {
        { QStringLiteral("customer_id"), customerId.isEmpty() ? QVariant() : QVariant(customerId) },
        { QStringLiteral("supplier_id"), supplierId.isEmpty() ? QVariant() : QVariant(supplierId) },
        { QStringLiteral("amount"), amount },
        { QStringLiteral("paid_on"), desk::today() },
        { QStringLiteral("method"), method },
        { QStringLiteral("currency"), m_desk.currency() },
        { QStringLiteral("note"), note },
        { QStringLiteral("user_id"), currentUserId() },
    };
    if (const QVariant rate = currentRate(); !rate.isNull())
        row.insert(QStringLiteral("rate"), rate);

    m_desk.db().tx([&](desk::Tx& tx) {
        _tillOwn(tx, QStringLiteral("ph_payments"), tx.insert(QStringLiteral("ph_payments"), row));
        if (!customerId.isEmpty())
            _customerBalance(tx, customerId);
        if (!supplierId.isEmpty())
            _supplierBalance(tx, supplierId);
    });
}

QString Pharmacy::expense(const QString& category, const QString& note, const QString& payee, double amount)
{
    _need(QStringLiteral("expenses"), QStringLiteral("المصاريف"));
    if (!(amount > 0) || !std::isfinite(amount))
        throw desk::UserError(QStringLiteral("اكتب المبلغ."));
    const Row row {
        { QStringLiteral("category"), category },
        { QStringLiteral("amount"), amount },
        { QStringLiteral("spent_on"), desk::today() },
        { QStringLiteral("payee"), payee },
        { QStringLiteral("note"), note },
        { QStringLiteral("method"), QStringLiteral("cash") },
        { QStringLiteral("currency"), m_desk.currency() },
        { QStringLiteral("amount_foreign"), QVariant() },
        { QStringLiteral("rate"), currentRate() },
        { QStringLiteral("reference"), QVariant() },
        { QStringLiteral("user_id"), currentUserId() },
    };
    return m_desk.db().tx([&](desk::Tx& tx) {
        const QString id = tx.insert(QStringLiteral("ph_expenses"), row);
        _tillOwn(tx, QStringLiteral("ph_expenses"), id);
        return id;
    });
}

void Pharmacy::_customerBalance(desk::Tx& tx, const QString& customerId)
{
    // Each sale counts at least 0: an overpaid sale never turns into credit.
    const double debt = tx.scalar(QStringLiteral("SELECT COALESCE(SUM(MAX(0, total - paid - COALESCE(returned,0))),0) v "
                                                 "FROM ph_sales WHERE customer_id = ?"),
                                  { customerId });
    const double paid = tx.scalar(
        QStringLiteral("SELECT COALESCE(SUM(amount),0) v FROM ph_payments WHERE customer_id = ?"), { customerId });
    tx.exec(QStringLiteral("UPDATE ph_customers SET balance = ? WHERE id = ?"),
            { desk::Money::round(debt - paid), customerId });
}

void Pharmacy::_supplierBalance(desk::Tx& tx, const QString& supplierId)
{
    const double owed = tx.scalar(QStringLiteral("SELECT COALESCE(SUM(total - COALESCE(discount,0) - COALESCE(paid,0)),0) v "
                                                 "FROM ph_purchases WHERE supplier_id = ?"),
                                  { supplierId });
    const double paid = tx.scalar(
        QStringLiteral("SELECT COALESCE(SUM(amount),0) v FROM ph_payments WHERE supplier_id = ?"), { supplierId });
    tx.exec(QStringLiteral("UPDATE ph_suppliers SET balance = ? WHERE id = ?"),
            { desk::Money::round(owed - paid), supplierId });
}

} // namespace pharmacy
