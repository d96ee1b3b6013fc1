#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace desk {
class FormDialog;
}

namespace pharmacy {

class Pharmacy;

// Asks why a payment or an expense (`table` ph_payments or ph_expenses, its id) is
// cancelled, over `context` (it belongs to that page), and cancels it with a reversing
// entry (Pharmacy::reversePayment / reverseExpense). `summary` says which entry it is. A
// refusal shows in the dialog, which stays open. `done` receives whether it was cancelled.
desk::FormDialog* reverseEntryDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, const QString& table, const QString& id,
                                     const QString& summary, std::function<void(bool)> done = {});

} // namespace pharmacy
