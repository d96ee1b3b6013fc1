// velmora-other-till SERVER EMAIL PASSWORD FOLDER [SECONDS]
// Links a device of its own (its store in FOLDER) with the account, then every SECONDS
// (default 20) sells one unit of an item in stock, now and then takes a customer's
// payment, and syncs. It prints a line per round and ends on SIGTERM or Ctrl+C.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/session/desk.h"
#include "pharmacy/core/pharmacy.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

std::sig_atomic_t volatile g_stop = 0;

void onSignal(int) { g_stop = 1; }

QCoro::Task<> run(desk::Desk& desk, QString server, QString email, QString password, int seconds)
{
    try {
        if (desk.stage() == desk::Stage::setup) {
            co_await desk.link(email, server, password);
            co_await desk.firstSync();
        } else if (desk.stage() == desk::Stage::locked) {
            co_await desk.signIn(email, password);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "other-till: link failed: %s\n", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    desk::testing::DeskProbe(desk)._stopLoop(); // this till syncs when it has worked, no more
    pharmacy::Pharmacy ph(desk);
    int round = 0;
    while (!g_stop) {
        ++round;
        QString done;
        try {
            const desk::Rows items = desk.db().q(QStringLiteral(
                "SELECT * FROM ph_items WHERE deleted_at IS NULL AND stock_units >= 20 ORDER BY name LIMIT 40"));
            if (!items.isEmpty()) {
                const desk::Row item = items[QRandomGenerator::global()->bounded(int(items.size()))];
                const pharmacy::Pharmacy::CartLine line { .item = item, .unit = QStringLiteral("unit"), .qty = 1,
                                                          .price = pharmacy::Pharmacy::priceFor(item, QStringLiteral("unit")) };
                ph.sell({ line }, {}, QStringLiteral("cash"), std::nullopt, 0);
                done = QStringLiteral("sold ") + desk::s(item.value(QStringLiteral("name")));
            }
            if (round % 3 == 0) {
                const desk::Rows owing = desk.db().q(
                    QStringLiteral("SELECT id FROM ph_customers WHERE deleted_at IS NULL AND balance > 1000 LIMIT 1"));
                if (!owing.isEmpty()) {
                    ph.payment(desk::s(owing[0].value(QStringLiteral("id"))), QStringLiteral("cash"),
                               QStringLiteral("دفعة"), {}, 500);
                    done += QStringLiteral(", took a payment");
                }
            }
            co_await desk.syncNow();
        } catch (const std::exception& e) {
            done += QStringLiteral(" (failed: ") + QString::fromUtf8(e.what()) + QLatin1Char(')');
        }
        std::printf("other-till: round %d: %s, sync %s\n", round, qPrintable(done),
                    desk.syncState() == desk::SyncState::idle ? "ok" : "not ok");
        std::fflush(stdout);
        for (int k = 0; k < seconds * 10 && !g_stop; ++k)
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: velmora-other-till SERVER EMAIL PASSWORD FOLDER [SECONDS]\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    desk::PlatformServices platform = desk::basicPlatform(args[4]);
    std::unique_ptr<desk::Desk> desk = desk::Desk::boot(platform);
    const int seconds = args.size() > 5 ? std::max(1, args[5].toInt()) : 20;
    QTimer::singleShot(0, [&] { run(*desk, args[1], args[2], args[3], seconds); });
    const int code = app.exec();
    desk.reset();
    return code;
}
