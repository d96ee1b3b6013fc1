#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <memory>

namespace desk {
class DataList;
class FormDialog;
class StatCard;
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;

// The new-expense dialog: the category (starting at "other"), the amount, how it was paid
// (cash from the drawer, or another method), its day for owners and managers, the payee
// and a note. A refusal shows in the dialog, which stays open. Answers whether one was saved.
QCoro::Task<bool> addExpense(QWidget* context, std::shared_ptr<Pharmacy> ph);

// The expenses ("المصاريف"): this month's total and the recorded expenses, newest first; a
// cancelled one marked "ملغاة" beside the entry that cancels it.
class ExpensesScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    struct Data
    {
        desk::Rows rows;
        double month = 0;
        QSet<QString> reversed {}; // of the rows, those cancelled since
    };

    explicit ExpensesScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    desk::StatCard* monthCard() const { return m_month; }
    desk::DataList* list() const { return m_list; }
    desk::Live<Data>* live() const { return m_live; }

    // Asks why the expense of row `row` is cancelled and cancels it; an expense that cannot
    // be cancelled says why in a toast (null then). Rows react to clicks with "expenses".
    desk::FormDialog* reverse(int row);

private:
    QWidget* build(const Data& data, QWidget* current);

    std::shared_ptr<Pharmacy> m_ph;
    desk::StatCard* m_month = nullptr;
    desk::DataList* m_list = nullptr;
    desk::Live<Data>* m_live = nullptr;
    desk::Rows m_shown; // the rows as listed
};

} // namespace pharmacy
