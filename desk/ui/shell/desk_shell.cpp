#include "desk/ui/shell/desk_shell.h"

#include "desk/core/session/desk.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/dialogs.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/account_banner.h"
#include "desk/ui/shell/notices.h"
#include "desk/ui/shell/side_bar.h"
#include "desk/ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace desk {

namespace {

// Marks the stand-in of a page whose building failed.
const char* const kBuildFailed = "deskPageBuildFailed";

QStringList labelsOf(const QList<NavItem>& items)
{
    QStringList labels;
    for (const NavItem& item : items)
        labels << item.label;
    return labels;
}

} // namespace

DeskShell::DeskShell(Desk& desk, QList<NavItem> items, SideBarFooter footer, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
    , m_all(std::move(items))
{
    setObjectName(QStringLiteral("deskShell"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#deskShell, QWidget#shellMain { background: %1; }").arg(color::white.name()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // First in a right-to-left row: the sidebar sits at the right.
    m_sideBar = new SideBar(m_desk, footer, this);
    row->addWidget(m_sideBar);

    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("shellMain"));
    main->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new AccountBanner(m_desk, main);
    column->addWidget(m_banner);
    m_sections = new QStackedWidget(main);
    m_sections->setObjectName(QStringLiteral("shellSections"));
    column->addWidget(m_sections, 1);
    row->addWidget(main, 1);

    connect(m_sideBar, &SideBar::entryClicked, this, &DeskShell::go);
    connect(m_sideBar, &SideBar::bellClicked, this, [this] { m_notices = showNotices(this, m_desk); });

    recompute();
    m_sideBar->setEntries(m_visible, m_current);
    showCurrent();

    // Removed with the shell: a discarded shell no longer follows the session.
    connect(&m_desk, &Desk::changed, this, &DeskShell::refresh);
    qApp->installEventFilter(this);
    QTimer::singleShot(0, this, &DeskShell::openNoticesIfClicked);
}

DeskShell::~DeskShell()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

DeskShell* DeskShell::find(const QWidget* context)
{
    for (const QObject* o = context; o; o = o->parent()) {
        if (auto* shell = qobject_cast<const DeskShell*>(o))
            return const_cast<DeskShell*>(shell);
    }
    return nullptr;
}

DeskShell& DeskShell::of(const QWidget* context)
{
    if (DeskShell* shell = find(context))
        return *shell;
    throw std::logic_error("DeskShell::of called outside a shell");
}

void DeskShell::recompute()
{
    const QString currentLabel = m_current < m_visible.size() ? m_visible[m_current].label : QString();
    m_visible.clear();
    for (const NavItem& item : m_all) {
        if (item.permission.isEmpty() || m_desk.can(item.permission))
            m_visible << item;
    }
    // The section being shown stays shown while it remains visible.
    m_current = 0;
    for (int k = 0; k < m_visible.size(); ++k) {
        if (m_visible[k].label == currentLabel) {
            m_current = k;
            break;
        }
    }
}

void DeskShell::setItems(QList<NavItem> items)
{
    m_all = std::move(items);
    const QStringList before = labelsOf(m_visible);
    const int was = m_current;
    recompute();
    if (labelsOf(m_visible) != before)
        m_sideBar->setEntries(m_visible, m_current);
    if (was != m_current || labelsOf(m_visible) != before)
        showCurrent();
}

void DeskShell::refresh()
{
    const QStringList before = labelsOf(m_visible);
    const int was = m_current;
    recompute();
    if (labelsOf(m_visible) != before) {
        m_sideBar->setEntries(m_visible, m_current);
        showCurrent();
    } else if (was != m_current) {
        showCurrent();
    }
    m_sideBar->refresh();
    m_banner->refresh();
    openNoticesIfClicked();
}

void DeskShell::openNoticesIfClicked()
{
    if (!m_desk.notificationClicked())
        return;
    m_desk.clearNotificationClicked();
    if (m_notices) {
        m_notices->raise();
        m_notices->activateWindow();
        return;
    }
    m_notices = showNotices(this, m_desk);
}

void DeskShell::go(int position)
{
    if (position < 0 || position >= m_visible.size())
        return;
    m_current = position;
    showCurrent();
}

void DeskShell::goTo(const QString& label)
{
    for (int k = 0; k < m_visible.size(); ++k) {
        if (m_visible[k].label == label) {
            go(k);
            return;
        }
    }
}

void DeskShell::showCurrent()
{
    if (m_visible.isEmpty())
        return;
    const NavItem& item = m_visible[m_current];
    QStackedWidget* stack = m_stacks.value(item.label);
    if (stack && stack->count() == 1 && stack->widget(0)->property(kBuildFailed).toBool()) {
        // The page could not be built last time: try again on this visit.
        QWidget* failed = stack->widget(0);
        stack->removeWidget(failed);
        failed->hide();
        failed->deleteLater();
        stack->addWidget(buildPage(item));
    }
    if (!stack) {
        stack = new QStackedWidget(m_sections);
        stack->setObjectName(QStringLiteral("pageStack"));
        m_sections->addWidget(stack);
        m_stacks.insert(item.label, stack);
        stack->addWidget(buildPage(item));
    }
    m_sections->setCurrentWidget(stack);
    m_sideBar->setCurrent(m_current);
    emit currentChanged(m_current);
}

QWidget* DeskShell::buildPage(const NavItem& item)
{
    // A failure must not cross Qt's event dispatch (a key or a click builds pages): it
    // would end the program. It is shown on the page instead.
    QString error;
    try {
        QWidget* page = item.page ? item.page(*this) : nullptr;
        return page ? page : new EmptyState({ .icon = item.icon, .title = item.label });
    } catch (const std::exception& e) {
        error = errorText(e);
    } catch (...) {
    }
    if (error.isEmpty())
        error = QStringLiteral("حدث خطأ غير متوقع.");
    auto* retry = button(QStringLiteral("إعادة المحاولة"), ButtonKind::Secondary);
    retry->setObjectName(QStringLiteral("pageRetry"));
    connect(retry, &QPushButton::clicked, this, [this, label = item.label] { goTo(label); });
    auto* failed = new EmptyState({ .icon = Icon::Error,
                                    .title = QStringLiteral("تعذّر فتح «") + item.label + QStringLiteral("»"),
                                    .message = error,
                                    .action = retry });
    failed->setObjectName(QStringLiteral("pageFailed"));
    failed->setProperty(kBuildFailed, true);
    return failed;
}

QSet<int> DeskShell::opened() const
{
    QSet<int> positions;
    for (int k = 0; k < m_visible.size(); ++k) {
        if (m_stacks.contains(m_visible[k].label))
            positions.insert(k);
    }
    return positions;
}

int DeskShell::depth(int position) const
{
    if (position < 0 || position >= m_visible.size())
        return 0;
    const QStackedWidget* stack = m_stacks.value(m_visible[position].label);
    return stack ? stack->count() : 0;
}

QStackedWidget* DeskShell::stackHolding(const QWidget* widget) const
{
    for (QStackedWidget* stack : m_stacks) {
        for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
            if (w->parentWidget() == stack)
                return stack;
        }
    }
    return nullptr;
}

void DeskShell::push(QWidget* page, const QWidget* context)
{
    QStackedWidget* stack = context ? stackHolding(context) : nullptr;
    if (!stack && !m_visible.isEmpty())
        stack = m_stacks.value(m_visible[m_current].label);
    if (!stack || !page)
        return;
    stack->addWidget(page);
    stack->setCurrentWidget(page);
}

bool DeskShell::pop(QWidget* page)
{
    QStackedWidget* stack = stackHolding(page);
    if (!stack || stack->count() < 2)
        return false;
    QWidget* top = stack->widget(stack->count() - 1);
    if (!top->isAncestorOf(page) && top != page)
        return false;
    closeDialogs(top);
    stack->removeWidget(top);
    stack->setCurrentIndex(stack->count() - 1);
    top->hide();
    top->deleteLater();
    return true;
}

QWidget* DeskShell::currentPage() const
{
    if (m_visible.isEmpty())
        return nullptr;
    const QStackedWidget* stack = m_stacks.value(m_visible[m_current].label);
    return stack ? stack->currentWidget() : nullptr;
}

bool DeskShell::inside(const QObject* object) const
{
    if (!object || !object->isWidgetType())
        return false;
    const auto* w = static_cast<const QWidget*>(object);
    // isAncestorOf stops at window borders: dialogs opened from the shell are outside.
    return w == this || isAncestorOf(w) || (w == window() && w->isAncestorOf(this));
}

bool DeskShell::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (inside(watched))
            m_desk.activity();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !inside(watched))
            break;
        for (int k = 0; k < m_visible.size(); ++k) {
            if (m_visible[k].shortcut && *m_visible[k].shortcut == key->key()) {
                go(k);
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace desk
