#pragma once

#include "pharmacy/core/pharmacy.h"

#include <QList>
#include <QString>

namespace pharmacy {

// The cart being prepared at the counter, newest line first. Nothing of it is stored
// until the sale is recorded by Pharmacy::sell.
class PosCart
{
public:
    using Line = Pharmacy::CartLine;

    const QList<Line>& lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    int size() const { return int(m_lines.size()); }

    // One pack more of `item`: its pack line grows by one and moves to the top, or a new
    // pack line at its pack price opens the cart. A pack scanned with its batch (`batchId`,
    // its units taken from that batch first) joins only a line of that batch, and a pack
    // without one only a line without: a line is one item, in one unit, from one batch or
    // none, so that each scanned pack's units come from the batch it names.
    void add(const Row& item, const QString& batchId = {});
    // The unit of a line; its price becomes that unit's price.
    void setUnit(int index, const QString& unit);
    // A quantity below 1 counts as 1.
    void setQty(int index, qint64 qty);
    void setPrice(int index, double price);
    void remove(int index);
    void clear() { m_lines.clear(); }
    void setLines(QList<Line> lines) { m_lines = std::move(lines); }

private:
    QList<Line> m_lines;
};

// What the payment panel shows for a cart, a discount text and a paid text (an empty
// paid text means paid in full).
struct PosFigures
{
    double subtotal = 0; // not rounded
    double discount = 0; // limited to 0 .. subtotal
    double total = 0;    // money-rounded
    double paid = 0;
    double change = 0;   // handed back: paid above the total
    double debt = 0;     // left on the customer's account: paid below the total
    bool paidGiven = false;

    static PosFigures of(const QList<PosCart::Line>& lines, const QString& discountText, const QString& paidText);
};

// What the counter shows before it asks for the sale: the sale's own refusal
// (Pharmacy::saleRefusal) with, for an unpaid remainder, what the cashier can do about it.
// Empty when the sale may be asked for.
QString checkoutRefusal(const PosFigures& figures, const Pharmacy& pharmacy, bool hasCustomer);

} // namespace pharmacy
