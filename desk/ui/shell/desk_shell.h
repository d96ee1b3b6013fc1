#pragma once

#include "desk/ui/shell/nav_item.h"
#include "desk/ui/shell/side_bar.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QStackedWidget;

namespace desk {

class AccountBanner;
class Desk;

// The main window shell of a signed-in user: the sidebar (240 wide, at the start
// side, so on the right) and the page of the current entry under the account
// strips. Every opened section keeps its own page stack alive for the life of the
// shell. Function keys of the visible entries switch sections from anywhere inside
// the shell, text fields included; every pointer press records activity. A page that
// fails to build shows the failure in its place and is built again on the next visit.
class DeskShell : public QWidget
{
    Q_OBJECT
public:
    // `footer` builds what the sidebar shows under the bell (none: nothing).
    DeskShell(Desk& desk, QList<NavItem> items, SideBarFooter footer = {}, QWidget* parent = nullptr);
    ~DeskShell() override;

    // The shell enclosing `context`; throws std::logic_error outside a shell.
    static DeskShell& of(const QWidget* context);
    // The same, or nullptr outside a shell.
    static DeskShell* find(const QWidget* context);

    Desk& desk() const { return m_desk; }

    // Shows the entry at `position` of the visible list.
    void go(int position);
    // Shows the first visible entry labelled `label`; nothing when none is visible.
    void goTo(const QString& label);

    // Replaces the full list (the product's navigation evaluated again); pages
    // already built stay as they are.
    void setItems(QList<NavItem> items);

    // The entries the signed-in user may see, in list order.
    const QList<NavItem>& _items() const { return m_visible; }
    int current() const { return m_current; }
    // Positions (in the visible list) whose pages exist.
    QSet<int> opened() const;

    // Pushes a detail page onto the current section's stack, or onto the stack
    // holding `context` when given.
    void push(QWidget* page, const QWidget* context = nullptr);
    // Pops `page` when it is the top of its stack and not its first page.
    bool pop(QWidget* page);
    // The page shown on top of the current section.
    QWidget* currentPage() const;
    // How many pages the stack of the entry at `position` holds (0: not opened).
    int depth(int position) const;

    SideBar* sideBar() const { return m_sideBar; }
    AccountBanner* banner() const { return m_banner; }

signals:
    void currentChanged(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void recompute();
    void showCurrent();
    // The entry's first page, or a page naming the failure when building it threw.
    QWidget* buildPage(const NavItem& item);
    bool inside(const QObject* object) const;
    QStackedWidget* stackHolding(const QWidget* widget) const;
    void openNoticesIfClicked();

    Desk& m_desk;
    QList<NavItem> m_all;
    QList<NavItem> m_visible;
    int m_current = 0;
    // Page stacks by entry label: a label names the same section whatever the
    // visible list looks like after a change of permissions.
    QMap<QString, QStackedWidget*> m_stacks;
    QStackedWidget* m_sections = nullptr;
    SideBar* m_sideBar = nullptr;
    AccountBanner* m_banner = nullptr;
    QPointer<QWidget> m_notices;
};

} // namespace desk
