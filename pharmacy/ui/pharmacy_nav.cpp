#include "pharmacy/ui/pharmacy_nav.h"

#include "desk/core/session/desk.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/screens/settings/settings_screen.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/item_screen.h"
#include "pharmacy/ui/screens/items/items_screen.h"
#include "pharmacy/ui/screens/pos/pos_screen.h"
#include "pharmacy/ui/screens/purchases/purchases_screen.h"
#include "pharmacy/ui/screens/people/people_screen.h"
#include "pharmacy/ui/screens/dashboard/dashboard_screen.h"
#include "pharmacy/ui/screens/orders/orders_screen.h"
#include "pharmacy/ui/screens/till/expenses_screen.h"
#include "pharmacy/ui/screens/till/reports_screen.h"
#include "pharmacy/ui/screens/till/till_screen.h"
#include "pharmacy/ui/screens/sales/sales_screen.h"

#include <QPointer>
#include <memory>

namespace pharmacy {

using desk::Icon;
using desk::NavItem;

namespace {

// The page of a section whose screen is not part of this build yet: it names the section.
std::function<QWidget*(desk::DeskShell&)> sectionPlaceholder(const QString& label, Icon icon,
                                                            std::shared_ptr<Pharmacy> ops)
{
    return [label, icon, ops](desk::DeskShell&) -> QWidget* {
        Q_UNUSED(ops);
        auto* page = new desk::EmptyState({ .icon = icon, .title = label });
        page->setObjectName(QStringLiteral("sectionPlaceholder"));
        return page;
    };
}

// The page of each section, built on the shared operations object.
std::function<QWidget*(desk::DeskShell&)> sectionPage(const QString& label, Icon icon, std::shared_ptr<Pharmacy> ops)
{
    if (label == QStringLiteral("الإعدادات"))
        return [ops](desk::DeskShell&) -> QWidget* { return new desk::SettingsScreen(ops->desk()); };
    if (label == QStringLiteral("البيع"))
        return [ops](desk::DeskShell&) -> QWidget* { return new PosScreen(ops); };
    if (label == QStringLiteral("الرئيسية")) {
        return [ops](desk::DeskShell& shell) -> QWidget* {
            auto* home = new DashboardScreen(ops);
            // An item of the low or expiring panels opens its page over the home page.
            home->openItem = [ops, shell = QPointer<desk::DeskShell>(&shell), home](const QString& itemId) {
                if (shell)
                    shell->push(new ItemScreen(ops, itemId), home);
            };
            // "عرض الكل": the items page with the panel's filter, its own list on top.
            home->openList = [shell = QPointer<desk::DeskShell>(&shell)](DashboardScreen::List list) {
                if (!shell)
                    return;
                shell->goTo(QStringLiteral("الأصناف والمخزون"));
                while (shell->currentPage() && !qobject_cast<ItemsScreen*>(shell->currentPage())
                       && shell->pop(shell->currentPage())) {
                }
                if (auto* items = qobject_cast<ItemsScreen*>(shell->currentPage()))
                    items->setFilter(list == DashboardScreen::List::low ? StockFilter::low : StockFilter::expiring);
            };
            return home;
        };
    }
    if (const bool suppliers = label == QStringLiteral("الموردون"); suppliers || label == QStringLiteral("الزبائن"))
        return [ops, suppliers](desk::DeskShell&) -> QWidget* { return new PeopleScreen(ops, suppliers); };
    if (label == QStringLiteral("الأصناف والمخزون"))
        return [ops](desk::DeskShell&) -> QWidget* { return new ItemsScreen(ops); };
    if (label == QStringLiteral("المشتريات"))
        return [ops](desk::DeskShell&) -> QWidget* { return new PurchasesScreen(ops); };
    if (label == QStringLiteral("الطلب من المستودعات"))
        return [ops](desk::DeskShell&) -> QWidget* { return new OrdersScreen(ops); };
    if (label == QStringLiteral("الصندوق"))
        return [ops](desk::DeskShell&) -> QWidget* { return new TillScreen(ops); };
    if (label == QStringLiteral("المصاريف"))
        return [ops](desk::DeskShell&) -> QWidget* { return new ExpensesScreen(ops); };
    if (label == QStringLiteral("التقارير"))
        return [ops](desk::DeskShell&) -> QWidget* { return new ReportsScreen(ops); };
    if (label == QStringLiteral("سجل المبيعات"))
        return [ops](desk::DeskShell&) -> QWidget* { return new SalesScreen(ops); };
    return sectionPlaceholder(label, icon, ops);
}

} // namespace

QList<NavItem> pharmacyNav(desk::Desk& desk)
{
    // Screens built from this evaluation share it; screens already shown keep theirs.
    const auto ops = std::make_shared<Pharmacy>(desk);

    struct Entry
    {
        QString label;
        std::optional<Qt::Key> key;
        QString permission;
        Icon icon;
    };
    const Entry entries[] = {
        { QStringLiteral("الرئيسية"), Qt::Key_F1, {}, Icon::Home },
        { QStringLiteral("البيع"), Qt::Key_F2, {}, Icon::Till },
        { QStringLiteral("الأصناف والمخزون"), Qt::Key_F3, {}, Icon::Box },
        { QStringLiteral("المشتريات"), Qt::Key_F4, QStringLiteral("purchases"), Icon::Pill },
        { QStringLiteral("الطلب من المستودعات"), Qt::Key_F5, QStringLiteral("orders"), Icon::Truck },
        { QStringLiteral("سجل المبيعات"), Qt::Key_F6, {}, Icon::Receipt },
        { QStringLiteral("الزبائن"), Qt::Key_F7, {}, Icon::Users },
        { QStringLiteral("الموردون"), Qt::Key_F8, QStringLiteral("purchases"), Icon::Store },
        { QStringLiteral("الصندوق"), std::nullopt, {}, Icon::Cash },
        { QStringLiteral("المصاريف"), std::nullopt, QStringLiteral("expenses"), Icon::Wallet },
        { QStringLiteral("التقارير"), Qt::Key_F9, QStringLiteral("reports"), Icon::Chart },
        { QStringLiteral("الإعدادات"), std::nullopt, {}, Icon::Settings },
    };

    QList<NavItem> items;
    for (const Entry& e : entries) {
        items.append({ .label = e.label, .icon = e.icon, .page = sectionPage(e.label, e.icon, ops),
                       .shortcut = e.key, .permission = e.permission });
    }
    return items;
}

} // namespace pharmacy
