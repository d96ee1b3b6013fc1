#include "pharmacy/ui/screens/till/expenses_screen.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/money_fields.h"
#include "pharmacy/ui/screens/people/reverse_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Row;

namespace {

const QString kOther = QStringLiteral("other");

desk::DeskPage::Options frame()
{
    auto* add = desk::iconButton(QStringLiteral("مصروف جديد"), desk::Icon::Plus, desk::ButtonKind::Primary);
    add->setObjectName(QStringLiteral("newExpense"));
    return { .title = QStringLiteral("المصاريف"),
             .subtitle = QStringLiteral("الإيجار، الرواتب، الكهرباء… لتعرف ربحك الصافي"),
             .actions = { add },
             .body = new QWidget };
}

// A text cell, or a dash when there is nothing to show.
desk::Cell textOrDash(const QVariant& value)
{
    const QString text = desk::s(value);
    return text.isEmpty() ? desk::cellText(QStringLiteral("—")).withColor(desk::color::faint) : desk::cellText(text);
}

} // namespace

QCoro::Task<bool> addExpense(QWidget* context, std::shared_ptr<Pharmacy> ph)
{
    desk::Dropdown::Entries entries;
    for (const auto& [key, label] : Pharmacy::expenseCategories())
        entries.append({ key, label });
    auto* category = new desk::Dropdown({ .label = QStringLiteral("البند"), .value = kOther, .entries = entries });
    category->setObjectName(QStringLiteral("expenseCategory"));
    // An empty choice goes back to "other".
    QObject::connect(category->comboBox(), &QComboBox::currentIndexChanged, category, [category](int index) {
        if (index < 0)
            category->setValue(kOther);
    });
    auto* amount = new desk::Field({ .label = QStringLiteral("المبلغ"),
                                     .number = true,
                                     .autofocus = true,
                                     .suffix = desk::Money::symbol() });
    amount->setObjectName(QStringLiteral("expenseAmount"));
    auto* payee = new desk::Field({ .label = QStringLiteral("الجهة (اختياري)") });
    payee->setObjectName(QStringLiteral("expensePayee"));
    auto* note = new desk::Field({ .label = QStringLiteral("ملاحظة") });
    note->setObjectName(QStringLiteral("expenseNote"));
    // Paid in cash from the drawer, or otherwise; on its own day for owners and managers.
    auto method = std::make_shared<QString>();
    QWidget* methods = methodChooser(ph->methods(), method);
    desk::Field* day = dayField(*ph);
    QList<QWidget*> fields { category, amount, methods };
    if (day)
        fields << day;
    fields << payee << note;

    desk::FormDialog::SyncSave save = [ph, category, amount, payee, note, method, day]() -> QString {
        QString key = desk::s(category->value());
        if (key.isEmpty())
            key = kOther;
        ph->expense(key, note->text().trimmed(), payee->text().trimmed(), desk::n(amount->text().trimmed()), *method,
                    day ? day->text() : QString());
        return {};
    };
    desk::FormDialog::Options options { .title = QStringLiteral("مصروف جديد"),
                                        .fields = fields,
                                        .onSave = save,
                                        .width = 520 };
    co_return co_await desk::FormDialog::ask(context, std::move(options));
}

