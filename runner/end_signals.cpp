#include "runner/end_signals.h"

#include <QCoreApplication>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#  include <QSocketNotifier>
#  include <csignal>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace velmora {

#ifdef Q_OS_UNIX
namespace {

int g_wake[2] = { -1, -1 };

// Only what a signal handler may do: one byte into the pipe the event loop watches.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_wake[0], &byte, 1);
}

} // namespace

void quitOnTerminate()
{
    if (g_wake[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_wake) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_wake[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_wake[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
#else
void quitOnTerminate() { }
#endif

} // namespace velmora
