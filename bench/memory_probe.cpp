// Opens the database in the given folder as the program does (boot to the lock screen,
// then an owner's session), takes the searched texts into memory, runs the dashboard's
// lists, the items list and a counter search, and prints its resident size: rss_kb=… and
// peak_kb=….
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/session/desk.h"
#include "pharmacy/core/pharmacy.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

QByteArray statusField(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "0";
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first();
    return "0";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmora_memory_probe FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    desk::testing::FakePlatform platform;
    platform.appDataFolder = [folder] { return folder; };
    try {
        auto desk = desk::Desk::boot(platform);
        desk->setUser({ { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") }, { "email", "owner@velmora.test" } });
        desk->setMembers({ QVariantMap { { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") }, { "role", "owner" },
                                         { "is_active", true } } });
        desk->setStage(desk::Stage::ready);
        pharmacy::Pharmacy ph(*desk);
        // The searches' copies of the catalogue and the items, as the program holds them once
        // the store has been quiet a moment; and the reports' summary of days made.
        ph.loadSearchMemory();
        ph.refreshReportDays();
        ph.lowStockItems(30);
        ph.expiringBatches(pharmacy::Pharmacy::kExpirySoonDays, 30);
        desk->db().q(QStringLiteral("SELECT i.* FROM ph_items i WHERE i.deleted_at IS NULL ORDER BY i.name LIMIT 400"));
        for (const desk::Row& item : ph.searchItems(QStringLiteral("ra"), 12))
            ph.sellable(desk::s(item.value(QStringLiteral("id"))));
        ph.searchDrugs(QStringLiteral("ra"), { .limit = 6 });
        std::printf("rss_kb=%s\npeak_kb=%s\n", statusField("VmRSS").constData(), statusField("VmHWM").constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_memory_probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
