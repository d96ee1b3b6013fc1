#include "pharmacy/ui/screens/people/statement_screen.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/people/payment_entry_dialog.h"
#include "pharmacy/ui/screens/people/people_docs.h"
#include "pharmacy/ui/screens/people/people_words.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy {

using desk::Cell;
using desk::Row;

namespace {

desk::DeskPage::Options frame(Pharmacy& ph, const Row& person, bool suppliers)
{
    const PeopleWords& words = peopleWords(suppliers);
    QList<QWidget*> actions;
    auto* print = desk::iconButton(QStringLiteral("طباعة الكشف"), desk::Icon::Printer);
    print->setObjectName(QStringLiteral("printStatement"));
    actions << print;
    auto* edit = desk::iconButton(QStringLiteral("تعديل"), desk::Icon::Edit);
    edit->setObjectName(QStringLiteral("editPerson"));
    actions << edit;
    if (ph.desk().can(words.permission)) {
        auto* pay = desk::iconButton(words.payAction, desk::Icon::Cash, desk::ButtonKind::Primary);
        pay->setObjectName(QStringLiteral("payPerson"));
        actions << pay;
    }
    return { .title = desk::s(person.value(QStringLiteral("name"))),
             .subtitle = statementSubtitle(person, suppliers),
             .actions = actions,
             .body = new QWidget,
             .back = true };
}

Cell dash() { return desk::cellText(QStringLiteral("—")).withColor(desk::color::faint); }

// A running balance: below 0 its minus stays before its digits ("ل.س -1,500", not "1,500-").
Cell runningCell(double running) { return desk::money(running, true); }

} // namespace

QString statementSubtitle(const Row& person, bool suppliers)
{
    const QString phone = desk::s(person.value(QStringLiteral("phone"))).trimmed();
    const QString word = peopleWords(suppliers).word;
    return phone.isEmpty() ? word : phone + QStringLiteral(" · ") + word;
}

StatementScreen::StatementScreen(std::shared_ptr<Pharmacy> ph, Row person, bool suppliers, QWidget* parent)
    : desk::DeskPage(frame(*ph, person, suppliers), parent)
    , m_ph(ph)
    , m_opened(std::move(person))
    , m_suppliers(suppliers)
{
    setObjectName(QStringLiteral("statementScreen"));
    m_edit = findChild<QPushButton*>(QStringLiteral("editPerson"));
    m_pay = findChild<QPushButton*>(QStringLiteral("payPerson"));
    m_print = findChild<QPushButton*>(QStringLiteral("printStatement"));
    connect(m_edit, &QPushButton::clicked, this, &StatementScreen::edit);
    connect(m_print, &QPushButton::clicked, this, &StatementScreen::print);
    if (m_pay)
        connect(m_pay, &QPushButton::clicked, this, &StatementScreen::pay);

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    m_live = new desk::Live<Statement>(
        &m_ph->desk().db(),
        [this] {
            // Thousands of lines on a busy account: read on the store's worker, off the
            // painting path, with what it needs of the session taken here.
            const StatementRequest request = statementRequest(*m_ph, m_opened, m_suppliers);
            return m_live->offThread([request](desk::LocalDb& db) { return statement(db, request); });
        },
        [this](const Statement& data, QWidget* current) { return build(data, current); }, {}, body());
    column->addWidget(m_live);
    // A failed reload keeps the figures shown and says why; before the first answer, the
    // view itself shows the reason with a retry.
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) {
        if (m_live->hasData())
            desk::toast(this, error, true);
    });
}

std::optional<Statement> StatementScreen::current() const { return m_live->data(); }

Row StatementScreen::person() const { return m_live->data() ? m_live->data()->person : m_opened; }

void StatementScreen::edit() { editPerson(this, m_ph, m_suppliers, person()); }

void StatementScreen::pay() { paymentDialog(this, m_ph, person(), m_suppliers); }

void StatementScreen::print()
{
    const std::optional<Statement> shown = m_live->data();
    if (!shown)
        return;
    try {
        printStatement(*m_ph, *shown, m_suppliers);
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
    }
}

PaymentEntryDialog* StatementScreen::openLine(int row)
{
    const std::optional<Statement> shown = m_live->data();
    if (!shown || row < 0 || row >= shown->entries.size())
        return nullptr;
    return showPayment(this, m_ph, shown->entries[row]);
}

