#pragma once

#include "pharmacy/ui/screens/pos/pos_cart.h"

#include <QList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace desk {
class Chip;
}

namespace pharmacy {

// What a cart row asks of the counter when the cashier changes it.
struct CartRowActions
{
    std::function<void(const QString& unit)> unit;
    std::function<void(qint64 qty)> qty;
    std::function<void(double price)> price;
    std::function<void()> remove;
    // Enter in the row's quantity or price: back to the search box.
    std::function<void()> done;
};

// What a cart row shows of its line beside the item: the prescription mark and the batch
// its units are taken from first (a scanned pack's).
struct CartRowMarks
{
    bool prescription = false;
    QString batch; // "طبخة <number>", empty: none
};

// One line of the cart (object name "_CartRow"): the name and strength over the active
// ingredient and the scanned batch (led by "بوصفة", in red, for a prescription-only item), a chip per
// sale unit, the quantity stepper, the price (read-only without the "price" permission),
// the line's amount and a delete button.
class CartRow : public QWidget
{
    Q_OBJECT
public:
    CartRow(const PosCart::Line& line, bool canPrice, CartRowActions actions, CartRowMarks marks = {},
            QWidget* parent = nullptr);

    // Shows the line as it is now; a field being typed in keeps its text.
    void display(const PosCart::Line& line);
    // Narrow: the unit chips, the stepper and the price go to a second line under the
    // name, so that the name keeps its room in a narrow window.
    void setNarrow(bool narrow);
    bool narrow() const { return m_narrow; }

    QList<desk::Chip*> unitChips() const { return m_chips; }
    QPushButton* minus() const { return m_minus; }
    QPushButton* plus() const { return m_plus; }
    QLineEdit* qtyField() const { return m_qty; }
    QLineEdit* priceField() const { return m_price; }
    QLabel* amount() const { return m_amount; }
    QPushButton* removeButton() const { return m_remove; }
    const CartRowMarks& marks() const { return m_marks; }
    // The row's columns in the order of the headings: the item, its units, the quantity,
    // the price and the amount.
    QList<QWidget*> columns() const;

    static QString priceText(double price);

private:
    PosCart::Line m_line;
    CartRowActions m_actions;
    CartRowMarks m_marks;
    QList<desk::Chip*> m_chips;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
    QLineEdit* m_qty = nullptr;
    QLineEdit* m_price = nullptr;
    QLabel* m_amount = nullptr;
    QPushButton* m_remove = nullptr;
    QWidget* m_title = nullptr;
    QWidget* m_units = nullptr;
    QWidget* m_stepper = nullptr;
    QHBoxLayout* m_top = nullptr;
    QHBoxLayout* m_bottom = nullptr;
    QWidget* m_bottomLine = nullptr;
    bool m_narrow = false;
};

// The cart: an empty state, or the headings over one row per line, newest first.
class CartView : public QWidget
{
    Q_OBJECT
public:
    explicit CartView(QWidget* parent = nullptr);

    // Builds the rows again (after a line came, went or moved); `actionsFor` gives each
    // row's actions by its position, `marksFor` what it shows beside its item.
    void rebuild(const PosCart& cart, bool canPrice, const std::function<CartRowActions(int)>& actionsFor,
                 const std::function<CartRowMarks(int)>& marksFor = {});
    // Shows the lines' current figures in the rows as they are.
    void refresh(const PosCart& cart);

    const QList<CartRow*>& rows() const { return m_rows; }
    // The headings "الصنف", "الوحدة", "الكمية", "السعر", "المجموع", in that order.
    const QList<QWidget*>& headings() const { return m_headings; }
    bool showingEmpty() const;

    // Column widths shared by the headings and the rows.
    static constexpr int kUnitsWidth = 136;
    static constexpr int kQtyWidth = 104;
    static constexpr int kPriceWidth = 86;
    static constexpr int kAmountWidth = 104;
    static constexpr int kRemoveWidth = 28;
    static constexpr int kSpacing = 10;
    // A row's margins on the left and the right (not mirrored), the headings' too.
    static constexpr int kRowLeft = 14;
    static constexpr int kRowRight = 10;
    // Below this width the rows take two lines.
    static constexpr int kNarrowBelow = 660;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void arrange();

    QHBoxLayout* m_head = nullptr;
    QList<QWidget*> m_headings;
    QList<QWidget*> m_wideHeadings;
    bool m_narrow = false;
    QStackedWidget* m_stack = nullptr;
    QVBoxLayout* m_list = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<CartRow*> m_rows;
};

} // namespace pharmacy
