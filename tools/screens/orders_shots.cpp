// Ordering from warehouses over the demo network of an in-process development server:
// the catalogue with a basket, my orders with an open order, and the screen with the
// server out of reach.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/session/desk.h"
#include "desk/ui/shell/desk_shell.h"
#include "devserver/dev_server.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/orders/my_orders.h"
#include "pharmacy/ui/screens/orders/new_order.h"
#include "pharmacy/ui/screens/orders/orders_screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace screens {

namespace {

using namespace desk;

// The owner's device over a demo network of its own (the shots fill its baskets), kept for the run.
Desk& owner()
{
    static DemoOwner* device = new DemoOwner;
    return device->desk();
}

void settle(const std::function<bool()>& done) { turnUntil(done); }

// The shell on the orders section, once its first loads have ended.
pharmacy::PharmacyApp* ordersApp(Desk& d, pharmacy::OrdersScreen** screen)
{
    auto* app = new pharmacy::PharmacyApp(d);
    if (DeskShell* shell = app->shell())
        shell->goTo(QStringLiteral("الطلب من المستودعات"));
    *screen = app->findChild<pharmacy::OrdersScreen*>();
    return app;
}

// The catalogue of the first warehouse with a basket of a few lines, one with an offer.
QWidget* catalogueWithBasket()
{
    pharmacy::OrdersScreen* screen = nullptr;
    auto* app = ordersApp(owner(), &screen);
    if (!screen)
        return app;
    auto* order = screen->newOrder();
    settle([order] { return order->pending() == 0 && !order->catalogue().isEmpty(); });
    int added = 0;
    for (const QVariant& v : order->catalogue()) {
        const QVariantMap p = v.toMap();
        const bool offer = p.value("offer_buy").toInt() >= 1;
        if ((added == 0 && !offer) || !p.value("available").toBool())
            continue;
        order->setLine(p, offer ? 25 : std::max(2, p.value("min_order").toInt()));
        if (++added == 4)
            break;
    }
    QCoreApplication::processEvents();
    return app;
}

} // namespace

QList<Shot> ordersShots()
{
    const QSize window(1366, 820);
    return {
        { QStringLiteral("orders-catalogue-basket"), window, [] { return catalogueWithBasket(); }, {} },
        // A large screen: the warehouses stand beside the catalogue.
        { QStringLiteral("orders-catalogue-wide"), QSize(1920, 1040), [] { return catalogueWithBasket(); }, {} },
        // The window's minimum size: the offer moves into the product's line.
        { QStringLiteral("orders-minimum-size"), QSize(1100, 680), [] { return catalogueWithBasket(); }, {} },
        { QStringLiteral("orders-my-orders-open"), window,
            [] {
                pharmacy::OrdersScreen* screen = nullptr;
                auto* app = ordersApp(owner(), &screen);
                if (!screen)
                    return static_cast<QWidget*>(app);
                screen->showSegment(pharmacy::OrdersScreen::MyOrdersSegment);
                auto* mine = screen->myOrders();
                settle([mine] { return mine->pending() == 0 && !mine->orders().isEmpty(); });
                for (const QVariant& v : mine->orders())
                    if (v.toMap().value("status").toString() == QStringLiteral("delivered"))
                        mine->toggle(QString::number(v.toMap().value("id").toLongLong()));
                QCoreApplication::processEvents();
                return static_cast<QWidget*>(app);
            },
            {} },
        // The server out of reach: the no-connection state with its retry.
        { QStringLiteral("orders-offline"), window,
            [] {
                static Desk* device = [] {
                    Desk& s = signedInDevice({ .pharmacy = QStringLiteral("صيدلية الشفاء"), .user = QStringLiteral("د. سامر الحلبي"),
                                               .role = QStringLiteral("owner") });
                    // Port 1 on loopback refuses every connection.
                    s.setApi(std::make_unique<Api>(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("token"), product().version,
                        product().shortName));
                    return &s;
                }();
                pharmacy::OrdersScreen* screen = nullptr;
                auto* app = ordersApp(*device, &screen);
                if (screen) {
                    auto* order = screen->newOrder();
                    settle([order] { return order->pending() == 0; });
                }
                return static_cast<QWidget*>(app);
            },
            {} },
    };
}

} // namespace screens
