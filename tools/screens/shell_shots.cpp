// The shell over demo data: a session linked to an in-process development server
// with the demo pharmacy, as the owner and as an assistant.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/kit.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/shell/notices.h"
#include "pharmacy/ui/pharmacy_app.h"

#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace screens {

namespace {

using namespace desk;

// The owner's and the assistant's devices over one demo server, kept for every picture of the run.
Desk& shellDesk(const QString& email)
{
    static DemoDevices devices;
    return devices.signedIn(email);
}

// An item's detail page as sections push them: title, subtitle, actions and a body.
QWidget* itemDetail()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* stats = new QGridLayout;
    stats->setSpacing(12);
    stats->addWidget(new StatCard({ .title = QStringLiteral("المخزون"), .value = QStringLiteral("148 علبة"), .icon = Icon::Box,
                         .note = QStringLiteral("الحد الأدنى 20 علبة") }), 0, 0);
    stats->addWidget(new StatCard({ .title = QStringLiteral("سعر البيع"), .value = QStringLiteral("4,500 ل.س"), .icon = Icon::Cash,
                         .note = QStringLiteral("للعلبة، والشريط 1,500 ل.س") }), 0, 1);
    stats->addWidget(new StatCard({ .title = QStringLiteral("أقرب انتهاء"), .value = QStringLiteral("2027/03/31"), .icon = Icon::Calendar,
                         .color = color::warning, .note = QStringLiteral("بعد 3 أشهر") }), 0, 2);
    column->addLayout(stats);
    // Batches: "طبخة" and its number over its expiry, the quantity at the end in bold.
    auto* batches = new DataList({ .columns = { { .title = QStringLiteral("الطبخة"), .flex = 3 },
                                       { .title = QStringLiteral("الكمية"), .flex = 1, .end = true } },
        .rows = { { cellText(QStringLiteral("طبخة PA-24118")).withSub(QStringLiteral("2027/03/31")).withColor(color::ink),
                      cellText(QStringLiteral("علبتان و 6 حبات"), true) },
            { cellText(QStringLiteral("طبخة PA-25002")).withSub(QStringLiteral("2027/11/30")), cellText(QStringLiteral("8 علب"), true) },
            { cellText(QStringLiteral("بدون رقم طبخة")).withSub(QStringLiteral("2026/05/02")).withPill(QStringLiteral("قريب الانتهاء"), color::warning),
                cellText(QStringLiteral("14 حبة"), true) } } });
    // Latest movements: an arrow in or out, the type over its date, the units at the end.
    auto* moves = new DataList({ .columns = { { .title = QStringLiteral("الحركة"), .flex = 3 },
                                     { .title = QStringLiteral("الكمية"), .flex = 1, .end = true } },
        .rows = { { cellText(QStringLiteral("بيع")).withIcon(Icon::ArrowOut, color::warning).withSub(QStringLiteral("2026/03/14  09:41")),
                      cellText(desk::signedQty(-6) + QStringLiteral(" حبات")) },
            { cellText(QStringLiteral("شراء")).withIcon(Icon::ArrowIn, color::success).withSub(QStringLiteral("2026/03/02  12:05")),
                cellText(desk::signedQty(60) + QStringLiteral(" حبة")) },
            { cellText(QStringLiteral("جرد")).withIcon(Icon::ArrowIn, color::success).withSub(QStringLiteral("2026/02/27  18:30")),
                cellText(desk::signedQty(2) + QStringLiteral(" حبتان")) } } });
    auto* lists = new QHBoxLayout;
    lists->setSpacing(16);
    lists->addWidget(new Panel({ .title = QStringLiteral("الطبخات الموجودة على الرف"), .child = batches, .inset = QMargins(0, 0, 0, 0), .expand = true }), 1);
    lists->addWidget(new Panel({ .title = QStringLiteral("آخر الحركات"), .child = moves, .inset = QMargins(0, 0, 0, 0), .expand = true }), 1);
    column->addLayout(lists, 1);
    return new DeskPage({ .title = QStringLiteral("بنادول أدفانس 500 ملغ"),
        .subtitle = QStringLiteral("Panadol Advance 500 mg · باركود 6291100190103"),
        .actions = { button(QStringLiteral("تعديل الصنف")), button(QStringLiteral("إضافة مخزون"), ButtonKind::Primary) },
        .body = body,
        .back = true });
}

} // namespace

