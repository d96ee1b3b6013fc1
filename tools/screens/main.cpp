// velmora-screens <folder> [name-filter...] [--scale N]
// Renders the program's widgets offscreen into <folder>/<name>.png so that anyone
// can look at them without a display.
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/util/texts.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/theme/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace screens {

QWidget* whenLoaded(QWidget* w)
{
    const auto busy = [w] {
        for (const desk::LiveBase* live : w->findChildren<desk::LiveBase*>())
            if (live->isVisibleTo(w) && live->loading())
                return true;
        return false;
    };
    const QDeadlineTimer deadline(15'000);
    while (busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(50); // the new view's layout
    return w;
}

void holdReads(desk::LocalDb& db, int ms)
{
    // Not awaited: the task ends by itself when the worker is done.
    db.reader().read([ms](desk::LocalDb&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    });
}

QWidget* withDialog(QWidget* window)
{
    QDialog* dialog = nullptr;
    const QDeadlineTimer deadline(3'000);
    while (!deadline.hasExpired()) {
        for (auto* d : window->findChildren<QDialog*>())
            if (d->isVisible())
                dialog = d;
        if (dialog)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QPixmap picture = window->grab();
    if (dialog) {
        dialog->adjustSize();
        QCoreApplication::processEvents();
        const QPixmap over = dialog->grab();
        QPainter p(&picture);
        p.fillRect(picture.rect(), QColor(25, 25, 25, 70));
        const QSize size = over.deviceIndependentSize().toSize();
        // A third of the space above it, and never against the window's top.
        const QPoint at((window->width() - size.width()) / 2, std::max(10, (window->height() - size.height()) / 3));
        p.drawPixmap(QRect(at, size), over);
    }
    auto* label = new QLabel(window);
    label->setPixmap(picture);
    label->resize(picture.deviceIndependentSize().toSize());
    return label;
}

} // namespace screens

int main(int argc, char** argv)
{
    QString scale = QStringLiteral("1");
    QStringList args;
    for (int k = 1; k < argc; ++k) {
        const QString a = QString::fromLocal8Bit(argv[k]);
        if (a == QLatin1String("--scale") && k + 1 < argc)
            scale = QString::fromLocal8Bit(argv[++k]);
        else
            args << a;
    }
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: velmora-screens <folder> [name-filter...] [--scale N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", scale.toLatin1());

    QApplication app(argc, argv);
    desk::applyDeskTheme(app);
    desk::installTexts();

    const QDir out(args.takeFirst());
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "velmora-screens: cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    QList<screens::Shot> shots;
    shots += screens::kitShots();
    shots += screens::setupShots();
    shots += screens::shellShots();
    shots += screens::sideBarFooterShots();
    shots += screens::settingsShots();
    shots += screens::posShots();
    shots += screens::peopleShots();
    shots += screens::ordersShots();
    shots += screens::itemsShots();
    shots += screens::purchasesShots();
    shots += screens::tillShots();
    shots += screens::salesShots();
    shots += screens::dashboardShots();

    int written = 0;
    for (const screens::Shot& shot : shots) {
        if (!args.isEmpty() && std::none_of(args.begin(), args.end(), [&](const QString& f) { return shot.name.contains(f); }))
            continue;
        QWidget* w = shot.build();
        w->resize(shot.size);
        w->show();
        // Let layouts, deferred focus and coalesced loads settle before the picture.
        QTest::qWait(150);
        QWidget* target = shot.grab ? shot.grab(w) : w;
        const QString file = out.filePath(shot.name + QStringLiteral(".png"));
        if (!target->grab().save(file)) {
            std::fprintf(stderr, "velmora-screens: cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
        ++written;
        w->close();
        delete w;
    }
    return written > 0 ? 0 : 1;
}
