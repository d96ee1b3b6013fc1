#include "runner/app_module.h"
#include "runner/application.h"
#include "runner/desktop_platform.h"
#include "runner/e2e_driver.h"
#include "runner/end_signals.h"
#include "runner/host_window.h"
#include "runner/single_instance.h"

#include <QApplication>
#include <cstdio>

#ifdef Q_OS_WIN
#  include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// A program built for the desktop has no console: started from one, it writes there.
void attachParentConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* unused = nullptr;
        freopen_s(&unused, "CONOUT$", "w", stdout);
        freopen_s(&unused, "CONOUT$", "w", stderr);
    }
}
#endif

int fail(const QString& why)
{
    std::fprintf(stderr, "VelmoraPharmacy: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    attachParentConsole();
#endif
    QApplication app(argc, argv);
    velmora::prepareApplication(app);
    velmora::quitOnTerminate();

    velmora::SingleInstance instance;
    if (!instance.claim()) {
        instance.askFirstToComeForward();
        return 0;
    }

    // Declared before the window: the module's objects, parented to the window,
    // use the services until they are destroyed with it.
    desk::PlatformServices platform = velmora::desktopPlatform();
    velmora::HostWindow window;
    QObject::connect(&instance, &velmora::SingleInstance::comeForwardRequested, &window,
                     &velmora::HostWindow::comeForward);

    velmora::AppModule module(velmora::appModulePath());
    if (!module.load())
        return fail(module.error());
    VelmoraHost host { VELMORA_HOST_API_VERSION, &platform, &window, &velmora::HostWindow::firstFrameCallback,
                       &window };
    // Only for the end-to-end run of the installed program (VELMORA_E2E_DRIVER set).
    velmora::E2eDriver::startIfAsked(&window, platform);
    if (!module.start(&host))
        return fail(module.error());

    return app.exec();
}
