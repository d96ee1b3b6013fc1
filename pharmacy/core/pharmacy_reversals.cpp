#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/ulid.h"
#include "desk/core/util/user_error.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace pharmacy {

namespace {

const QString kPayments = QStringLiteral("ph_payments");
const QString kExpenses = QStringLiteral("ph_expenses");

// A row id as the program makes them: 26 symbols of the id alphabet.
bool isUlid(const QString& id)
{
    if (id.size() != 26)
        return false;
    const QLatin1String alphabet(desk::Ulid::kAlphabet);
    for (const QChar c : id)
        if (!alphabet.contains(c))
            return false;
    return true;
}

// The columns a reversing entry copies from the entry it cancels, and those it negates.
QVariant negated(const QVariant& amount) { return amount.isNull() ? QVariant() : QVariant(-desk::n(amount)); }

} // namespace

QString Pharmacy::reversalId(const QString& entryId)
{
    const QByteArray digest
        = QCryptographicHash::hash(QByteArrayLiteral("reversal ") + entryId.toUtf8(), QCryptographicHash::Sha256);
    const char* alphabet = desk::Ulid::kAlphabet;
    QString out;
    out.reserve(26);
    // The entry's own time part keeps the id a well-formed one; any other id takes its
    // whole from the digest.
    if (isUlid(entryId))
        out = entryId.left(10);
    else
        for (int k = 16; k < 26; ++k)
            out += QLatin1Char(alphabet[quint8(digest.at(k)) % 32]);
    for (int k = 0; k < 16; ++k)
        out += QLatin1Char(alphabet[quint8(digest.at(k)) % 32]);
    return out;
}

bool Pharmacy::isReversal(const Row& entry) { return desk::n(entry.value(QStringLiteral("amount"))) < 0; }

QSet<QString> Pharmacy::reversedAmong(desk::LocalDb& db, const QString& table, const QStringList& ids)
{
    QSet<QString> out;
    if (ids.isEmpty() || (table != kPayments && table != kExpenses))
        return out;
    QHash<QString, QString> byReversal;
    QStringList reversals;
    reversals.reserve(ids.size());
    for (const QString& id : ids) {
        const QString r = reversalId(id);
        byReversal.insert(r, id);
        reversals << r;
    }
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(reversals)).toJson(QJsonDocument::Compact));
    for (const Row& r : db.q(QStringLiteral("SELECT id FROM %1 WHERE id IN (SELECT value FROM json_each(?))").arg(table), { list }))
        out.insert(byReversal.value(desk::s(r.value(QStringLiteral("id")))));
    return out;
}

Row Pharmacy::_reversible(desk::Tx& tx, const QString& table, const QString& id)
{
    const bool payment = table == kPayments;
    const std::optional<Row> found = tx.find(table, id);
    if (!found || (!payment && !found->value(QStringLiteral("deleted_at")).isNull()))
        throw desk::UserError(payment ? QStringLiteral("لم تعد هذه الدفعة موجودة.")
                                      : QStringLiteral("لم يعد هذا المصروف موجوداً."));
    const Row& entry = *found;
    if (!payment)
        _need(QStringLiteral("expenses"), QStringLiteral("إلغاء المصاريف"));
    else if (desk::s(entry.value(QStringLiteral("supplier_id"))).isEmpty())
        _need(QStringLiteral("credit"), QStringLiteral("إلغاء دفعات الزبائن"));
    else
        _need(QStringLiteral("purchases"), QStringLiteral("إلغاء دفعات الموردين"));

    // Goods that went back: cancelling the credit would owe them again while they stay out
    // of stock.
    if (payment && desk::s(entry.value(QStringLiteral("method"))) == QLatin1String(kSupplierReturn))
        throw desk::UserError(QStringLiteral("مرتجع البضاعة إلى المورد لا يُلغى: إلغاؤه يعيد قيمتها إلى حساب المورد "
                                             "والبضاعة لم ترجع إلى المخزون. إن أعادها المورد فسجّلها في فاتورة شراء."));
    if (isReversal(entry))
        throw desk::UserError(payment ? QStringLiteral("هذا القيد إلغاء لدفعة سابقة، ولا يُلغى.")
                                      : QStringLiteral("هذا القيد إلغاء لمصروف سابق، ولا يُلغى."));
    if (!(desk::n(entry.value(QStringLiteral("amount"))) > 0))
        throw desk::UserError(QStringLiteral("لا مبلغ في هذا القيد لإلغائه."));
    if (tx.find(table, reversalId(id)))
        throw desk::UserError(payment ? QStringLiteral("أُلغيت هذه الدفعة من قبل.") : QStringLiteral("أُلغي هذا المصروف من قبل."));
    return entry;
}

