#include "pharmacy/core/people.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/pharmacy.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace pharmacy {

using desk::n;
using desk::Row;
using desk::Rows;
using desk::s;

namespace {

desk::LocalDb& dbOf(Pharmacy& ph) { return ph.desk().db(); }

// "%text%" for LIKE; the text is bound, never part of the statement.
QString around(const QString& text) { return QLatin1Char('%') + text + QLatin1Char('%'); }

} // namespace

QString peopleTable(bool suppliers)
{
    return suppliers ? QStringLiteral("ph_suppliers") : QStringLiteral("ph_customers");
}

Rows people(Pharmacy& ph, bool suppliers, const QString& search, bool debtOnly)
{
    // Phones are stored with Latin digits; a cashier may type Arabic-Indic ones.
    const QString q = desk::latinDigits(search.trimmed());
    QString sql = QStringLiteral("SELECT * FROM ") + peopleTable(suppliers) + QStringLiteral(" WHERE deleted_at IS NULL ");
    QVariantList args;
    if (!q.isEmpty()) {
        sql += QStringLiteral("AND (name LIKE ? OR phone LIKE ?)");
        args << around(q) << around(q);
    }
    sql += QLatin1Char(' ');
    if (debtOnly)
        sql += QStringLiteral("AND balance > 0");
    sql += QStringLiteral(" ORDER BY balance DESC, name");
    return dbOf(ph).q(sql, args);
}

double owedTotal(Pharmacy& ph, bool suppliers)
{
    return dbOf(ph).scalar(QStringLiteral("SELECT COALESCE(SUM(balance),0) FROM ") + peopleTable(suppliers)
                           + QStringLiteral(" WHERE deleted_at IS NULL AND balance > 0"));
}

Rows suppliersByName(desk::LocalDb& db)
{
    return db.q(QStringLiteral("SELECT * FROM ph_suppliers WHERE deleted_at IS NULL ORDER BY name"));
}

Rows customerChoices(Pharmacy& ph, const QString& search)
{
    const QString q = desk::latinDigits(search);
    return dbOf(ph).q(QStringLiteral("SELECT * FROM ph_customers WHERE deleted_at IS NULL AND (name LIKE ? OR phone LIKE ?) "
                                     "ORDER BY name LIMIT ?"),
                      { around(q), around(q), kChooserLimit });
}

QString savePerson(Pharmacy& ph, bool suppliers, const std::optional<Row>& person, const PersonInput& input)
{
    const QString name = input.name.trimmed();
    if (name.isEmpty())
        throw desk::UserError(QStringLiteral("اكتب الاسم."));
    Row values {
        { QStringLiteral("name"), name },
        { QStringLiteral("phone"), desk::latinDigits(input.phone.trimmed()) },
        { QStringLiteral("notes"), input.notes.trimmed() },
    };
    if (!suppliers && input.creditLimit && !input.creditLimit->trimmed().isEmpty())
        values.insert(QStringLiteral("credit_limit"), n(desk::latinDigits(input.creditLimit->trimmed())));

    desk::LocalDb& db = dbOf(ph);
    const QString table = peopleTable(suppliers);
    const QString id = person ? s(person->value(QStringLiteral("id"))) : QString();
    if (!id.isEmpty()) {
        db.update(table, id, values);
        return id;
    }
    values.insert(QStringLiteral("balance"), 0);
    return db.insert(table, values);
}

std::optional<Row> namesake(Pharmacy& ph, bool suppliers, const QString& name, const QString& exceptId)
{
    const QString wanted = desk::DrugSearch::normalize(name);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const Row& p : dbOf(ph).q(QStringLiteral("SELECT id, name, phone FROM ") + peopleTable(suppliers)
                                   + QStringLiteral(" WHERE deleted_at IS NULL ORDER BY rowid")))
        if (s(p.value(QStringLiteral("id"))) != exceptId && desk::DrugSearch::normalize(s(p.value(QStringLiteral("name")))) == wanted)
            return p;
    return std::nullopt;
}

StatementRequest statementRequest(Pharmacy& ph, const Row& person, bool suppliers)
{
    return { .person = person, .suppliers = suppliers, .methods = ph.methods(), .decimals = desk::Money::decimals() };
}

Statement statement(Pharmacy& ph, const Row& opened, bool suppliers)
{
    return statement(dbOf(ph), statementRequest(ph, opened, suppliers));
}

