#pragma once

#include "desk/core/session/desk.h"
#include "pharmacy/core/pharmacy.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace pharmacy {
class PharmacyApp;
}

namespace screens {

// The owner's device linked to an in-process development server with the demo pharmacy.
class DemoOwner
{
public:
    DemoOwner();
    ~DemoOwner();

    desk::Desk& desk();
    const std::shared_ptr<pharmacy::Pharmacy>& pharmacy();
    // The program over this device, on the section `label`.
    pharmacy::PharmacyApp* section(const char* label);

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

// The device the shots share, made once. A shot that writes (a count, a till closing) makes
// a DemoOwner of its own, so that the others see the demo data as the server sent it.
DemoOwner& demoOwner();
desk::Desk& demoDesk();
const std::shared_ptr<pharmacy::Pharmacy>& demoPharmacy();
// The program over that device, on the section `label`.
pharmacy::PharmacyApp* demoSection(const char* label);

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
