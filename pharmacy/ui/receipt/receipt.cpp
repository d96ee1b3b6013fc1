#include "pharmacy/ui/receipt/receipt.h"

#include "desk/core/db/local_db.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "desk/core/util/util.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/pharmacy.h"

#include <cmath>

namespace pharmacy {

namespace {

using desk::Money;

QString plain(const QVariant& amount) { return Money::fmt(amount, {}, false); }

desk::PrintLine bodyLine(const Row& line)
{
    const QString name = (desk::s(line.value(QStringLiteral("name"))) + QLatin1Char(' ')
                          + desk::s(line.value(QStringLiteral("strength"))))
                             .trimmed();
    // The quantity in its unit ("3 علب"); a unit code the receipt does not know prints the number alone.
    const QString detail = unitCount(std::llround(desk::n(line.value(QStringLiteral("qty")))), desk::s(line.value(QStringLiteral("unit"))))
        + QStringLiteral(" × ") + plain(line.value(QStringLiteral("unit_price")));
    return { name, detail, plain(line.value(QStringLiteral("total"))) };
}

} // namespace

desk::PrintDoc saleDoc(Pharmacy& pharmacy, const QString& saleId)
{
    desk::Desk& session = pharmacy.desk();
    desk::LocalDb& db = session.db();
    const std::optional<Row> found = db.find(QStringLiteral("ph_sales"), saleId);
    if (!found)
        throw desk::UserError(QStringLiteral("لم تعد هذه الفاتورة موجودة."));
    const Row& sale = *found;

    const Rows lines = pharmacy.saleLines(saleId);
    std::optional<Row> customer;
    if (const QString customerId = desk::s(sale.value(QStringLiteral("customer_id"))); !customerId.isEmpty())
        customer = db.find(QStringLiteral("ph_customers"), customerId);

    desk::PrintDoc doc;
    doc.title = QStringLiteral("فاتورة");
    doc.number = QString::number(desk::i(sale.value(QStringLiteral("number"))));
    // Scanned at the counter or in the sales history, the receipt finds its sale again.
    doc.barcode = doc.number;
    doc.date = desk::parseUtc(sale.value(QStringLiteral("sold_at")));
    if (customer)
        doc.subtitle = QStringLiteral("الزبون: ") + desk::s(customer->value(QStringLiteral("name")));
    doc.note = desk::s(sale.value(QStringLiteral("notes")));
    for (const Row& line : lines)
        doc.lines.append(bodyLine(line));

    const double total = desk::n(sale.value(QStringLiteral("total")));
    const double paid = desk::n(sale.value(QStringLiteral("paid")));
    const double discount = desk::n(sale.value(QStringLiteral("discount")));
    const double returned = desk::n(sale.value(QStringLiteral("returned")));
    if (discount > 0)
        doc.totals.append({ QStringLiteral("الحسم"), Money::fmt(discount) });
    if (returned > 0)
        doc.totals.append({ QStringLiteral("مرتجع"), Money::fmt(returned) });
    doc.totals.append({ QStringLiteral("المدفوع (") + pharmacy.methodLabel(sale.value(QStringLiteral("method")))
                            + QLatin1Char(')'),
                        Money::fmt(paid) });
    const QString currency = desk::s(sale.value(QStringLiteral("currency")));
    const double paidForeign = desk::n(sale.value(QStringLiteral("paid_foreign")));
    if (!currency.isEmpty() && currency != session.currency() && paidForeign > 0) {
        doc.totals.append({ QStringLiteral("دُفع ") + Money::symbol(currency) + QStringLiteral(" (السعر ")
                                + plain(sale.value(QStringLiteral("rate"))) + QLatin1Char(')'),
                            Money::fmt(paidForeign, currency) });
    }
    if (const double owed = total - paid - returned; owed > Pharmacy::kPaidTolerance)
        doc.totals.append({ QStringLiteral("على الحساب"), Money::fmt(owed) });
    doc.totals.append({ QStringLiteral("الإجمالي"), Money::fmt(total - returned) });
    return doc;
}

void printSale(Pharmacy& pharmacy, const QString& saleId)
{
    desk::DeskPrint(pharmacy.desk()).print(saleDoc(pharmacy, saleId));
}

} // namespace pharmacy