Statement statement(desk::LocalDb& db, const StatementRequest& request)
{
    const bool suppliers = request.suppliers;
    const QString id = s(request.person.value(QStringLiteral("id")));
    Statement out;
    out.person = db.find(peopleTable(suppliers), id).value_or(request.person);

    // Only the columns a line shows: a long statement reads thousands of rows, and every
    // column read is a value made and dropped.
    QList<StatementEntry> lines;
    if (suppliers) {
        const Rows purchases = db.q(QStringLiteral("SELECT purchased_on, reference, total, discount, paid FROM ph_purchases "
                                                   "WHERE supplier_id = ?"),
                                    { id });
        lines.reserve(2 * purchases.size());
        for (const Row& p : purchases) {
            const QString date = s(p.value(QStringLiteral("purchased_on")));
            lines.append({ .date = date,
                           .label = QStringLiteral("فاتورة شراء ") + s(p.value(QStringLiteral("reference"))),
                           .charge = n(p.value(QStringLiteral("total"))) - n(p.value(QStringLiteral("discount"))) });
            const double paid = n(p.value(QStringLiteral("paid")));
            if (paid > 0)
                lines.append({ .date = date, .label = QStringLiteral("مدفوع مع الفاتورة"), .settlement = paid });
        }
    } else {
        const Rows sales = db.q(QStringLiteral("SELECT sold_at, number, total, returned, paid FROM ph_sales WHERE customer_id = ?"),
                                { id });
        lines.reserve(sales.size());
        const QString saleWord = QStringLiteral("فاتورة بيع رقم ");
        for (const Row& sale : sales) {
            const QDateTime at = desk::parseUtc(sale.value(QStringLiteral("sold_at")));
            const double charge = std::max(0.0, n(sale.value(QStringLiteral("total"))) - n(sale.value(QStringLiteral("returned"))));
            // Money handed back on a return is no longer a settlement: a sale settles at most
            // what it still charges, so the running balance ends at the balance the
            // pharmacy keeps (each sale's open part, never below 0).
            const double settled = std::clamp(n(sale.value(QStringLiteral("paid"))), 0.0, charge);
            lines.append({ .date = at.isValid() ? at.date().toString(Qt::ISODate) : QString(),
                           .label = saleWord + QString::number(desk::i(sale.value(QStringLiteral("number")))),
                           .charge = charge,
                           .settlement = settled });
        }
    }
    const QString column = suppliers ? QStringLiteral("supplier_id") : QStringLiteral("customer_id");
    const Rows payments = db.q(QStringLiteral("SELECT id, method, note, paid_on, amount FROM ph_payments WHERE ") + column
                                   + QStringLiteral(" = ?"),
                               { id });
    // A reversal is the person's own payment row too: the cancelled ones are found among them.
    QSet<QString> paymentIds;
    for (const Row& pay : payments)
        paymentIds.insert(s(pay.value(QStringLiteral("id"))));
    QHash<QString, QString> methodLabels; // a long statement repeats a few methods
    const QString goodsBack = QString::fromLatin1(Pharmacy::kSupplierReturn);
    for (const Row& pay : payments) {
        const QString method = s(pay.value(QStringLiteral("method")));
        const QString note = s(pay.value(QStringLiteral("note"))).trimmed();
        const QString payId = s(pay.value(QStringLiteral("id")));
        const double amount = n(pay.value(QStringLiteral("amount")));
        auto known = methodLabels.find(method);
        if (known == methodLabels.end())
            known = methodLabels.insert(method, Pharmacy::methodLabel(request.methods, method));
        StatementEntry line;
        line.date = s(pay.value(QStringLiteral("paid_on")));
        line.paymentId = payId;
        if (method == goodsBack) {
            // Goods given back, not money: what went back, in the note.
            line.label = QStringLiteral("مرتجع للمورد") + (note.isEmpty() ? QString() : QStringLiteral(": ") + note);
        } else if (Pharmacy::isReversal(pay)) {
            line.label = QStringLiteral("إلغاء دفعة ") + known.value() + (note.isEmpty() ? QString() : QStringLiteral(": ") + note);
            line.reversal = true;
        } else {
            line.label = (QStringLiteral("دفعة ") + known.value() + QLatin1Char(' ') + note).trimmed();
            line.reversed = paymentIds.contains(Pharmacy::reversalId(payId));
        }
        // A reversal raises the balance again by what its payment lowered.
        if (amount < 0)
            line.charge = -amount;
        else
            line.settlement = amount;
        lines.append(line);
    }

    std::stable_sort(lines.begin(), lines.end(),
                     [](const StatementEntry& a, const StatementEntry& b) { return a.date < b.date; });
    double sum = 0;
    for (StatementEntry& line : lines) {
        sum += line.charge - line.settlement;
        line.running = desk::roundTo(sum, request.decimals);
    }
    std::reverse(lines.begin(), lines.end());
    out.entries = std::move(lines);
    return out;
}

} // namespace pharmacy
