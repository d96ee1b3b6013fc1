// A till that the crash test kills: the program's own start (boot, the first
// download when one is pending, sign-in with its sync loop) and then, until it
// is killed, what a busy counter does: sales, returns, purchases, payments,
// sync cycles and backup copies, in an order drawn from a fixed generator.
// It writes one line to stdout at each step, so that the test knows where it
// kills it.
//
//   pharmacy_crash_till FOLDER SERVER EMAIL PASSWORD RNG MODE
// MODE "work": after its start it prints "ready", waits for a line on stdin
// (the test checks the database meanwhile), then works until killed.
// MODE "finish": after its start it syncs until nothing is left unsent, prints
// "done <pending>" and ends.
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/user_error.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using desk::Row;
using desk::Rows;

namespace {

void say(const char* step)
{
    std::printf("%s\n", step);
    std::fflush(stdout);
}

struct Till
{
    QString folder;
    QString server;
    QString email;
    QString password;
    QRandomGenerator rng;
    desk::PlatformServices platform;
    std::unique_ptr<desk::Desk> desk;
    std::unique_ptr<pharmacy::Pharmacy> ph;

    int pick(int below) { return int(rng.bounded(below)); }

    QCoro::Task<void> pause(int ms)
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(ms);
        co_await timer;
    }

