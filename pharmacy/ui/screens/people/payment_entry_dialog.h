#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/kit/dialogs.h"
#include "pharmacy/core/people.h"

#include <memory>

class QLabel;
class QPushButton;

namespace pharmacy {

class Pharmacy;

// One payment of a statement (object name "paymentEntry"): what it is, its day and amount,
// who recorded it, and whether it was cancelled. "طباعة الإيصال" prints its receipt and
// stays open; "إلغاء الدفعة", offered when the user may cancel it, closes it and asks the
// reason (reverseEntryDialog) over the same page; otherwise the line under the amount says
// why it cannot be cancelled. "إغلاق" closes.
class PaymentEntryDialog : public desk::DeskDialog
{
    Q_OBJECT
public:
    PaymentEntryDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, desk::Row payment, StatementEntry entry);

    QPushButton* printButton() const { return m_print; }
    QPushButton* reverseButton() const { return m_reverse; } // null when it cannot be cancelled
    QPushButton* closeButton() const { return m_close; }
    QLabel* refusal() const { return m_refusal; }            // null when it can be

private:
    void print();
    void openReverse();

    QWidget* m_context;
    std::shared_ptr<Pharmacy> m_ph;
    desk::Row m_payment;
    StatementEntry m_entry;
    QPushButton* m_print = nullptr;
    QPushButton* m_reverse = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_refusal = nullptr;
};

// Opens the payment of a statement line over `context` (the page it belongs to); null when
// the line is not a payment or the payment is gone.
PaymentEntryDialog* showPayment(QWidget* context, std::shared_ptr<Pharmacy> ph, const StatementEntry& entry);

} // namespace pharmacy
