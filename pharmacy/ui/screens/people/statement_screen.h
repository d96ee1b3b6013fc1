#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/core/people.h"

#include <QColor>
#include <optional>
#include <memory>

class QHBoxLayout;
class QPushButton;

namespace desk {
class DataList;
class StatCard;
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;
class PaymentEntryDialog;

// A customer's or supplier's statement, pushed over the list: what they owe (or are
// owed), how many lines, a customer's credit limit, and every sale or purchase and
// payment with the running balance, newest first (a cancelled payment marked "ملغاة",
// its reversal a line of its own). It follows every change of the database, so a payment
// or an edit shows at once. A payment's line opens it; the statement prints. Esc or the
// back button closes it.
class StatementScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    StatementScreen(std::shared_ptr<Pharmacy> ph, desk::Row person, bool suppliers, QWidget* parent = nullptr);

    // The latest statement (none until the first load).
    std::optional<Statement> current() const;
    desk::DataList* list() const { return m_list; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* payButton() const { return m_pay; } // null without the permission
    QPushButton* printButton() const { return m_print; }

    void edit();
    void pay();
    // Prints the statement shown (nothing before the first load); a failure is toasted.
    void print();
    // Opens the payment of line `row` (newest first); null for a line that is no payment.
    PaymentEntryDialog* openLine(int row);

private:
    QWidget* build(const Statement& data, QWidget* current);
    // The person as stored now, or as opened.
    desk::Row person() const;

    std::shared_ptr<Pharmacy> m_ph;
    const desk::Row m_opened;
    const bool m_suppliers;
    QPushButton* m_edit = nullptr;
    QPushButton* m_pay = nullptr;
    QPushButton* m_print = nullptr;
    desk::Live<Statement>* m_live = nullptr;
    QHBoxLayout* m_cards = nullptr;
    desk::StatCard* m_owed = nullptr;
    QColor m_owedColor;
    desk::StatCard* m_count = nullptr;
    desk::StatCard* m_limit = nullptr;
    desk::DataList* m_list = nullptr;
};

// The statement page's subtitle: the phone, when there is one, and the kind's word.
QString statementSubtitle(const desk::Row& person, bool suppliers);

} // namespace pharmacy