    // The program's start: boot, the pending first download, the sign-in.
    QCoro::Task<void> start()
    {
        platform = desk::basicPlatform(QDir(folder).filePath(QStringLiteral("data")));
        const QString documents = QDir(folder).filePath(QStringLiteral("documents"));
        platform.documentsFolder = [documents] { return documents; };
        platform.hostName = [] { return QStringLiteral("COUNTER-1"); };
        platform.openUrl = [](const QString&) { return false; };
        platform.startDetached = [](const QString&, const QStringList&) { return false; };
        desk = desk::Desk::boot(platform);
        say("boot");
        if (desk->stage() == desk::Stage::setup && !desk->firstSyncPending()) {
            say("link");
            co_await desk->link(email, server, password);
        }
        for (int attempt = 0; desk->firstSyncPending(); ++attempt) {
            say("first-sync");
            bool failed = false;
            try {
                co_await desk->firstSync();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "first download failed: %s\n", e.what());
                if (attempt > 20)
                    throw;
                failed = true;
            }
            if (failed)
                co_await pause(200);
        }
        say("first-sync-done");
        if (desk->stage() != desk::Stage::ready)
            co_await desk->signIn(email, password);
        ph = std::make_unique<pharmacy::Pharmacy>(*desk);
        co_await desk->syncNow();
    }

    QString someone(const QString& table, const QString& name)
    {
        if (const auto row = desk->db().one(QStringLiteral("SELECT id FROM %1 WHERE name = ?").arg(table), { name }))
            return desk::s(row->value(QStringLiteral("id")));
        return desk->db().insert(table, { { QStringLiteral("name"), name }, { QStringLiteral("balance"), 0 } });
    }

    Row anyItem()
    {
        const Rows items = desk->db().q(QStringLiteral(
            "SELECT * FROM ph_items WHERE is_active = 1 AND stock_units > 20 ORDER BY id LIMIT 40"));
        return items.isEmpty() ? Row() : items[pick(int(items.size()))];
    }

    void sale()
    {
        QList<pharmacy::Pharmacy::CartLine> cart;
        const int lines = 1 + pick(3);
        for (int k = 0; k < lines; ++k) {
            const Row item = anyItem();
            if (item.isEmpty())
                return;
            const qint64 qty = 1 + pick(3);
            if (ph->sellable(desk::s(item.value(QStringLiteral("id")))) < qty * 3)
                continue;
            cart.append({ item, QStringLiteral("unit"), qty, pharmacy::Pharmacy::priceFor(item, QStringLiteral("unit")) });
        }
        if (cart.isEmpty())
            return;
        say("sale");
        // Some on the account of a customer, partly paid.
        if (pick(3) == 0)
            ph->sell(cart, someone(QStringLiteral("ph_customers"), QStringLiteral("أبو سامر")), QStringLiteral("cash"), 0, 0);
        else
            ph->sell(cart, {}, QStringLiteral("cash"), std::nullopt, pick(2) == 0 ? 0 : 1);
    }

    void giveBack()
    {
        const auto line = desk->db().one(QStringLiteral(
            "SELECT l.id, l.sale_id FROM ph_sale_lines l JOIN ph_sales s ON s.id = l.sale_id WHERE s.device_id = ? "
            "AND l.returned_units < l.qty_units ORDER BY s.number DESC LIMIT 1"),
            { desk->deviceNo() });
        if (!line)
            return;
        say("return");
        ph->returnItems(desk::s(line->value(QStringLiteral("sale_id"))), { { desk::s(line->value(QStringLiteral("id"))), 1 } });
    }

    void purchase()
    {
        const Row item = anyItem();
        if (item.isEmpty())
            return;
        say("purchase");
        const QString expiry = QDate::currentDate().addDays(200 + pick(400)).toString(QStringLiteral("yyyy-MM-dd"));
        ph->receive({ { item, 1 + pick(3), pick(2), 900.0 + pick(5) * 100, 0, QStringLiteral("C-%1").arg(pick(1000)), expiry } },
                    QStringLiteral("F-%1").arg(pick(100000)), someone(QStringLiteral("ph_suppliers"), QStringLiteral("مستودع الرازي")),
                    0, pick(2) == 0 ? 0 : 500);
    }

    void payment()
    {
        say("payment");
        if (pick(2) == 0)
            ph->payment(someone(QStringLiteral("ph_customers"), QStringLiteral("أبو سامر")), QStringLiteral("cash"), {}, {},
                        100 + pick(5) * 100);
        else
            ph->payment({}, QStringLiteral("cash"), {}, someone(QStringLiteral("ph_suppliers"), QStringLiteral("مستودع الرازي")),
                        100 + pick(5) * 100);
    }

    QCoro::Task<void> work()
    {
        for (;;) {
            try {
                switch (pick(10)) {
                case 0: case 1: case 2: case 3: sale(); break;
                case 4: giveBack(); break;
                case 5: purchase(); break;
                case 6: payment(); break;
                case 7:
                    say("backup");
                    desk::testing::DeskProbe(*desk)._backupCopy(QStringLiteral("-crash"), true);
                    break;
                default:
                    say("sync");
                    co_await desk->syncNow();
                    say("synced");
                }
            } catch (const desk::UserError& e) {
                // A refusal (stock taken by another till meanwhile) is an answer, not a fault.
                std::fprintf(stderr, "refused: %s\n", qUtf8Printable(e.message()));
            }
            co_await pause(1 + pick(15));
        }
    }

    QCoro::Task<void> finish()
    {
        for (int k = 0; k < 20 && (desk->db().pending() > 0 || desk->syncState() != desk::SyncState::idle); ++k) {
            co_await desk->syncNow();
            if (desk->db().pending() > 0)
                co_await pause(100);
        }
        // One more cycle brings back what the last push made the server compute.
        co_await desk->syncNow();
        std::printf("done %lld\n", static_cast<long long>(desk->db().pending()));
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: %s FOLDER SERVER EMAIL PASSWORD RNG work|finish\n", argv[0]);
        return 2;
    }
    auto till = std::make_unique<Till>();
    till->folder = args[1];
    till->server = args[2];
    till->email = args[3];
    till->password = args[4];
    till->rng = QRandomGenerator(args[5].toUInt());
    const bool finish = args[6] == QLatin1String("finish");

    int code = 0;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await till->start();
            if (finish) {
                co_await till->finish();
            } else {
                say("ready");
                std::string line;
                std::getline(std::cin, line); // the test reads the database meanwhile
                co_await till->work();
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the till stopped: %s\n", e.what());
            code = 1;
        }
        QCoreApplication::exit(code);
    };
    QTimer::singleShot(0, &app, [&] { run(); });
    return app.exec();
}
