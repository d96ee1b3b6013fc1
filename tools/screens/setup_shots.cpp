// The first-run screens: setup (form, error, pharmacy choice, download, narrow window)
// and lock (remembered e-mail, a refused sign-in, the relink question), over sessions
// of their own and in-process development servers with the demo pharmacies.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/screens/lock/lock_screen.h"
#include "desk/ui/kit/password_input.h"
#include "desk/ui/screens/setup/auth_widgets.h"
#include "desk/ui/screens/setup/setup_screen.h"
#include "devserver/dev_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>

namespace screens {

namespace {

using namespace desk;

// A device of its own for one picture, kept for the whole run.
Desk& newDevice() { return bareDevice(QStringLiteral("appdata")); }

// The demo pharmacies with some history; one server for the quick pictures, one that
// answers slowly for the download in progress.
DevServer& demoServer(bool slow)
{
    static DevServer* quick = nullptr;
    static DevServer* delayed = nullptr;
    DevServer*& server = slow ? delayed : quick;
    if (!server)
        server = &startDemoServer(DevServerOptions { .demo = true, .big = slow ? 160 : 0 });
    return *server;
}

// Waits for the state a picture needs; says so on stderr when it never came.
void await(const std::function<bool()>& ready, const char* what, int ms = 20'000)
{
    // qWaitFor() processes events between its checks, so the screens and the servers in this
    // process keep working meanwhile. A timeout is only reported and the picture is still taken.
    // `what` becomes the start of the printed sentence, so pass a phrase such as "the download".
    if (!QTest::qWaitFor(ready, ms))
        std::fprintf(stderr, "velmora-screens: %s did not happen in time\n", what);
}

// Serves both the setup and the lock screen, which differ only in object names. The fields are
// looked up by type and name and used directly, so both must exist on the screen passed in.
void fill(QWidget* screen, const QString& emailName, const QString& passwordName, const QString& email,
          const QString& password)
{
    screen->findChild<Field*>(emailName)->lineEdit()->setText(email);
    screen->findChild<PasswordInput*>(passwordName)->setText(password);
}

// For pictures that need a live screen: it is sized and shown here, before the caller types,
// clicks or waits. The plain pictures return an unshown widget instead.
SetupScreen* setupScreen(Desk& desk, const QSize& size)
{
    auto* s = new SetupScreen(desk);
    s->resize(size);
    s->show();
    await([s] { return s->isVisible(); }, "showing the setup screen");
    return s;
}

// Locking needs a linked device, so it is linked as the owner first. The remembered e-mail is
// written last, after link() and lock(), so neither can replace it, and before the caller builds
// the lock screen.
Desk& lockedDevice(const QString& lastEmail)
{
    DevServer& server = demoServer(false);
    Desk& desk = newDevice();
    QCoro::waitFor(desk.link(QStringLiteral("owner@velmora.test"), server.baseUrl(), QStringLiteral("demo1234")));
    desk.lock();
    desk.db().put(QStringLiteral("last_email"), lastEmail);
    return desk;
}

} // namespace

QList<Shot> setupShots()
{
    const QSize window(1366, 820);
    QList<Shot> shots;

    shots.append({ QStringLiteral("setup-form"), window, [] { return new SetupScreen(newDevice()); }, {} });

    shots.append({ QStringLiteral("setup-form-error"), window, [window] {
                      SetupScreen* s = setupScreen(newDevice(), window);
                      // The e-mail is filled in and the password left empty. There is no wait
                      // after the click, so the picture relies on the form showing its error
                      // directly, without an answer from a server.
                      fill(s, QStringLiteral("setupEmail"), QStringLiteral("setupPassword"), QStringLiteral("owner@velmora.test"), QString());
                      s->findChild<QPushButton*>(QStringLiteral("linkButton"))->click();
                      return s;
                  },
                   {} });

    shots.append({ QStringLiteral("setup-choose"), window, [window] {
                      // A static setting, not one of the device, so it must be made before the
                      // form is sent and it stays in force for later pictures. The download
                      // picture points the same country at its own server.
                      Desk::setCountryServer(QStringLiteral("sy"), demoServer(false).baseUrl());
                      SetupScreen* s = setupScreen(newDevice(), window);
                      fill(s, QStringLiteral("setupEmail"), QStringLiteral("setupPassword"), QStringLiteral("chain@velmora.test"),
                           QStringLiteral("demo1234"));
                      s->findChild<QPushButton*>(QStringLiteral("linkButton"))->click();
                      // The view alone is not enough: waiting until the screen is no longer busy
                      // as well keeps a half-finished state out of the picture.
                      await([s] { return s->view() == SetupScreen::View::Choose && !s->busy(); }, "the pharmacy choice");
                      return s;
                  },
                   {} });

    shots.append({ QStringLiteral("setup-download"), window, [window] {
                      DevServer& server = demoServer(true);
                      // Small pages spread the download over more requests, which leaves time to
                      // catch it partway.
                      server.setPageSize(12);
                      // Slow pages for a while, then the rest at full speed so the download ends on its own.
                      server.setFault(DevServer::Fault::Delay, 250, 14);
                      Desk::setCountryServer(QStringLiteral("sy"), server.baseUrl());
                      Desk& desk = newDevice();
                      SetupScreen* s = setupScreen(desk, window);
                      fill(s, QStringLiteral("setupEmail"), QStringLiteral("setupPassword"), QStringLiteral("owner@velmora.test"),
                           QStringLiteral("demo1234"));
                      s->findChild<QPushButton*>(QStringLiteral("linkButton"))->click();
                      // Progress that is not known yet counts as 0, so the wait goes on until at
                      // least 30% is reported while the download still runs. The function then
                      // returns with the download unfinished, which is why the device must outlive
                      // the picture.
                      await([s, &desk] { return s->downloading() && desk.progress().value_or(0) >= 0.3; }, "the download", 30'000);
                      return s;
                  },
                   {} });

    shots.append({ QStringLiteral("setup-download-failed"), window, [window] {
                      // Linked, and the first download fails: the view stays, with the reason and a retry.
                      DevServer& server = demoServer(false);
                      Desk& desk = newDevice();
                      QCoro::waitFor(desk.link(QStringLiteral("owner@velmora.test"), server.baseUrl(), QStringLiteral("demo1234")));
                      // Set after the link, which would otherwise use up the error itself. The
                      // count of 1 limits it to a single answer, so this shared server works
                      // normally again for the pictures that follow.
                      server.setFault(DevServer::Fault::ServerError, 503, 1);
                      SetupScreen* s = setupScreen(desk, window);
                      // Both conditions are needed: no first sync is running before it starts
                      // either, and only the error text tells that it ran and failed. Nothing here
                      // starts the download; the setup screen does so for a desk that is linked
                      // but not yet synced.
                      await([&desk] { return !desk.firstSyncRunning() && !desk.firstSyncError().isEmpty(); }, "the failed download");
                      return s;
                  },
                   {} });

    shots.append({ QStringLiteral("setup-narrow"), QSize(640, 820), [] { return new SetupScreen(newDevice()); }, {} });

    shots.append({ QStringLiteral("lock"), window, [] { return new LockScreen(lockedDevice(QStringLiteral("owner@velmora.test"))); }, {} });

    shots.append({ QStringLiteral("lock-error"), window, [window] {
                      auto* s = new LockScreen(lockedDevice(QString()));
                      s->resize(window);
                      s->show();
                      await([s] { return s->isVisible(); }, "showing the lock screen");
                      fill(s, QStringLiteral("lockEmail"), QStringLiteral("lockPassword"), QStringLiteral("manager@velmora.test"),
                           QStringLiteral("wrong-password"));
                      s->findChild<QPushButton*>(QStringLiteral("signInButton"))->click();
                      // The refusal comes back from the server, so the wait lasts until the
                      // request is over and its error text is set.
                      await([s] { return !s->busy() && !s->error().isEmpty(); }, "the refused sign-in");
                      return s;
                  },
                   {} });

    shots.append({ QStringLiteral("lock-relink"), window,
                   [] { return new LockScreen(lockedDevice(QStringLiteral("owner@velmora.test"))); },
                   [](QWidget* built) -> QWidget* {
                       // This second function gets the widget made by the first and returns the
                       // one to be pictured. The click has to return while the question is still
                       // open, since the code below looks for the dialog.
                       built->findChild<QPushButton*>(QStringLiteral("relinkButton"))->click();
                       QDialog* dialog = nullptr;
                       await([&] {
                           // Looked up again at each check because the dialog may appear only
                           // after some events, and from the top-level window because it need not
                           // be a child of the lock screen.
                           dialog = built->window()->findChild<QDialog*>(QStringLiteral("deskConfirm"));
                           return dialog && dialog->isVisible();
                       },
                           "the relink question", 5000);
                       // Gives the dialog another 100 ms of event processing to settle. If none
                       // was found, the lock screen itself is pictured.
                       QTest::qWait(100);
                       return dialog ? static_cast<QWidget*>(dialog) : built;
                   } });
    return shots;
}

} // namespace screens