QString Pharmacy::reversalRefusal(const QString& table, const QString& id)
{
    if (table != kPayments && table != kExpenses)
        return QStringLiteral("لا يُلغى هذا القيد.");
    try {
        // The same reads as the operation, outside a transaction: a committed one would
        // announce a change to every view.
        desk::Tx reads(m_desk.db());
        _reversible(reads, table, id);
    } catch (const desk::UserError& e) {
        return e.message();
    }
    return {};
}

QString Pharmacy::reversePayment(const QString& paymentId, const QString& reason)
{
    return m_desk.db().tx([&](desk::Tx& tx) {
        const Row p = _reversible(tx, kPayments, paymentId);
        if (reason.trimmed().isEmpty())
            throw desk::UserError(QStringLiteral("اكتب سبب الإلغاء."));
        const QString customerId = desk::s(p.value(QStringLiteral("customer_id")));
        const QString supplierId = desk::s(p.value(QStringLiteral("supplier_id")));
        // Whether it belongs in this drawer is read before the reversal changes the period's rows.
        const bool inDrawer = _tillReverses(tx, kPayments, p);
        const Row row {
            { QStringLiteral("id"), reversalId(paymentId) },
            { QStringLiteral("customer_id"), p.value(QStringLiteral("customer_id")) },
            { QStringLiteral("supplier_id"), p.value(QStringLiteral("supplier_id")) },
            { QStringLiteral("amount"), -desk::n(p.value(QStringLiteral("amount"))) },
            { QStringLiteral("method"), p.value(QStringLiteral("method")) },
            { QStringLiteral("currency"), p.value(QStringLiteral("currency")) },
            { QStringLiteral("rate"), p.value(QStringLiteral("rate")) },
            { QStringLiteral("amount_foreign"), negated(p.value(QStringLiteral("amount_foreign"))) },
            { QStringLiteral("paid_on"), desk::today() },
            { QStringLiteral("note"), reason.trimmed() },
            { QStringLiteral("user_id"), currentUserId() },
        };
        const QString id = tx.insert(kPayments, row);
        if (inDrawer)
            _tillOwn(tx, kPayments, id);
        if (!customerId.isEmpty())
            _customerBalance(tx, customerId);
        if (!supplierId.isEmpty())
            _supplierBalance(tx, supplierId);
        return id;
    });
}

QString Pharmacy::reverseExpense(const QString& expenseId, const QString& reason)
{
    return m_desk.db().tx([&](desk::Tx& tx) {
        const Row e = _reversible(tx, kExpenses, expenseId);
        if (reason.trimmed().isEmpty())
            throw desk::UserError(QStringLiteral("اكتب سبب الإلغاء."));
        const bool inDrawer = _tillReverses(tx, kExpenses, e);
        const Row row {
            { QStringLiteral("id"), reversalId(expenseId) },
            { QStringLiteral("category"), e.value(QStringLiteral("category")) },
            { QStringLiteral("amount"), -desk::n(e.value(QStringLiteral("amount"))) },
            { QStringLiteral("spent_on"), desk::today() },
            { QStringLiteral("payee"), e.value(QStringLiteral("payee")) },
            { QStringLiteral("note"), reason.trimmed() },
            { QStringLiteral("method"), e.value(QStringLiteral("method")) },
            { QStringLiteral("currency"), e.value(QStringLiteral("currency")) },
            { QStringLiteral("rate"), e.value(QStringLiteral("rate")) },
            { QStringLiteral("amount_foreign"), negated(e.value(QStringLiteral("amount_foreign"))) },
            // Which expense it cancels, readable by anyone who reads the row.
            { QStringLiteral("reference"), expenseId },
            { QStringLiteral("user_id"), currentUserId() },
        };
        const QString id = tx.insert(kExpenses, row);
        if (inDrawer)
            _tillOwn(tx, kExpenses, id);
        return id;
    });
}

} // namespace pharmacy
