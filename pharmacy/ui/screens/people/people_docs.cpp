#include "pharmacy/ui/screens/people/people_docs.h"

#include "desk/core/db/local_db.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/people_words.h"

#include <cmath>

namespace pharmacy {

using desk::Money;
using desk::Row;

namespace {

QString plain(double amount) { return Money::fmt(amount, {}, false); }

QString day(const QString& date)
{
    const QString shown = desk::dateFmt(desk::parseDate(date));
    return shown.isEmpty() ? QStringLiteral("—") : shown;
}

// What is owed after a line, or owed back when below 0, as the statement's cards say it.
desk::PrintTotal owedTotal(const PeopleWords& words, double balance, const QString& label)
{
    if (balance < 0)
        return { words.credit, Money::fmt(std::abs(balance)) };
    return { label.isEmpty() ? words.owedCard : label, Money::fmt(balance) };
}

QString personLine(const PeopleWords& words, const Row& person)
{
    const QString phone = desk::s(person.value(QStringLiteral("phone"))).trimmed();
    return words.receiptPerson + desk::s(person.value(QStringLiteral("name"))).trimmed()
        + (phone.isEmpty() ? QString() : QStringLiteral(" · ") + phone);
}

} // namespace

desk::PrintDoc statementDoc(const Statement& statement, bool suppliers)
{
    const PeopleWords& words = peopleWords(suppliers);
    desk::PrintDoc doc;
    doc.title = QStringLiteral("كشف حساب");
    doc.subtitle = personLine(words, statement.person);

    // Entries come newest first; paper reads from the oldest.
    const qsizetype count = statement.entries.size();
    const qsizetype shown = std::min<qsizetype>(count, kStatementPrintLines);
    if (shown < count) {
        const StatementEntry& before = statement.entries[shown];
        doc.lines.append({ QStringLiteral("رصيد سابق"), QStringLiteral("حتى ") + day(before.date), plain(before.running) });
    }
    for (qsizetype k = shown - 1; k >= 0; --k) {
        const StatementEntry& e = statement.entries[k];
        QStringList detail { day(e.date) };
        QString amount;
        if (e.charge > 0) {
            detail << words.chargeHeading;
            amount = plain(e.charge);
            if (e.settlement > 0)
                detail << words.settlementHeading + QLatin1Char(' ') + plain(e.settlement);
        } else {
            detail << words.settlementHeading;
            amount = plain(e.settlement);
        }
        detail << QStringLiteral("الرصيد ") + plain(e.running);
        doc.lines.append({ e.reversed ? e.label + QStringLiteral(" (ملغاة)") : e.label, detail.join(QStringLiteral(" · ")),
                           amount });
    }
    doc.totals.append({ QStringLiteral("عدد الحركات"), QString::number(count) });
    doc.totals.append(owedTotal(words, desk::n(statement.person.value(QStringLiteral("balance"))), {}));
    return doc;
}

desk::PrintDoc paymentReceiptDoc(Pharmacy& ph, const QString& paymentId)
{
    desk::LocalDb& db = ph.desk().db();
    const std::optional<Row> found = db.find(QStringLiteral("ph_payments"), paymentId);
    if (!found)
        throw desk::UserError(QStringLiteral("لم تعد هذه الدفعة موجودة."));
    const Row& pay = *found;
    const QString supplierId = desk::s(pay.value(QStringLiteral("supplier_id")));
    const bool suppliers = !supplierId.isEmpty();
    const QString personId = suppliers ? supplierId : desk::s(pay.value(QStringLiteral("customer_id")));
    const PeopleWords& words = peopleWords(suppliers);
    const Row person = db.find(peopleTable(suppliers), personId).value_or(Row { { QStringLiteral("id"), personId } });

    // The payment's line of the statement: its words, and the balance right after it.
    const Statement st = statement(ph, person, suppliers);
    StatementEntry entry;
    for (const StatementEntry& e : st.entries)
        if (e.paymentId == paymentId)
            entry = e;

    desk::PrintDoc doc;
    const bool goodsBack = desk::s(pay.value(QStringLiteral("method"))) == QLatin1String(Pharmacy::kSupplierReturn);
    doc.title = entry.reversal ? QStringLiteral("إلغاء دفعة") : goodsBack ? QStringLiteral("مرتجع للمورد") : words.receiptTitle;
    doc.date = desk::parseUtc(pay.value(QStringLiteral("created_at")));
    doc.subtitle = personLine(words, st.person);
    // A payment dated before the day it was recorded says its own day.
    const QString paidOn = desk::s(pay.value(QStringLiteral("paid_on")));
    const QString detail = doc.date.isValid() && paidOn != doc.date.date().toString(QStringLiteral("yyyy-MM-dd"))
        ? QStringLiteral("بتاريخ ") + day(paidOn)
        : QString();
    const double amount = std::abs(desk::n(pay.value(QStringLiteral("amount"))));
    doc.lines.append({ entry.label, detail, plain(amount) });
    if (entry.reversed)
        doc.note = QStringLiteral("أُلغيت هذه الدفعة.");
    const QString recorder = ph.desk().memberName(pay.value(QStringLiteral("user_id")));
    if (!recorder.trimmed().isEmpty())
        doc.note = (doc.note.isEmpty() ? QString() : doc.note + QLatin1Char(' ')) + QStringLiteral("سجّلها: ") + recorder;
    doc.totals.append(owedTotal(words, entry.running, words.remaining));
    doc.totals.append({ QStringLiteral("المبلغ"), Money::fmt(amount) });
    return doc;
}

void printStatement(Pharmacy& ph, const Statement& statement, bool suppliers)
{
    desk::DeskPrint(ph.desk()).print(statementDoc(statement, suppliers));
}

void printPaymentReceipt(Pharmacy& ph, const QString& paymentId)
{
    desk::DeskPrint(ph.desk()).print(paymentReceiptDoc(ph, paymentId));
}

} // namespace pharmacy
