#include "pharmacy/ui/screens/pos/pos_cart.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"

#include <algorithm>

namespace pharmacy {

void PosCart::add(const Row& item, const QString& batchId)
{
    const QString id = desk::s(item.value(QStringLiteral("id")));
    for (int k = 0; k < m_lines.size(); ++k) {
        Line& line = m_lines[k];
        if (desk::s(line.item.value(QStringLiteral("id"))) == id && line.unit == QLatin1String("pack")
            && line.batchId == batchId) {
            Line grown = line;
            grown.qty += 1;
            m_lines.removeAt(k);
            m_lines.prepend(grown);
            return;
        }
    }
    m_lines.prepend({ .item = item, .unit = QStringLiteral("pack"), .qty = 1,
                      .price = Pharmacy::priceFor(item, QStringLiteral("pack")), .batchId = batchId });
}

void PosCart::setUnit(int index, const QString& unit)
{
    if (index < 0 || index >= m_lines.size())
        return;
    m_lines[index].unit = unit;
    m_lines[index].price = Pharmacy::priceFor(m_lines[index].item, unit);
}

void PosCart::setQty(int index, qint64 qty)
{
    if (index >= 0 && index < m_lines.size())
        m_lines[index].qty = qty > 0 ? qty : 1;
}

void PosCart::setPrice(int index, double price)
{
    if (index >= 0 && index < m_lines.size())
        m_lines[index].price = price;
}

void PosCart::remove(int index)
{
    if (index >= 0 && index < m_lines.size())
        m_lines.removeAt(index);
}

PosFigures PosFigures::of(const QList<PosCart::Line>& lines, const QString& discountText, const QString& paidText)
{
    PosFigures f;
    for (const PosCart::Line& line : lines)
        f.subtotal += line.price * double(line.qty);
    f.discount = std::clamp(desk::n(discountText), 0.0, std::max(f.subtotal, 0.0));
    f.total = desk::Money::round(f.subtotal - f.discount);
    f.paidGiven = !paidText.trimmed().isEmpty();
    f.paid = f.paidGiven ? desk::n(paidText) : f.total;
    f.change = f.paid > f.total ? f.paid - f.total : 0;
    f.debt = f.paid < f.total ? f.total - f.paid : 0;
    return f;
}

QString checkoutRefusal(const PosFigures& f, const Pharmacy& pharmacy, bool hasCustomer)
{
    using Kind = Pharmacy::SaleRefusal::Kind;
    const Pharmacy::SaleRefusal refusal = pharmacy.saleRefusal(f.subtotal, f.discount, f.debt, hasCustomer);
    switch (refusal.kind) {
    case Kind::none: return {};
    case Kind::creditNeedsRight: // the sentence, its full stop replaced by what to do
        return refusal.text.chopped(1) + QStringLiteral(": يُدفع المبلغ كاملاً.");
    case Kind::creditNeedsCustomer: return QStringLiteral("المبلغ المدفوع أقل من الإجمالي: ") + refusal.text;
    case Kind::discountNeedsRight:
    case Kind::discountAboveShare: break;
    }
    return refusal.text;
}

} // namespace pharmacy
