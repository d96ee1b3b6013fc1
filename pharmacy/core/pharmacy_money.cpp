#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"

#include <QDate>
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

QString Pharmacy::payment(const QString& customerId, const QString& method, const QString& note,
                          const QString& supplierId, double amount, const QString& paidOn)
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
    // Goods given back credit the supplier through their batch, never as money typed here.
    if (method == QLatin1String(kSupplierReturn))
        throw desk::UserError(QStringLiteral("مرتجع البضاعة إلى المورد يُسجّل من طبخته، لا كدفعة."));
    const QString day = moneyDay(paidOn);

    Row row {
        { QStringLiteral("customer_id"), customerId.isEmpty() ? QVariant() : QVariant(customerId) },
        { QStringLiteral("supplier_id"), supplierId.isEmpty() ? QVariant() : QVariant(supplierId) },
        { QStringLiteral("amount"), amount },
        { QStringLiteral("paid_on"), day },
        { QStringLiteral("method"), method },
        { QStringLiteral("currency"), m_desk.currency() },
        { QStringLiteral("note"), note },
        { QStringLiteral("user_id"), currentUserId() },
    };
    if (const QVariant rate = currentRate(); !rate.isNull())
        row.insert(QStringLiteral("rate"), rate);

    return m_desk.db().tx([&](desk::Tx& tx) {
        const QString id = tx.insert(QStringLiteral("ph_payments"), row);
        _tillOwn(tx, QStringLiteral("ph_payments"), id);
        if (!customerId.isEmpty())
            _customerBalance(tx, customerId);
        if (!supplierId.isEmpty())
            _supplierBalance(tx, supplierId);
        return id;
    });
}

QString Pharmacy::expense(const QString& category, const QString& note, const QString& payee, double amount,
                          const QString& method, const QString& spentOn)
{
    _need(QStringLiteral("expenses"), QStringLiteral("المصاريف"));
    if (!(amount > 0) || !std::isfinite(amount))
        throw desk::UserError(QStringLiteral("اكتب المبلغ."));
    if (method == QLatin1String(kSupplierReturn))
        throw desk::UserError(QStringLiteral("اختر طريقة الدفع."));
    const QString day = moneyDay(spentOn);
    const Row row {
        { QStringLiteral("category"), category },
        { QStringLiteral("amount"), amount },
        { QStringLiteral("spent_on"), day },
        { QStringLiteral("payee"), payee },
        { QStringLiteral("note"), note },
        { QStringLiteral("method"), method.isEmpty() ? QStringLiteral("cash") : method },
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

bool Pharmacy::mayBackdate() const
{
    const QString role = m_desk.userRole();
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

QString Pharmacy::moneyDay(const QString& typed) const
{
    const QDate today = desk::Clock::now().toLocalTime().date();
    QString text = desk::latinDigits(typed.trimmed());
    if (text.isEmpty())
        return today.toString(QStringLiteral("yyyy-MM-dd"));
    text.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-M-d"));
    if (!day.isValid())
        throw desk::UserError(QStringLiteral("اكتب التاريخ كاملاً: السنة-الشهر-اليوم."));
    if (day > today)
        throw desk::UserError(QStringLiteral("لا يُسجّل مبلغ بتاريخ لم يأتِ بعد."));
    if (day < today.addDays(-kBackdateDays))
        throw desk::UserError(QStringLiteral("لا يُسجّل مبلغ بتاريخ أقدم من %1 يوماً.").arg(kBackdateDays));
    if (day < today && !mayBackdate())
        throw desk::UserError(QStringLiteral("التسجيل بتاريخ سابق من صلاحيات الصيدلي المسؤول."));
    return day.toString(QStringLiteral("yyyy-MM-dd"));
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
