#pragma once

// The contract between the executable VelmoraPharmacy and the application module
// (data/app.so beside it, data/app.dll on Windows). The runner owns the process,
// the Qt application, the main window and the platform services; the module owns
// everything shown inside the window.

class QMainWindow;

namespace desk {
struct PlatformServices;
}

// Raised only when a field changes meaning; a module refuses a host it does not know.
#define VELMORA_HOST_API_VERSION 1

// The name the runner resolves in the module.
#define VELMORA_APP_ENTRY "velmora_app_start"

struct VelmoraHost
{
    // VELMORA_HOST_API_VERSION of the runner that filled this.
    int version;
    // Notifications, printing, credentials, folders...; valid until the window is gone.
    desk::PlatformServices* platform;
    // The main window, created but not shown; the module sets its central widget
    // and may parent its long-lived objects to it (they are destroyed with it).
    QMainWindow* window;
    // Called by the module once its first screen is in place; the runner then shows
    // the window maximised. Further calls do nothing.
    void (*firstFrame)(void* ctx);
    void* ctx;
};

// The module's entry: returns 0 when it started, anything else when it cannot
// run (the runner then exits with 1). Called once, on the GUI thread, before the
// event loop starts.
typedef int (*VelmoraAppStart)(VelmoraHost* host);

#if defined(VELMORA_BUILDING_APP_MODULE)
#  if defined(_WIN32)
#    define VELMORA_APP_API extern "C" __declspec(dllexport)
#  else
#    define VELMORA_APP_API extern "C" __attribute__((visibility("default")))
#  endif
#else
#  define VELMORA_APP_API extern "C"
#endif

VELMORA_APP_API int velmora_app_start(VelmoraHost* host);