QList<Shot> shellShots()
{
    const QSize window(1366, 820);
    return {
        { QStringLiteral("shell-owner"), window,
            [] {
                Desk& d = shellDesk(QStringLiteral("owner@velmora.test"));
                d.setUpdateOffer(QVariantMap { { "version", "3.7.0" }, { "notes", QStringLiteral("بحث أسرع بالباركود وتحسينات في الطباعة") } });
                emit d.changed();
                return static_cast<QWidget*>(new pharmacy::PharmacyApp(d));
            },
            {} },
        { QStringLiteral("shell-assistant"), window,
            [] {
                Desk& d = shellDesk(QStringLiteral("assistant@velmora.test"));
                auto* app = new pharmacy::PharmacyApp(d);
                if (DeskShell* shell = app->shell())
                    shell->goTo(QStringLiteral("البيع"));
                return static_cast<QWidget*>(app);
            },
            {} },
        { QStringLiteral("shell-detail-page"), window,
            [] {
                Desk& d = shellDesk(QStringLiteral("owner@velmora.test"));
                d.setUpdateOffer(std::nullopt);
                emit d.changed();
                auto* app = new pharmacy::PharmacyApp(d);
                if (DeskShell* shell = app->shell()) {
                    shell->goTo(QStringLiteral("الأصناف والمخزون"));
                    shell->push(itemDetail());
                }
                return static_cast<QWidget*>(app);
            },
            {} },
        // The window's minimum size: nothing may be cut off.
        { QStringLiteral("shell-minimum-size"), QSize(1100, 680),
            [] {
                Desk& d = shellDesk(QStringLiteral("owner@velmora.test"));
                d.setUpdateOffer(QVariantMap { { "version", "3.7.0" }, { "notes", QStringLiteral("بحث أسرع بالباركود وتحسينات في الطباعة") } });
                emit d.changed();
                auto* app = new pharmacy::PharmacyApp(d);
                if (DeskShell* shell = app->shell()) {
                    shell->goTo(QStringLiteral("الطلب من المستودعات"));
                    shell->push(itemDetail());
                }
                return static_cast<QWidget*>(app);
            },
            {} },
        // A section whose page failed to build: the failure on the page, with a retry.
        { QStringLiteral("shell-page-failed"), window,
            [] {
                Desk& d = shellDesk(QStringLiteral("owner@velmora.test"));
                QList<NavItem> items = {
                    { .label = QStringLiteral("الرئيسية"), .icon = Icon::Home, .shortcut = Qt::Key_F1 },
                    { .label = QStringLiteral("التقارير"), .icon = Icon::Chart, .page = [](DeskShell&) -> QWidget* {
                         throw std::runtime_error("no such column: i.next_expiry");
                     },
                        .shortcut = Qt::Key_F9 },
                };
                auto* shell = new DeskShell(d, items);
                shell->go(1);
                return static_cast<QWidget*>(shell);
            },
            {} },
        { QStringLiteral("shell-notices"), window,
            [] {
                Desk& d = shellDesk(QStringLiteral("owner@velmora.test"));
                auto* app = new pharmacy::PharmacyApp(d);
                return static_cast<QWidget*>(app);
            },
            [](QWidget* built) -> QWidget* {
                auto* app = static_cast<pharmacy::PharmacyApp*>(built);
                NoticesPanel* panel = showNotices(app->shell(), app->shell()->desk());
                const QDeadlineTimer deadline(5'000);
                while (!deadline.hasExpired() && app->shell()->desk().busy())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                panel->adjustSize();
                QCoreApplication::processEvents();
                return panel;
            } },
    };
}

} // namespace screens
