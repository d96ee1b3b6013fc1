#pragma once

#include "pharmacy/ui/screens/pos/pos_cart.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pharmacy {

class ChoiceChip;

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

// One line of the cart (object name "_CartRow"): the name and strength over the active
// ingredient, a chip per sale unit, the quantity stepper, the price (read-only without
// the "price" permission), the line's amount and a delete button.
class CartRow : public QWidget
{
    Q_OBJECT
public:
    CartRow(const PosCart::Line& line, bool canPrice, CartRowActions actions, QWidget* parent = nullptr);

    // Shows the line as it is now; a field being typed in keeps its text.
    void display(const PosCart::Line& line);

    QList<ChoiceChip*> unitChips() const { return m_chips; }
    QPushButton* minus() const { return m_minus; }
    QPushButton* plus() const { return m_plus; }
    QLineEdit* qtyField() const { return m_qty; }
    QLineEdit* priceField() const { return m_price; }
    QLabel* amount() const { return m_amount; }
    QPushButton* removeButton() const { return m_remove; }

    static QString priceText(double price);

private:
    PosCart::Line m_line;
    CartRowActions m_actions;
    QList<ChoiceChip*> m_chips;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
    QLineEdit* m_qty = nullptr;
    QLineEdit* m_price = nullptr;
    QLabel* m_amount = nullptr;
    QPushButton* m_remove = nullptr;
};

// The cart: an empty state, or the headings over one row per line, newest first.
class CartView : public QWidget
{
    Q_OBJECT
public:
    explicit CartView(QWidget* parent = nullptr);

    // Builds the rows again (after a line came, went or moved); `actionsFor` gives each
    // row's actions by its position.
    void rebuild(const PosCart& cart, bool canPrice, const std::function<CartRowActions(int)>& actionsFor);
    // Shows the lines' current figures in the rows as they are.
    void refresh(const PosCart& cart);

    const QList<CartRow*>& rows() const { return m_rows; }
    bool showingEmpty() const;

    // Column widths shared by the headings and the rows.
    static constexpr int kUnitsWidth = 176;
    static constexpr int kQtyWidth = 124;
    static constexpr int kPriceWidth = 108;
    static constexpr int kAmountWidth = 116;
    static constexpr int kRemoveWidth = 34;

private:
    QStackedWidget* m_stack = nullptr;
    QVBoxLayout* m_list = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<CartRow*> m_rows;
};

} // namespace pharmacy
