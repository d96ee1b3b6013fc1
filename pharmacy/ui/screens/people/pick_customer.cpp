#include "pharmacy/ui/screens/people/pick_customer.h"

#include "desk/core/session/desk.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/pending.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/pick_person.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Row;
using desk::Rows;

PickPerson::PickPerson(std::shared_ptr<Pharmacy> ph, QWidget* owner)
    : desk::DeskDialog(owner)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("pickCustomer"));
    setWindowTitle(QStringLiteral("اختر الزبون"));
    setFixedSize(480, 440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(desk::styledLabel(QStringLiteral("اختر الزبون"), desk::ts(18, desk::color::ink, std::nullopt, QFont::DemiBold), this));
    header->addStretch(1);
    m_new = desk::iconButton(QStringLiteral("زبون جديد"), desk::Icon::Plus, desk::ButtonKind::Ghost, this);
    m_new->setObjectName(QStringLiteral("newCustomer"));
    connect(m_new, &QPushButton::clicked, this, &PickPerson::addCustomer);
    header->addWidget(m_new);
    column->addLayout(header);

    m_search = new desk::SearchBox({ .onChanged = [this](const QString& text) {
                                         m_text = text;
                                         m_live->setDeps({ m_text });
                                     },
                                     .onSubmit = [this](const QString&) { choose(0); },
                                     .hint = QStringLiteral("الاسم أو الهاتف…"),
                                     .autofocus = true,
                                     .width = 0 },
                                   this);
    m_search->setObjectName(QStringLiteral("pickSearch"));
    m_search->installEventFilter(this);
    column->addWidget(m_search);

    m_live = new desk::Live<Rows>(
        &m_ph->desk().db(), [this] { return customerChoices(*m_ph, m_text); },
        [this](const Rows& rows, QWidget* current) { return build(rows, current); }, { m_text }, this);
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

Rows PickPerson::offered() const { return m_live->data().value_or(Rows {}); }

QWidget* PickPerson::build(const Rows& rows, QWidget* current)
{
    QList<desk::CellRow> cells;
    cells.reserve(rows.size());
    for (const Row& r : rows) {
        const double balance = desk::n(r.value(QStringLiteral("balance")));
        cells.append({ desk::cellText(desk::s(r.value(QStringLiteral("name"))), true, desk::s(r.value(QStringLiteral("phone")))),
                       balance > 0 ? desk::money(balance, false, desk::color::warning) : desk::cellText(QString()) });
    }
    if (current) {
        m_list->setRows(std::move(cells));
        return current;
    }
    m_list = new desk::DataList({ .columns = { { .title = QStringLiteral("الزبون"), .flex = 3 },
                                              { .title = QStringLiteral("الدين"), .flex = 2, .end = true } },
                                  .rows = std::move(cells),
                                  .empty = new desk::EmptyState({ .icon = desk::Icon::Users,
                                                                  .title = QStringLiteral("لا يوجد زبون بهذا الاسم"),
                                                                  .message = QStringLiteral("أضفه من «زبون جديد».") }),
                                  .onTap = [this](int row) { choose(row); } });
    m_list->setObjectName(QStringLiteral("pickList"));
    return m_list;
}

void PickPerson::choose(int row)
{
    const Rows rows = offered();
    if (row < 0 || row >= rows.size())
        return;
    *m_chosen = rows[row];
    accept();
}

void PickPerson::addCustomer()
{
    QPointer<PickPerson> self(this);
    [](QPointer<PickPerson> self, std::shared_ptr<Pharmacy> ph) -> QCoro::Task<> {
        const bool saved = co_await editPerson(self, ph, false);
        if (saved && self)
            self->m_live->reload();
    }(self, m_ph);
}

bool PickPerson::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_search && e->type() == QEvent::KeyPress && m_list && m_list->rowCount() > 0
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down) {
        QListView* view = m_list->view();
        view->setFocus(Qt::TabFocusReason);
        view->setCurrentIndex(view->model()->index(0, 0));
        return true;
    }
    return desk::DeskDialog::eventFilter(watched, e);
}

QCoro::Task<std::optional<Row>> pickCustomer(QWidget* context, std::shared_ptr<Pharmacy> ph)
{
    auto* dialog = new PickPerson(ph, context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    desk::Pending<std::optional<Row>> answer;
    dialog->onAnswer([resolve = answer.resolver(), chosen = dialog->chosen()](bool yes) {
        resolve(yes ? *chosen : std::nullopt);
    });
    dialog->open();
    co_return co_await answer;
}

} // namespace pharmacy
