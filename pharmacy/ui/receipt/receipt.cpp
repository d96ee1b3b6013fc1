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

desk::PrintLine bodyLine(const SaleLine& line)
{
    // The quantity in its unit ("3 علب"); a unit code the receipt does not know prints the number alone.
    const QString detail = unitCount(line.qty, line.unit) + QStringLiteral(" × ") + plain(line.unitPrice);
    return { line.title(), detail, plain(line.total) };
}

} // namespace

desk::PrintDoc saleDoc(Pharmacy& pharmacy, const QString& saleId)
{
    const std::optional<Pharmacy::SaleRecord> found = pharmacy.saleRecord(saleId);
    if (!found)
        throw desk::UserError(QStringLiteral("لم تعد هذه الفاتورة موجودة."));
    const Sale& sale = found->sale;

    desk::PrintDoc doc;
    doc.title = QStringLiteral("فاتورة");
    doc.number = QString::number(sale.number);
    // Scanned at the counter or in the sales history, the receipt finds its sale again.
    doc.barcode = doc.number;
    doc.date = desk::parseUtc(sale.soldAt);
    if (found->customer)
        doc.subtitle = QStringLiteral("الزبون: ") + found->customer->name;
    doc.note = sale.notes;
    for (const SaleLine& line : found->lines)
        doc.lines.append(bodyLine(line));

    if (sale.discount > 0)
        doc.totals.append({ QStringLiteral("الحسم"), Money::fmt(sale.discount) });
    if (sale.returned > 0)
        doc.totals.append({ QStringLiteral("مرتجع"), Money::fmt(sale.returned) });
    doc.totals.append({ QStringLiteral("المدفوع (") + pharmacy.methodLabel(sale.method) + QLatin1Char(')'),
                        Money::fmt(sale.paid) });
    if (!sale.currency.isEmpty() && sale.currency != pharmacy.desk().currency() && sale.paidForeign > 0) {
        doc.totals.append({ QStringLiteral("دُفع ") + Money::symbol(sale.currency) + QStringLiteral(" (السعر ")
                                + plain(sale.rate) + QLatin1Char(')'),
                            Money::fmt(sale.paidForeign, sale.currency) });
    }
    if (sale.owed() > Pharmacy::kPaidTolerance)
        doc.totals.append({ QStringLiteral("على الحساب"), Money::fmt(sale.owed()) });
    doc.totals.append({ QStringLiteral("الإجمالي"), Money::fmt(sale.total - sale.returned) });
    return doc;
}

void printSale(Pharmacy& pharmacy, const QString& saleId)
{
    desk::DeskPrint(pharmacy.desk()).print(saleDoc(pharmacy, saleId));
}

} // namespace pharmacy
