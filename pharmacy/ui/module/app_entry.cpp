#include "runner/host_api.h"

#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "pharmacy/ui/module/root_screen.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

// The module's one entry: boots the session and puts the root screen in the
// runner's window. Nothing thrown may cross into the runner.
VELMORA_APP_API int velmora_app_start(VelmoraHost* host)
{
    if (!host || host->version < VELMORA_HOST_API_VERSION || !host->platform || !host->window)
        return 2;
    QMainWindow* window = host->window;
    try {
        std::unique_ptr<desk::Desk> session = desk::Desk::boot(*host->platform);
        window->setCentralWidget(pharmacy::createRootScreen(*session));
        // Parented after the root screen, the session outlives it when the window
        // deletes its children in order.
        session.release()->setParent(window);
    } catch (const std::exception& e) {
        const QString why = QString::fromUtf8(e.what());
        std::fprintf(stderr, "VelmoraPharmacy: %s\n", qPrintable(why));
        QMessageBox::critical(nullptr, QStringLiteral("Velmora Pharmacy"),
                              QStringLiteral("تعذّر بدء البرنامج.\n%1").arg(why));
        return 3;
    }
    // The first frame: once the event loop runs, the root screen is laid out.
    if (host->firstFrame) {
        void (*firstFrame)(void*) = host->firstFrame;
        void* ctx = host->ctx;
        QTimer::singleShot(0, window, [firstFrame, ctx] { firstFrame(ctx); });
    }
    return 0;
}
