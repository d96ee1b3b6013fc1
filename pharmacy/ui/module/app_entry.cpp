#include "runner/host_api.h"

#include "desk/core/platform/platform.h"
#include "pharmacy/ui/main.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

// The module's one entry: the pharmacy's start in the runner's window. Nothing
// thrown may cross into the runner.
VELMORA_APP_API int velmora_app_start(VelmoraHost* host)
{
    if (!host || host->version < VELMORA_HOST_API_VERSION || !host->platform || !host->window)
        return 2;
    QMainWindow* window = host->window;
    try {
        pharmacy::main(*host->platform, *window);
    } catch (const std::exception& e) {
        const QString why = QString::fromUtf8(e.what());
        std::fprintf(stderr, "VelmoraPharmacy: %s\n", qPrintable(why));
        QMessageBox::critical(nullptr, QStringLiteral("Velmora Pharmacy"),
                              QStringLiteral("تعذّر بدء البرنامج.\n%1").arg(why));
        return 3;
    }
    // The first frame: once the event loop runs, the root is laid out.
    if (host->firstFrame) {
        void (*firstFrame)(void*) = host->firstFrame;
        void* ctx = host->ctx;
        QTimer::singleShot(0, window, [firstFrame, ctx] { firstFrame(ctx); });
    }
    return 0;
}
