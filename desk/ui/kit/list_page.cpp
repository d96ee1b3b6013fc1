#include "desk/ui/kit/list_page.h"

#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace desk {

ListPage::ListPage(Options options, QWidget* parent)
    : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kToolbarGap);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(options.spacing);
    m_search = new SearchBox(std::move(options.search), this);
    m_search->setObjectName(options.searchName);
    m_search->installEventFilter(this);
    bar->addWidget(m_search);
    if (options.beforeFilters > 0 && !options.filters.isEmpty())
        bar->addSpacing(options.beforeFilters);
    QButtonGroup* group = nullptr;
    if (options.exclusive) {
        group = new QButtonGroup(this);
        group->setExclusive(true);
    }
    for (int k = 0; k < options.filters.size(); ++k) {
        const Filter& f = options.filters[k];
        auto* chip = new Chip(f.label, this);
        chip->setObjectName(f.name);
        chip->setChecked(f.checked);
        if (group) {
            group->addButton(chip);
            if (options.onChosen)
                connect(chip, &QAbstractButton::clicked, this, [onChosen = options.onChosen, k] { onChosen(k); });
        } else if (options.onToggled) {
            connect(chip, &QAbstractButton::toggled, this, [onToggled = options.onToggled, k](bool on) { onToggled(k, on); });
        }
        m_chips << chip;
        bar->addWidget(chip);
    }
    bar->addStretch(1);
    for (QWidget* w : std::as_const(options.trailing)) {
        w->setParent(this);
        bar->addWidget(w);
    }
    m_column->addLayout(bar);
    if (options.list)
        setList(options.list);
}

void ListPage::setList(QWidget* list)
{
    delete m_list;
    m_list = list;
    if (m_list) {
        m_list->setParent(this);
        m_column->addWidget(m_list, 1);
    }
}

bool ListPage::eventFilter(QObject* watched, QEvent* e)
{
    // Down from the search goes to the list, on its first row.
    if (watched == m_search && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down) {
        DataList* rows = m_list ? (qobject_cast<DataList*>(m_list) ? qobject_cast<DataList*>(m_list) : m_list->findChild<DataList*>())
                                : nullptr;
        if (rows && rows->rowCount() > 0) {
            QListView* view = rows->view();
            view->setFocus(Qt::TabFocusReason);
            view->setCurrentIndex(view->model()->index(0, 0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace desk
