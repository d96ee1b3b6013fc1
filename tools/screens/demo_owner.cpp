#include "demo_owner.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/ui/shell/desk_shell.h"
#include "devserver/dev_server.h"
#include "pharmacy/ui/pharmacy_app.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <cstdio>
#include <memory>

namespace screens {

namespace {

using namespace desk;

QVariantMap member(const QString& user, const QString& role)
{
    return { { "id", 1 }, { "name", user }, { "role", role }, { "is_active", true } };
}

} // namespace

struct DemoOwner::Parts
{
    std::unique_ptr<DevServer> server;
    QTemporaryDir dir;
    PlatformServices platform;
    std::unique_ptr<Desk> desk;
    std::shared_ptr<pharmacy::Pharmacy> ph;
};

DemoOwner::DemoOwner()
    : m(std::make_unique<Parts>())
{
    DevServerOptions options;
    options.demo = true;
    m->server = std::make_unique<DevServer>(options);
    m->server->start();
    m->platform = basicPlatform(m->dir.path());
    m->desk = Desk::boot(m->platform);
    try {
        QCoro::waitFor(m->desk->link(QStringLiteral("owner@velmora.test"), m->server->baseUrl(), QStringLiteral("demo1234")));
        QCoro::waitFor(m->desk->firstSync());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora-screens: demo link failed: %s\n", e.what());
    }
    const QDeadlineTimer deadline(30'000);
    while (m->desk->busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    desk::testing::DeskProbe(*m->desk)._stopLoop();
    m->ph = std::make_shared<pharmacy::Pharmacy>(*m->desk);
}

DemoOwner::~DemoOwner() = default;

Desk& DemoOwner::desk() { return *m->desk; }
const std::shared_ptr<pharmacy::Pharmacy>& DemoOwner::pharmacy() { return m->ph; }

pharmacy::PharmacyApp* DemoOwner::section(const char* label)
{
    auto* app = new pharmacy::PharmacyApp(desk());
    if (DeskShell* shell = app->shell())
        shell->goTo(QString::fromUtf8(label));
    return app;
}

DemoOwner& demoOwner()
{
    static DemoOwner* shared = new DemoOwner;
    return *shared;
}

Desk& demoDesk() { return demoOwner().desk(); }
const std::shared_ptr<pharmacy::Pharmacy>& demoPharmacy() { return demoOwner().pharmacy(); }
pharmacy::PharmacyApp* demoSection(const char* label) { return demoOwner().section(label); }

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
