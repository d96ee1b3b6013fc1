#pragma once

#include "desk/ui/kit/dialogs.h"

#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;

namespace pharmacy {

// What the sale-done dialog tells of a recorded sale.
struct DoneSale
{
    qint64 number = 0;
    double total = 0;
    double change = 0;   // handed back
    double onAccount = 0; // left on the customer's account
    QString customer;     // the customer's name, with a remainder on the account
    double balance = 0;   // what the customer owes now, this sale included
    QStringList prescriptions; // the prescription-only items sold
};

// After a sale (object name "_DoneDialog"): a check mark, "تم البيع", the sale's number
// and total and, when money goes back, "أعد للزبون" with the change; what went on the
// customer's account, and a reminder to keep the prescription of prescription-only items.
// "طباعة  (P)" (or the key P) prints the receipt; "بيع جديد  (Enter)", focused, closes it
// (so does Esc).
class DoneDialog : public desk::DeskDialog
{
    Q_OBJECT
public:
    // `print` gets the dialog (a failure to print shows in it).
    DoneDialog(QWidget* owner, const DoneSale& sale, std::function<void(QWidget* dialog)> print);

    QPushButton* printButton() const { return m_print; }
    QPushButton* newSaleButton() const { return m_newSale; }
    QLabel* changeLabel() const { return m_change; }
    QLabel* numberLabel() const { return m_number; }
    QLabel* totalLabel() const { return m_total; }
    // Null when nothing went on the account / no prescription-only item was sold.
    QLabel* accountLabel() const { return m_account; }
    QLabel* prescriptionLabel() const { return m_prescription; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void(QWidget*)> m_printAction;
    QPushButton* m_print = nullptr;
    QPushButton* m_newSale = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_change = nullptr;
    QLabel* m_account = nullptr;
    QLabel* m_prescription = nullptr;
};

} // namespace pharmacy
