#pragma once

namespace desk {
class Desk;
}
namespace pharmacy {
class Pharmacy;
class PharmacyApp;
}

namespace screens {

// The owner's device linked to an in-process development server with the demo pharmacy,
// made once for the shots that need it.
desk::Desk& demoDesk();
pharmacy::Pharmacy& demoPharmacy();
// The program over that device, on the section `label`.
pharmacy::PharmacyApp* demoSection(const char* label);

} // namespace screens
