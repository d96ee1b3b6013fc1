#include "runner/application.h"
#include "runner/desktop_platform.h"
#include "runner/e2e_driver.h"
#include "runner/host_window.h"
#include "runner/keychain_store.h"
#include "runner/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QPainter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

using velmora::HostWindow;

// Waits for a condition with the event loop running; the limit only stops a hung test.
bool waitUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QStringList readEvents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

#ifdef Q_OS_WIN
const QString kModuleFile = QStringLiteral("data/app.dll");
const QString kExeName = QStringLiteral("VelmoraPharmacy.exe");
#else
const QString kModuleFile = QStringLiteral("data/app.so");
const QString kExeName = QStringLiteral("VelmoraPharmacy");
#endif

// A copy of the executable with a module of our choice in its data folder, and
// a private home, runtime and temporary folder for each process it starts.
class Install
{
public:
    explicit Install(const QString& module = {})
    {
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin + QStringLiteral("/data"));
        m_exe = bin + u'/' + kExeName;
        QFile::copy(QStringLiteral(VELMORA_RUNNER_EXE), m_exe);
        QFile::setPermissions(m_exe, QFile::permissions(m_exe) | QFileDevice::ExeOwner);
        if (!module.isEmpty())
            QFile::copy(module, bin + u'/' + kModuleFile);
        for (const char* sub : { "home", "runtime", "tmp" })
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<QProcess> start(const QString& eventsFile, const QString& mode = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = path(QStringLiteral("home"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        // No keychain service reachable: secrets stay in the private home.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("VELMORA_TEST_EVENTS"), eventsFile);
        env.insert(QStringLiteral("VELMORA_TEST_MODE"), mode);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(m_exe, {});
        return process;
    }

private:
    QTemporaryDir m_dir;
    QString m_exe;
};

struct Finished
{
    bool ok = false;
    int code = -1;
    QString err;
};

Finished finish(QProcess& process, int limitMs = 20000)
{
    Finished f;
    f.ok = process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit;
    f.code = process.exitCode();
    f.err = QString::fromLocal8Bit(process.readAllStandardError());
    return f;
}

TEST(HostWindow, StartsHiddenAtItsRestoredGeometryWithItsMinimum)
{
    HostWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora Pharmacy"));
    EXPECT_EQ(window.pos(), QPoint(40, 30));
    EXPECT_EQ(window.size(), QSize(1366, 820));
    EXPECT_EQ(window.minimumSize(), QSize(1100, 680));
    EXPECT_FALSE(window.isVisible());

    // Asked forward before the module drew anything: nothing to show yet.
    window.comeForward();
    EXPECT_FALSE(window.isVisible());
}

TEST(HostWindow, ShowsMaximisedOnTheFirstFrameAndKeepsTheRestoredSize)
{
    HostWindow window;
    HostWindow::firstFrameCallback(&window);
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.normalGeometry().size(), QSize(1366, 820));

    // A later first-frame call changes nothing the user did.
    window.showNormal();
    HostWindow::firstFrameCallback(&window);
    EXPECT_FALSE(window.isMaximized());
}

TEST(HostWindow, ComingForwardRestoresAMinimisedWindow)
{
    HostWindow window;
    HostWindow::firstFrameCallback(&window);
    window.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); }));
    window.comeForward();
    EXPECT_TRUE(waitUntil([&] { return !window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMaximized());
}

TEST(Application, ArabicLocaleWritesLatinDigits)
{
    const QLocale locale = velmora::velmoraLocale();
    EXPECT_EQ(locale.language(), QLocale::Arabic);
    EXPECT_EQ(locale.textDirection(), Qt::RightToLeft);
    EXPECT_EQ(locale.toString(1234.5, 'f', 1), QStringLiteral("1234.5"));
    EXPECT_EQ(locale.toString(QDate(2026, 3, 9), QStringLiteral("yyyy-MM-dd")), QStringLiteral("2026-03-09"));
}

// The instance's socket lives in the runtime folder, private to the test.
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

TEST_F(SingleInstanceTest, AnswersOnlyTheForwardRequest)
{
    velmora::SingleInstance first;
    ASSERT_TRUE(first.claim());
#ifndef Q_OS_WIN
    EXPECT_TRUE(first.serverName().startsWith(m_runtime.path())); // a pipe name on Windows
#endif
    velmora::SingleInstance second;
    EXPECT_FALSE(second.claim());

    QSignalSpy forward(&first, &velmora::SingleInstance::comeForwardRequested);
    const auto send = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(first.serverName());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        // The server hangs up after one request.
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    };
    send("hello there\n");
    EXPECT_EQ(forward.count(), 0);
    send("forward\n");
    EXPECT_EQ(forward.count(), 1);
}