QWidget* StatementScreen::build(const Statement& data, QWidget* current)
{
    const PeopleWords& words = peopleWords(m_suppliers);
    const Row& p = data.person;

    // The title row follows an edit of the name or the phone.
    if (auto* title = findChild<desk::ElidedLabel*>(QStringLiteral("pageTitle")))
        title->setText(desk::s(p.value(QStringLiteral("name"))));
    if (auto* sub = findChild<desk::ElidedLabel*>(QStringLiteral("pageSubtitle")))
        sub->setText(statementSubtitle(p, m_suppliers));

    QWidget* content = current;
    if (!content) {
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        auto* cards = new QHBoxLayout;
        cards->setSpacing(12);
        m_count = new desk::StatCard({ .title = QStringLiteral("عدد الحركات"), .icon = desk::Icon::Receipt }, content);
        m_count->setObjectName(QStringLiteral("countCard"));
        m_limit = new desk::StatCard({ .title = QStringLiteral("سقف الدين"), .icon = desk::Icon::Shield, .color = desk::color::muted },
                                     content);
        m_limit->setObjectName(QStringLiteral("limitCard"));
        m_cards = cards;
        cards->addWidget(m_count, 1);
        cards->addWidget(m_limit, 1);
        column->addLayout(cards);
        m_list = new desk::DataList({ .columns = { { .title = QStringLiteral("التاريخ"), .flex = 2 },
                                                  { .title = QStringLiteral("البيان"), .flex = 4 },
                                                  { .title = words.chargeHeading, .flex = 2, .end = true },
                                                  { .title = words.settlementHeading, .flex = 2, .end = true },
                                                  { .title = QStringLiteral("الرصيد"), .flex = 2, .end = true } },
                                      .empty = new desk::EmptyState({ .icon = desk::Icon::Receipt,
                                                                      .title = QStringLiteral("لا توجد حركات بعد") }),
                                      // A payment's line opens it: its receipt, and cancelling it.
                                      .onTap = [this](int row) { openLine(row); } },
                                    content);
        m_list->setObjectName(QStringLiteral("statementList"));
        column->addWidget(m_list, 1);
    }

    // The owed card: the balance above 0 in the kind's colour, else 0 in green, with a
    // credit shown under it. A card keeps the colour it was made with: another colour
    // takes a new card in its place.
    const double balance = desk::n(p.value(QStringLiteral("balance")));
    const QColor owedColor = balance > 0 ? words.owedColor : desk::color::success;
    if (!m_owed || m_owedColor != owedColor) {
        auto* fresh = new desk::StatCard({ .title = words.owedCard, .icon = desk::Icon::Wallet, .color = owedColor }, content);
        fresh->setObjectName(QStringLiteral("owedCard"));
        if (m_owed) {
            m_cards->replaceWidget(m_owed, fresh);
            delete m_owed;
        } else {
            m_cards->insertWidget(0, fresh, 1);
        }
        m_owed = fresh;
        m_owedColor = owedColor;
    }
    m_owed->setValue(desk::Money::fmt(std::max(balance, 0.0)));
    m_owed->setNote(balance < 0 ? QStringLiteral("له رصيد ") + desk::Money::fmt(std::abs(balance)) : QString());

    m_count->setValue(QString::number(data.entries.size()));

    const double limit = desk::n(p.value(QStringLiteral("credit_limit")));
    m_limit->setVisible(!m_suppliers && limit > 0);
    if (!m_suppliers && limit > 0)
        m_limit->setValue(desk::Money::fmt(limit));

    QList<desk::CellRow> rows;
    rows.reserve(data.entries.size());
    for (const StatementEntry& e : data.entries) {
        desk::Cell label = desk::cellText(e.label);
        if (e.reversed)
            label = label.withPill(QStringLiteral("ملغاة"), desk::color::danger);
        else if (e.reversal)
            label = label.withColor(desk::color::muted);
        rows.append({ desk::cellText(desk::dateFmt(desk::parseDate(e.date))),
                      label,
                      e.charge > 0 ? desk::money(e.charge) : dash(),
                      e.settlement > 0 ? desk::money(e.settlement, false, desk::color::success) : dash(),
                      runningCell(e.running) });
    }
    m_list->setRows(std::move(rows));
    return content;
}

} // namespace pharmacy
