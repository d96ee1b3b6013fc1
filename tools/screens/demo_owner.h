#pragma once

#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/pharmacy.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>

namespace pharmacy {
class PharmacyApp;
}

namespace screens {

// The demo accounts' e-mails; every demo account's password is "demo1234".
inline const QString kDemoOwnerEmail = QStringLiteral("owner@velmora.test");
inline const QString kDemoAssistantEmail = QStringLiteral("assistant@velmora.test");

// A development server with the demo pharmacies started in process, kept for the whole run.
desk::DevServer& startDemoServer(desk::DevServerOptions options = { .demo = true });

// Turns the event loop until `done` holds, `ms` at most.
void turnUntil(const std::function<bool()>& done, int ms = 15'000);

// A device of the demo pharmacy signed in as `email` over `server` (a demo server of its
// own when none is given), its first download done and its sync loop stopped.
class DemoDevice
{
public:
    explicit DemoDevice(const QString& email, desk::DevServer* server = nullptr);
    ~DemoDevice();

    desk::Desk& desk();
    const std::shared_ptr<pharmacy::Pharmacy>& pharmacy();
    // The program over this device, on the section `label`.
    pharmacy::PharmacyApp* section(const char* label);

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

// The devices of one demo server of their own, one per e-mail, each made at its first use
// and kept for the whole run.
class DemoDevices
{
public:
    desk::Desk& signedIn(const QString& email);

private:
    desk::DevServer* m_server = nullptr;
    std::map<QString, std::unique_ptr<DemoDevice>> m_devices;
};

// The owner's device over a demo server of its own.
class DemoOwner : public DemoDevice
{
public:
    DemoOwner()
        : DemoDevice(kDemoOwnerEmail)
    {
    }
};

// The device the shots share, made once. A shot that writes (a count, a till closing) makes
// a DemoOwner of its own, so that the others see the demo data as the server sent it.
DemoOwner& demoOwner();
desk::Desk& demoDesk();
const std::shared_ptr<pharmacy::Pharmacy>& demoPharmacy();
// The program over that device, on the section `label`.
pharmacy::PharmacyApp* demoSection(const char* label);

// A session of its own over a store in a temporary folder (`folder` inside it when given),
// with the basic platform services: not booted, not linked. Kept for the whole run, since a
// download or a cycle it started may still be finishing after its picture was taken.
desk::Desk& bareDevice(const QString& folder = {});

// A bare device signed in to a pharmacy of its own, ready: the workspace `pharmacy` (id 7,
// in SYP), the user 1 `user` as its only member in `role`, and the device id when given.
struct SignedIn
{
    QString pharmacy;
    QString user;
    QString role;
    QString deviceId;
};
desk::Desk& signedInDevice(const SignedIn& who);

// A loopback address where nothing listens: every connection is refused.
QString refusingAddress();
// Points the session at `server` and starts a sync cycle; waits for its end unless `wait` is off.
void syncAgainst(desk::Desk& d, const QString& server, bool wait = true);

// A pharmacy of its own in a temporary folder, "صيدلية الشفاء", signed in as its owner
// `user` with nothing in its books yet.
struct LocalPharmacy
{
    explicit LocalPharmacy(const QString& user);
    // The same user in another role ("assistant"): what the owner recorded stays.
    void setRole(const QString& role);

    QTemporaryDir dir;
    desk::Desk desk;
    std::shared_ptr<pharmacy::Pharmacy> ph;
    QString user;
};

} // namespace screens
