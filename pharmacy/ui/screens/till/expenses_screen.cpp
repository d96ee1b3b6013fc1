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

#include <QComboBox>
#include <QHBoxLayout>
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

    desk::FormDialog::SyncSave save = [ph, category, amount, payee, note]() -> QString {
        QString key = desk::s(category->value());
        if (key.isEmpty())
            key = kOther;
        ph->expense(key, note->text().trimmed(), payee->text().trimmed(), desk::n(amount->text().trimmed()));
        return {};
    };
    desk::FormDialog::Options options { .title = QStringLiteral("مصروف جديد"),
                                        .fields = { category, amount, payee, note },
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
        &m_ph->desk().db(), [this] { return Data { m_ph->expenses(), m_ph->monthExpenses() }; },
        [this](const Data& data, QWidget* current) { return build(data, current); }, {}, body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

QWidget* ExpensesScreen::build(const Data& data, QWidget* current)
{
    QList<desk::CellRow> rows;
    rows.reserve(data.rows.size());
    for (const Row& r : data.rows) {
        const QString key = desk::s(r.value(QStringLiteral("category")));
        rows.append({ desk::cellText(desk::dateFmt(desk::parseDate(r.value(QStringLiteral("spent_on"))))),
                      desk::pillCell(Pharmacy::expenseCategoryLabel(key), desk::color::accent),
                      textOrDash(r.value(QStringLiteral("payee"))),
                      textOrDash(r.value(QStringLiteral("note"))),
                      desk::money(r.value(QStringLiteral("amount")), true) });
    }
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
                                                                  .title = QStringLiteral("لا مصاريف مسجلة") }) },
                                content);
    m_list->setObjectName(QStringLiteral("expensesList"));
    column->addWidget(m_list, 1);
    return content;
}

} // namespace pharmacy