TEST_F(SingleInstanceTest, ALeftoverSocketOfADeadInstanceIsReplaced)
{
    const QString name = velmora::SingleInstance().serverName();
    {
        QFile leftover(name);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    velmora::SingleInstance instance;
    ASSERT_TRUE(instance.claim());
    QLocalSocket socket;
    socket.connectToServer(instance.serverName());
    EXPECT_TRUE(socket.waitForConnected(2000));
}

TEST(KeychainStore, FallsBackToTheFileStoreWhenNoKeychainAnswers)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the Windows credential store always answers; the fallback is for a missing Secret Service";
#endif
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath(QStringLiteral("no-bus"))).toLocal8Bit());

    QMap<QString, QString> kept;
    velmora::KeychainStore store(
        QStringLiteral("Velmora Pharmacy tests"),
        { [&](const QString& key) -> std::optional<QString> {
             if (!kept.contains(key))
                 return std::nullopt;
             return kept.value(key);
         },
          [&](const QString& key, const QString& value) {
              kept.insert(key, value);
              return true;
          },
          [&](const QString& key) {
              kept.remove(key);
              return true;
          } },
        3000);

    EXPECT_TRUE(store.write(QStringLiteral("token"), QStringLiteral("s3cret")));
    EXPECT_FALSE(store.usingKeychain());
    EXPECT_EQ(kept.value(QStringLiteral("token")), QStringLiteral("s3cret"));
    EXPECT_EQ(store.read(QStringLiteral("token")), QStringLiteral("s3cret"));
    EXPECT_TRUE(store.remove(QStringLiteral("token")));
    EXPECT_EQ(store.read(QStringLiteral("token")), std::nullopt);
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
}

TEST(DesktopPlatform, APrinterThatIsNotInstalledTakesNoJob)
{
    // A stored printer name reaches no printer unless the system lists that printer.
    QTemporaryDir dir;
    desk::PlatformServices platform = velmora::desktopPlatform(dir.filePath(QStringLiteral("data")));
    desk::PrintJob job { QStringLiteral("فاتورة"), QSizeF(226.77, 300), [](QPainter&) { }, "%PDF-1.4 test" };
    EXPECT_FALSE(platform.printJob(job, QStringLiteral("no-such-printer; rm -rf ~")));
    EXPECT_FALSE(platform.printJob(job, QString()));
}

TEST(DesktopPlatform, WithoutATrayNotificationsReportUnavailable)
{
    QTemporaryDir dir;
    desk::PlatformServices platform = velmora::desktopPlatform(dir.path());
    EXPECT_FALSE(platform.initNotifications(QStringLiteral("Velmora Pharmacy")));
    // Showing one anyway is harmless.
    platform.notify(QStringLiteral("عنوان"), QStringLiteral("نص"), QStringLiteral("tag"));
}

// The end-to-end driver: inert unless asked for; asked for, it answers one command at a time.
TEST(E2eDriver, IsNotStartedWithoutItsVariable)
{
    const QByteArray old = qgetenv("VELMORA_E2E_DRIVER");
    qunsetenv("VELMORA_E2E_DRIVER");
    QWidget window;
    desk::PlatformServices platform;
    int printed = 0;
    platform.printJob = [&](const desk::PrintJob&, const QString&) { return ++printed > 0; };
    EXPECT_EQ(velmora::E2eDriver::startIfAsked(&window, platform), nullptr);
    // Printing still reaches the printer, not a file.
    EXPECT_TRUE(platform.printJob(desk::PrintJob {}, QString()));
    EXPECT_EQ(printed, 1);
    EXPECT_FALSE(platform.printDialog);
    if (!old.isEmpty())
        qputenv("VELMORA_E2E_DRIVER", old);
}

TEST(E2eDriver, AnswersEachCommandUnderItsTag)
{
    QTemporaryDir folder;
    const QByteArray old = qgetenv("VELMORA_E2E_DRIVER");
    qputenv("VELMORA_E2E_DRIVER", folder.path().toLocal8Bit());
    const QString oldVersion = QApplication::applicationVersion();
    QApplication::setApplicationVersion(QStringLiteral("3.6.1"));
    const auto restore = qScopeGuard([&] { QApplication::setApplicationVersion(oldVersion); });
    QWidget window;
    auto* field = new QLineEdit(QStringLiteral("old"), &window);
    field->setObjectName(QStringLiteral("field"));
    auto* list = new QListView(&window);
    list->setObjectName(QStringLiteral("list"));
    list->setModel(new QStringListModel({ QStringLiteral("200001"), QStringLiteral("200002") }, list));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(list);
    window.show();
    desk::PlatformServices platform;
    ASSERT_NE(velmora::E2eDriver::startIfAsked(&window, platform), nullptr);
    qunsetenv("VELMORA_E2E_DRIVER");
    if (!old.isEmpty())
        qputenv("VELMORA_E2E_DRIVER", old);

    const QString command = folder.filePath(QStringLiteral("command.txt"));
    const QString answerFile = folder.filePath(QStringLiteral("answer.txt"));
    const auto ask = [&](const QString& line) {
        QFile::remove(answerFile);
        QFile out(command);
        if (!out.open(QIODevice::WriteOnly))
            return QStringLiteral("(command not written)");
        out.write(line.toUtf8() + '\n');
        out.close();
        if (!waitUntil([&] { return QFile::exists(answerFile); }, 5000))
            return QStringLiteral("(no answer)");
        QFile in(answerFile);
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()).trimmed() : QString();
    };
    const struct
    {
        QString command;
        QString answer;
    } cases[] = {
        { "#1 version", "#1 ok 3.6.1" },
        { "#2 find field", "#2 ok" },
        { "#3 find nothing", "#3 no" },
        { "#4 type field 6210001006084", "#4 ok" },
        { "#5 text field", "#5 ok 6210001006084" },
        { "#6 row list 200002", "#6 ok" },
        { "#7 row list 2000", "#7 no" },
        { "#8 row field 1", "#8 fail no list in field" },
        { "#9 click field", "#9 fail not a button: field" },
        { "version", "ok 3.6.1" },
        { "#10 reboot", "#10 fail unknown command reboot" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.command), c.answer) << c.command.toStdString();
    EXPECT_FALSE(QFile::exists(command)); // each command is taken away once read

    // Printing keeps each job's PDF in the folder, numbered, in place of the printer.
    ASSERT_TRUE(platform.printJob && platform.printDialog);
    EXPECT_TRUE(platform.printJob(desk::PrintJob { QStringLiteral("a"), {}, {}, "%PDF-1 first" }, QString()));
    EXPECT_TRUE(platform.printDialog(desk::PrintJob { QStringLiteral("b"), {}, {}, "%PDF-1 second" }));
    QFile second(folder.filePath(QStringLiteral("printed-2.pdf")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("%PDF-1 second"));
}

