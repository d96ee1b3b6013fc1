#include "pharmacy/ui/screens/people/people_screen.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/list_page.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/people_words.h"
#include "pharmacy/ui/screens/people/statement_screen.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy {

using desk::Cell;
using desk::Row;
using desk::Rows;

namespace {

desk::DeskPage::Options frame(bool suppliers)
{
    const PeopleWords& words = peopleWords(suppliers);
    auto* add = desk::iconButton(words.newOne, desk::Icon::Plus, desk::ButtonKind::Primary);
    add->setObjectName(QStringLiteral("newPerson"));
    return { .title = words.title, .subtitle = words.subtitle, .actions = { add }, .body = new QWidget };
}

// A balance as the lists show it: owed in the kind's colour, nothing as a grey dash,
// credit in green with "له رصيد".
Cell balanceCell(double balance, bool suppliers)
{
    if (balance > 0)
        return desk::money(balance, true, peopleWords(suppliers).owedColor);
    if (balance < 0)
        return desk::cellText(QStringLiteral("له رصيد ") + desk::Money::fmt(std::abs(balance))).withColor(desk::color::success);
    return desk::cellText(QStringLiteral("—")).withColor(desk::color::faint);
}

QString totalText(bool suppliers, double total)
{
    return peopleWords(suppliers).totalLabel + QStringLiteral(": ") + desk::Money::fmt(total);
}

} // namespace

PeopleScreen::PeopleScreen(std::shared_ptr<Pharmacy> ph, bool suppliers, QWidget* parent)
    : desk::DeskPage(frame(suppliers), parent)
    , m_ph(ph)
    , m_suppliers(suppliers)
{
    setObjectName(suppliers ? QStringLiteral("suppliersScreen") : QStringLiteral("customersScreen"));
    const PeopleWords& words = peopleWords(suppliers);
    if (auto* add = findChild<QPushButton*>(QStringLiteral("newPerson")))
        connect(add, &QPushButton::clicked, this, [this] { editPerson(this, m_ph, m_suppliers); });

    m_total = new desk::Pill(totalText(suppliers, 0), words.owedColor);
    m_total->setObjectName(QStringLiteral("owedTotal"));
    auto* page = new desk::ListPage({ .search = { .onChanged = [this](const QString& text) {
                                                     m_search = text;
                                                     refilter();
                                                 },
                                                 .hint = QStringLiteral("ابحث بالاسم أو الهاتف…"),
                                                 .width = 320 },
                                      .searchName = QStringLiteral("peopleSearch"),
                                      .filters = { { .label = words.debtFilter, .name = QStringLiteral("debtOnly") } },
                                      .onToggled =
                                          [this](int, bool on) {
                                              m_debtOnly = on;
                                              refilter();
                                          },
                                      .trailing = { m_total },
                                      .spacing = 10 },
                                    body());
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    m_searchBox = page->searchBox();
    m_chip = page->chips().value(0);

    auto load = [this]() -> Data {
        return { .rows = people(*m_ph, m_suppliers, m_search, m_debtOnly), .total = owedTotal(*m_ph, m_suppliers) };
    };
    m_live = new desk::Live<Data>(
        &m_ph->desk().db(), load, [this](const Data& data, QWidget* current) { return build(data, current); },
        { m_search, m_debtOnly }, page);
    page->setList(m_live);
    // A failed load leaves what is shown; the pharmacist hears why.
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

QWidget* PeopleScreen::build(const Data& data, QWidget* current)
{
    m_total->setText(totalText(m_suppliers, data.total));
    QList<desk::CellRow> rows;
    rows.reserve(data.rows.size());
    for (const Row& r : data.rows) {
        rows.append({ desk::cellText(desk::s(r.value(QStringLiteral("name"))), true, desk::s(r.value(QStringLiteral("notes")))),
                      desk::cellText(desk::s(r.value(QStringLiteral("phone")))),
                      balanceCell(desk::n(r.value(QStringLiteral("balance"))), m_suppliers) });
    }
    if (current) {
        m_list->setRows(std::move(rows));
        return current;
    }
    const PeopleWords& words = peopleWords(m_suppliers);
    m_list = new desk::DataList({ .columns = { { .title = QStringLiteral("الاسم"), .flex = 4 },
                                              { .title = QStringLiteral("الهاتف"), .flex = 2 },
                                              { .title = QStringLiteral("الرصيد"), .flex = 2, .end = true } },
                                  .rows = std::move(rows),
                                  .empty = new desk::EmptyState({ .icon = desk::Icon::Users,
                                                                  .title = words.emptyTitle,
                                                                  .message = QStringLiteral("أضفهم ليظهر حسابهم هنا.") }),
                                  .onTap = [this](int row) {
                                      const Rows now = shown();
                                      if (row >= 0 && row < now.size())
                                          openStatement(now[row]);
                                  } });
    m_list->setObjectName(QStringLiteral("peopleList"));
    return m_list;
}

Rows PeopleScreen::shown() const
{
    return m_live->data() ? m_live->data()->rows : Rows {};
}

void PeopleScreen::refilter()
{
    m_live->setDeps({ m_search, m_debtOnly });
}

void PeopleScreen::openStatement(const Row& person)
{
    desk::DeskShell* shell = desk::DeskShell::find(this);
    if (!shell)
        return;
    shell->push(new StatementScreen(m_ph, person, m_suppliers), this);
}

} // namespace pharmacy
