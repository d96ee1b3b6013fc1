#pragma once

#include "desk/core/util/util.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/pos/pos_cart.h"

#include <QFrame>
#include <QList>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QButtonGroup;

namespace desk {
class BusyButton;
class Chip;
class Field;
}

namespace pharmacy {

// What the payment panel asks of the counter.
struct PaymentActions
{
    std::function<void()> pickCustomer;
    std::function<void()> clearCustomer;
    std::function<void(const QString& method)> method;
    std::function<void()> changed;  // the discount or the paid amount was typed
    std::function<void()> checkout; // the button, or Enter in "المدفوع"
};

// The counter's payment column, 360 wide: the customer, the discount and paid fields,
// a chip per payment method (in the server's order), the summary, the total in large
// type and the checkout button. Its fields stay in place whatever customer is chosen.
class PaymentPanel : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWidth = 360;

    PaymentPanel(const Labels& methods, PaymentActions actions, QWidget* parent = nullptr);

    void setCustomer(const std::optional<desk::Row>& customer);
    void setMethod(const QString& method);
    void setFigures(const PosFigures& figures, bool cartEmpty);
    void setBusy(bool busy);
    void clearAmounts();

    QString discountText() const;
    QString paidText() const;
    void setAmounts(const QString& discount, const QString& paid);

    desk::Field* discountField() const { return m_discount; }
    desk::Field* paidField() const { return m_paid; }
    QPushButton* customerButton() const { return m_customer; }
    QPushButton* clearCustomerButton() const { return m_clearCustomer; }
    QLabel* previousDebt() const { return m_previous; }
    QList<desk::Chip*> methodChips() const { return m_methods; }
    desk::BusyButton* checkoutButton() const { return m_checkout; }
    // The summary line of `key` ("subtotal", "discount", "change", "debt", "limit": the
    // remainder takes the customer over the credit limit): its value label.
    QLabel* summaryValue(const QString& key) const;
    bool summaryShown(const QString& key) const;
    QLabel* totalLabel() const { return m_total; }

private:
    QWidget* summaryLine(const QString& key, const QString& label, const QColor& color);

    PaymentActions m_actions;
    std::optional<desk::Row> m_customerRow;
    QPushButton* m_customer = nullptr;
    QPushButton* m_clearCustomer = nullptr;
    QLabel* m_previous = nullptr;
    desk::Field* m_discount = nullptr;
    desk::Field* m_paid = nullptr;
    QList<desk::Chip*> m_methods;
    QMap<QString, QWidget*> m_lines;
    QMap<QString, QLabel*> m_values;
    QLabel* m_total = nullptr;
    desk::BusyButton* m_checkout = nullptr;
    bool m_busy = false;
    bool m_cartEmpty = true;
};

} // namespace pharmacy