ExpensesScreen::ExpensesScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage(frame(), parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("expensesScreen"));
    if (auto* add = findChild<QPushButton*>(QStringLiteral("newExpense")))
        connect(add, &QPushButton::clicked, this, [this] { addExpense(this, m_ph); });

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    m_live = new desk::Live<Data>(
        &m_ph->desk().db(),
        [this] {
            Data data { m_ph->expenses(), m_ph->monthExpenses() };
            QStringList ids;
            for (const Row& r : data.rows)
                ids << desk::s(r.value(QStringLiteral("id")));
            data.reversed = Pharmacy::reversedAmong(m_ph->desk().db(), QStringLiteral("ph_expenses"), ids);
            return data;
        },
        [this](const Data& data, QWidget* current) { return build(data, current); }, {}, body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

desk::FormDialog* ExpensesScreen::reverse(int row)
{
    if (row < 0 || row >= m_shown.size())
        return nullptr;
    const Row expense = m_shown[row];
    const QString id = desk::s(expense.value(QStringLiteral("id")));
    // The rules say whether it can be cancelled: an entry that cannot says why at once.
    if (const QString refusal = m_ph->reversalRefusal(QStringLiteral("ph_expenses"), id); !refusal.isEmpty()) {
        desk::toast(this, refusal, true);
        return nullptr;
    }
    const QString payee = desk::s(expense.value(QStringLiteral("payee"))).trimmed();
    const QString summary = Pharmacy::expenseCategoryLabel(desk::s(expense.value(QStringLiteral("category"))))
        + (payee.isEmpty() ? QString() : QStringLiteral(" · ") + payee) + QStringLiteral(" · ")
        + desk::Money::fmt(expense.value(QStringLiteral("amount"))) + QStringLiteral(" · ")
        + desk::dateFmt(desk::parseDate(expense.value(QStringLiteral("spent_on"))));
    const QPointer<ExpensesScreen> self = this;
    return reverseEntryDialog(this, m_ph, QStringLiteral("ph_expenses"), id, summary, [self](bool done) {
        if (done && self)
            desk::toast(self, QStringLiteral("أُلغي المصروف."));
    });
}

QWidget* ExpensesScreen::build(const Data& data, QWidget* current)
{
    QList<desk::CellRow> rows;
    rows.reserve(data.rows.size());
    for (const Row& r : data.rows) {
        const QString key = desk::s(r.value(QStringLiteral("category")));
        // A cancelled expense is marked; the entry that cancels it says why.
        desk::Cell note = textOrDash(r.value(QStringLiteral("note")));
        desk::Cell amount = desk::money(r.value(QStringLiteral("amount")), true);
        if (data.reversed.contains(desk::s(r.value(QStringLiteral("id"))))) {
            note = note.withPill(QStringLiteral("ملغاة"), desk::color::danger);
            amount = amount.withColor(desk::color::faint);
        } else if (Pharmacy::isReversal(r)) {
            const QString why = desk::s(r.value(QStringLiteral("note"))).trimmed();
            note = desk::cellText(why.isEmpty() ? QStringLiteral("إلغاء مصروف") : QStringLiteral("إلغاء مصروف: ") + why)
                       .withColor(desk::color::muted);
            amount = amount.withColor(desk::color::muted);
        }
        rows.append({ desk::cellText(desk::dateFmt(desk::parseDate(r.value(QStringLiteral("spent_on"))))),
                      desk::pillCell(Pharmacy::expenseCategoryLabel(key), desk::color::accent),
                      textOrDash(r.value(QStringLiteral("payee"))),
                      note,
                      amount });
    }
    m_shown = data.rows;
    if (current) {
        m_month->setValue(desk::Money::fmt(data.month));
        m_list->setRows(std::move(rows));
        return current;
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* cards = new QHBoxLayout;
    m_month = new desk::StatCard({ .title = QStringLiteral("مصاريف هذا الشهر"),
                                   .value = desk::Money::fmt(data.month),
                                   .icon = desk::Icon::Wallet,
                                   .color = desk::color::danger },
                                 content);
    m_month->setObjectName(QStringLiteral("monthCard"));
    cards->addWidget(m_month, 1);
    cards->addStretch(3);
    column->addLayout(cards);
    m_list = new desk::DataList({ .columns = { { .title = QStringLiteral("التاريخ"), .flex = 2 },
                                              { .title = QStringLiteral("البند"), .flex = 2 },
                                              { .title = QStringLiteral("الجهة"), .flex = 2 },
                                              { .title = QStringLiteral("ملاحظة"), .flex = 3 },
                                              { .title = QStringLiteral("المبلغ"), .flex = 2, .end = true } },
                                  .rows = std::move(rows),
                                  .empty = new desk::EmptyState({ .icon = desk::Icon::Receipt,
                                                                  .title = QStringLiteral("لا مصاريف مسجلة") }),
                                  // An expense recorded wrongly is cancelled from its row.
                                  .onTap = m_ph->desk().can(QStringLiteral("expenses"))
                                      ? std::function<void(int)>([this](int row) { reverse(row); })
                                      : std::function<void(int)>() },
                                content);
    m_list->setObjectName(QStringLiteral("expensesList"));
    column->addWidget(m_list, 1);
    return content;
}

} // namespace pharmacy
