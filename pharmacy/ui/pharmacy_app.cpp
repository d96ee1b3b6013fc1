#include "pharmacy/ui/pharmacy_app.h"

#include "pharmacy/ui/pharmacy_nav.h"

#if defined(VELMORA_HAVE_DESK_SCREEN_SETUP)
#include "desk/ui/screens/setup/setup_screen.h"
#endif
#if defined(VELMORA_HAVE_DESK_SCREEN_LOCK)
#include "desk/ui/screens/lock/lock_screen.h"
#endif
#if defined(VELMORA_HAVE_DESK_SCREEN_SETTINGS)
#include "desk/ui/screens/settings/side_bar_footer.h"
#endif

namespace pharmacy {

namespace {

desk::DeskApp::ScreenFactory setupScreen()
{
#if defined(VELMORA_HAVE_DESK_SCREEN_SETUP)
    return [](desk::Desk& d) -> QWidget* { return new desk::SetupScreen(d); };
#else
    return {};
#endif
}

desk::DeskApp::ScreenFactory lockScreen()
{
#if defined(VELMORA_HAVE_DESK_SCREEN_LOCK)
    return [](desk::Desk& d) -> QWidget* { return new desk::LockScreen(d); };
#else
    return {};
#endif
}

// The sidebar's sync card and user row, under the bell of every shell.
desk::SideBarFooter sideBarFooter()
{
#if defined(VELMORA_HAVE_DESK_SCREEN_SETTINGS)
    return [](desk::Desk& d, QWidget* parent) { return desk::sideBarFooter(d, parent); };
#else
    return {};
#endif
}

} // namespace

PharmacyApp::PharmacyApp(desk::Desk& desk, QWidget* parent)
    : desk::DeskApp(desk, &pharmacyNav, setupScreen(), lockScreen(), sideBarFooter(), parent)
{
    setObjectName(QStringLiteral("pharmacyApp"));
}

} // namespace pharmacy
