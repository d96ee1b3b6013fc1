#include "pharmacy/ui/screens/till/till_doc.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "pharmacy/core/pharmacy.h"

namespace pharmacy {

desk::PrintDoc tillClosingDoc(Pharmacy& ph, const QVariantMap& figures, double counted)
{
    desk::PrintDoc doc;
    doc.title = QStringLiteral("إغلاق الصندوق");
    doc.subtitle = QStringLiteral("الموظف: ") + ph.desk().userName();
    const QVariantMap byMethod = figures.value(QStringLiteral("byMethod")).toMap();
    for (auto it = byMethod.cbegin(); it != byMethod.cend(); ++it)
        doc.lines.append({ ph.methodLabel(it.key()), QString(), desk::Money::fmt(it.value(), {}, false) });
    const double expected = Pharmacy::expectedCash(figures);
    const double diff = desk::Money::round(counted - expected);
    doc.totals = {
        { QStringLiteral("المبيعات"), desk::Money::fmt(figures.value(QStringLiteral("sales"))) },
        { QStringLiteral("المتوقع نقداً"), desk::Money::fmt(expected) },
        { QStringLiteral("المعدود"), desk::Money::fmt(counted) },
        { QStringLiteral("الفرق"), desk::Money::signedFmt(diff) },
    };
    return doc;
}

} // namespace pharmacy