TEST(Runner, ASecondStartBringsTheFirstForwardAndEndsWithZero)
{
    Install install(QStringLiteral(VELMORA_TEST_MODULE));
    const QString firstEvents = install.path(QStringLiteral("first.events"));
    const QString secondEvents = install.path(QStringLiteral("second.events"));

    // The first instance minimises itself once shown, and closes once restored.
    auto first = install.start(firstEvents, QStringLiteral("minimize"));
    ASSERT_TRUE(waitUntil([&] { return readEvents(firstEvents).contains(QStringLiteral("minimized")); }))
        << readEvents(firstEvents).join(u' ').toStdString()
        << first->readAllStandardError().toStdString();

    auto second = install.start(secondEvents);
    const Finished secondEnd = finish(*second);
    ASSERT_TRUE(secondEnd.ok) << secondEnd.err.toStdString();
    EXPECT_EQ(secondEnd.code, 0) << secondEnd.err.toStdString();
    // The later start never loaded the module nor opened a window.
    EXPECT_TRUE(readEvents(secondEvents).isEmpty());

    const Finished firstEnd = finish(*first);
    ASSERT_TRUE(firstEnd.ok) << firstEnd.err.toStdString();
    EXPECT_EQ(firstEnd.code, 0) << firstEnd.err.toStdString();
    EXPECT_EQ(readEvents(firstEvents),
              (QStringList { QStringLiteral("started"), QStringLiteral("maximized"), QStringLiteral("minimized"),
                             QStringLiteral("restored") }));
}

TEST(Runner, EndsWithOneWhenTheModuleCannotStart)
{
    struct Case
    {
        const char* name;
        QString module;
        QString mode;
        QString message;
    };
    const QList<Case> cases {
        { "missing", QString(), QString(), kModuleFile + QStringLiteral(" is missing") },
        { "no entry", QStringLiteral(VELMORA_BARE_MODULE), QString(), QStringLiteral("has no entry velmora_app_start") },
        { "refuses", QStringLiteral(VELMORA_TEST_MODULE), QStringLiteral("fail"), QStringLiteral("did not start (code 7)") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install install(c.module);
        auto process = install.start(install.path(QStringLiteral("events")), c.mode);
        const Finished end = finish(*process);
        ASSERT_TRUE(end.ok);
        EXPECT_EQ(end.code, 1);
        EXPECT_TRUE(end.err.contains(c.message)) << end.err.toStdString();
    }
}

TEST(Runner, TheApplicationModuleBootsTheSessionInTheUsersDataFolder)
{
    Install install(QStringLiteral(VELMORA_APP_MODULE));
    auto process = install.start(install.path(QStringLiteral("events")));
#ifdef Q_OS_WIN
    // Windows gives the per-user folder from the profile, not from HOME: the test's own
    // (a Wine prefix of the tests under scripts/windows.sh test).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Velmora/VelmoraPharmacy");
    const QString database = folder + QStringLiteral("/velmora-pharmacy.db");
    const bool existed = QFile::exists(database);
    const auto cleanUp = qScopeGuard([&] {
        if (!existed)
            QDir(folder).removeRecursively();
    });
#else
    const QString database = install.path(QStringLiteral("home/.local/share/Velmora/VelmoraPharmacy/velmora-pharmacy.db"));
#endif
    const bool booted = waitUntil([&] { return QFile::exists(database) || process->state() == QProcess::NotRunning; });
    EXPECT_TRUE(booted);
    EXPECT_TRUE(QFile::exists(database));
    EXPECT_EQ(process->state(), QProcess::Running) << process->readAllStandardError().toStdString();
    process->kill();
    process->waitForFinished(5000);
}

} // namespace
