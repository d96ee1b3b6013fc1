// Ordering from warehouses over the demo network of an in-process development server:
// the catalogue with a basket, my orders with an open order, and the screen with the
// server out of reach.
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

// One demo device linked as the owner of the demo pharmacy, kept for the run.
struct Device
{
    QTemporaryDir dir;
    PlatformServices platform;
    std::unique_ptr<Desk> desk;
};

DevServer& networkServer()
{
    static DevServer* server = [] {
        DevServerOptions options;
        options.demo = true;
        auto* s = new DevServer(options);
        s->start();
        return s;
    }();
    return *server;
}

void settle(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(15'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

Desk& owner()
{
    static Device* device = [] {
        auto* d = new Device;
        d->platform = basicPlatform(d->dir.path());
        d->desk = Desk::boot(d->platform);
        try {
            QCoro::waitFor(d->desk->link(QStringLiteral("owner@velmora.test"), networkServer().baseUrl(), QStringLiteral("demo1234")));
            QCoro::waitFor(d->desk->firstSync());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmora-screens: demo link failed: %s\n", e.what());
        }
        settle([d] { return !d->desk->busy(); });
        desk::testing::DeskProbe(*d->desk)._stopLoop();
        return d;
    }();
    return *device->desk;
}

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
                static Device* device = [] {
                    auto* d = new Device;
                    d->platform = basicPlatform(d->dir.path());
                    d->desk = std::make_unique<Desk>(LocalDb::open(d->dir.path()), &d->platform);
                    Desk& s = *d->desk;
                    s.setWorkspace({ { "id", 7 }, { "name", QStringLiteral("صيدلية الشفاء") }, { "currency", "SYP" } });
                    s.setUser({ { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") } });
                    s.setMembers({ QVariantMap { { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") }, { "role", "owner" },
                        { "is_active", true } } });
                    // Port 1 on loopback refuses every connection.
                    s.setApi(std::make_unique<Api>(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("token"), product().version,
                        product().shortName));
                    s.setStage(Stage::ready);
                    return d;
                }();
                pharmacy::OrdersScreen* screen = nullptr;
                auto* app = ordersApp(*device->desk, &screen);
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
