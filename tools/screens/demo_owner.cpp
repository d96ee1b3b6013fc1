#include "demo_owner.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/util/util.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <cstdio>
#include <memory>

namespace screens {

namespace {

using namespace desk;

QVariantMap member(const QString& user, const QString& role)
{
    return { { "id", 1 }, { "name", user }, { "role", role }, { "is_active", true } };
}

// A session's own folder and platform services, kept with it.
struct Rig
{
    QTemporaryDir dir;
    PlatformServices platform;
    std::unique_ptr<Desk> desk;
};

} // namespace

DevServer& startDemoServer(DevServerOptions options)
{
    auto* server = new DevServer(options);
    server->start();
    return *server;
}

void turnUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct DemoDevice::Parts
{
    std::unique_ptr<DevServer> ownServer;
    Rig rig;
    std::shared_ptr<pharmacy::Pharmacy> ph;
};

DemoDevice::DemoDevice(const QString& email, DevServer* server)
    : m(std::make_unique<Parts>())
{
    if (!server) {
        m->ownServer = std::make_unique<DevServer>(DevServerOptions { .demo = true });
        m->ownServer->start();
        server = m->ownServer.get();
    }
    m->rig.platform = basicPlatform(m->rig.dir.path());
    m->rig.desk = Desk::boot(m->rig.platform);
    Desk& d = *m->rig.desk;
    try {
        QCoro::waitFor(d.link(email, server->baseUrl(), QStringLiteral("demo1234")));
        QCoro::waitFor(d.firstSync());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora-screens: demo link failed: %s\n", e.what());
    }
    turnUntil([&d] { return !d.busy(); }, 30'000);
    desk::testing::DeskProbe(d)._stopLoop();
    m->ph = std::make_shared<pharmacy::Pharmacy>(d);
}

DemoDevice::~DemoDevice() = default;

Desk& DemoDevice::desk() { return *m->rig.desk; }
const std::shared_ptr<pharmacy::Pharmacy>& DemoDevice::pharmacy() { return m->ph; }

pharmacy::PharmacyApp* DemoDevice::section(const char* label)
{
    auto* app = new pharmacy::PharmacyApp(desk());
    if (DeskShell* shell = app->shell())
        shell->goTo(QString::fromUtf8(label));
    return app;
}

Desk& DemoDevices::signedIn(const QString& email)
{
    if (!m_server)
        m_server = &startDemoServer();
    std::unique_ptr<DemoDevice>& device = m_devices[email];
    if (!device)
        device = std::make_unique<DemoDevice>(email, m_server);
    return device->desk();
}

DemoOwner& demoOwner()
{
    static DemoOwner* shared = new DemoOwner;
    return *shared;
}

Desk& demoDesk() { return demoOwner().desk(); }
const std::shared_ptr<pharmacy::Pharmacy>& demoPharmacy() { return demoOwner().pharmacy(); }
pharmacy::PharmacyApp* demoSection(const char* label) { return demoOwner().section(label); }

Desk& bareDevice(const QString& folder)
{
    auto* rig = new Rig;
    const QString path = folder.isEmpty() ? rig->dir.path() : rig->dir.filePath(folder);
    rig->platform = basicPlatform(path);
    rig->desk = std::make_unique<Desk>(LocalDb::open(path), &rig->platform);
    return *rig->desk;
}

Desk& signedInDevice(const SignedIn& who)
{
    Desk& d = bareDevice();
    d.setWorkspace({ { "id", 7 }, { "name", who.pharmacy }, { "currency", "SYP" } });
    if (!who.deviceId.isEmpty())
        d.setDeviceId(who.deviceId);
    d.setUser({ { "id", 1 }, { "name", who.user } });
    d.setMembers({ member(who.user, who.role) });
    d.setStage(Stage::ready);
    return d;
}

QString refusingAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void syncAgainst(Desk& d, const QString& server, bool wait)
{
    d.setApi(std::make_unique<Api>(server, QStringLiteral("token"), product().version, product().shortName));
    auto task = d.syncNow();
    Q_UNUSED(task);
    if (wait)
        turnUntil([&d] { return !d.busy(); });
}

LocalPharmacy::LocalPharmacy(const QString& name)
    : desk(LocalDb::open(dir.path()))
    , ph(std::make_shared<pharmacy::Pharmacy>(desk))
    , user(name)
{
    desk.setWorkspace({ { "id", 1 }, { "name", QStringLiteral("صيدلية الشفاء") }, { "currency", "SYP" } });
    desk.setMembers({ member(user, QStringLiteral("owner")) });
    desk.setUser({ { "id", 1 }, { "name", user }, { "email", "owner@velmora.test" } });
    desk.setStage(Stage::ready);
}

void LocalPharmacy::setRole(const QString& role) { desk.setMembers({ member(user, role) }); }

} // namespace screens
