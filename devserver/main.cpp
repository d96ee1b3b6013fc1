// velmora-devserver: the development stand-in for the pharmacy's central server.
#include "devserver/dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>
#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_mutex;
std::condition_variable g_quit;
bool g_stop = false;

void onSignal(int)
{
    g_stop = true;
    g_quit.notify_all();
}
} // namespace

// Runs the server from option parsing to shutdown. The main thread starts both listeners, prints
// where they are and then sleeps on g_quit; Qt's event loop is never entered here, so nothing may
// rely on timers or queued signals reaching this thread.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-devserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velmora development server (loopback only)"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8787)."), QStringLiteral("port"),
                      QStringLiteral("8787")});
    // Has no default value on purpose: whether it was set decides below between the given port and
    // the one after the main port.
    parser.addOption({QStringLiteral("admin-port"), QStringLiteral("Admin port on 127.0.0.1 (default port + 1)."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("data"), QStringLiteral("Folder of the server's database (default: in memory)."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("Create the demo pharmacies, accounts and warehouses.")});
    parser.addOption({QStringLiteral("big"), QStringLiteral("With --demo: a large pharmacy of N catalogue drugs, with items, sales, customers and "
                                                    "purchases in proportion (40000: full size)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("demo-password"),
                      QStringLiteral("Password of the demo accounts (default: $VELMORA_DEMO_PASSWORD or demo1234)."),
                      QStringLiteral("password")});
    // Ends the process itself for --help and for options it does not know, so the code below sees
    // only a command line that parsed.
    parser.process(app);

    desk::DevServerOptions options;
    options.dataDir = parser.value(QStringLiteral("data"));
    options.demo = parser.isSet(QStringLiteral("demo"));
    // Text that is not a number becomes 0, the same as leaving the option out.
    options.big = parser.value(QStringLiteral("big")).toInt();
    const QString envPassword = qEnvironmentVariable("VELMORA_DEMO_PASSWORD");
    // The option wins over the environment variable; with neither, demoPassword keeps the value
    // DevServerOptions gives it.
    if (parser.isSet(QStringLiteral("demo-password")))
        options.demoPassword = parser.value(QStringLiteral("demo-password"));
    else if (!envPassword.isEmpty())
        options.demoPassword = envPassword;

    QTextStream out(stdout);
    try {
        desk::DevServer server(options);
        // The admin default builds on the port that start() returns, not on the option's text:
        // with 8787 returned, the admin interface gets 8788.
        const int port = server.start(parser.value(QStringLiteral("port")).toInt());
        const int adminPort = server.startAdmin(parser.isSet(QStringLiteral("admin-port"))
                                                    ? parser.value(QStringLiteral("admin-port")).toInt()
                                                    : port + 1);
        out << "velmora-devserver listening on " << server.baseUrl() << "/api/desktop/\n";
        out << "admin interface on http://127.0.0.1:" << adminPort << "/admin/\n";
        if (options.demo) {
            out << "demo accounts (password for all: " << options.demoPassword << "):\n";
            for (const auto& a : server.demoAccounts())
                out << "  " << a.email << "  " << a.role << "  " << a.pharmacies << "\n";
        }
        // The wait below can last for hours, so the text must leave the buffer now for whoever
        // reads the addresses from a pipe.
        out.flush();
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::unique_lock lock(g_mutex);
        // The predicate sends a spurious wake-up back to sleep.
        g_quit.wait(lock, [] { return g_stop; });
        server.stop();
    } catch (const std::exception& e) {
        // A failure to construct or start the server ends up here and becomes exit code 1.
        QTextStream(stderr) << "velmora-devserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
