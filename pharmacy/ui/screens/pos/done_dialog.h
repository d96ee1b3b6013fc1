#pragma once

#include "desk/ui/kit/dialogs.h"

#include <functional>

class QLabel;
class QPushButton;

namespace pharmacy {

// After a sale (object name "_DoneDialog"): a check mark, "تم البيع", the sale's number
// and total and, when money goes back, "أعد للزبون" with the change. "طباعة  (P)" (or the
// key P) prints the receipt; "بيع جديد  (Enter)", focused, closes it (so does Esc).
class DoneDialog : public desk::DeskDialog
{
    Q_OBJECT
public:
    // `print` gets the dialog (a failure to print shows in it).
    DoneDialog(QWidget* owner, qint64 number, double total, double change, std::function<void(QWidget* dialog)> print);

    QPushButton* printButton() const { return m_print; }
    QPushButton* newSaleButton() const { return m_newSale; }
    QLabel* changeLabel() const { return m_change; }
    QLabel* numberLabel() const { return m_number; }
    QLabel* totalLabel() const { return m_total; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void(QWidget*)> m_printAction;
    QPushButton* m_print = nullptr;
    QPushButton* m_newSale = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_change = nullptr;
};

} // namespace pharmacy
