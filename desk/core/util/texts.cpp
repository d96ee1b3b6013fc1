#include "desk/core/util/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <QtDebug>

namespace desk {

void installTexts()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    // Once per application: a test program may make another after the first.
    static QPointer<QCoreApplication> installedOn;
    if (installedOn == app)
        return;
    installedOn = app;
    const QDir dir(QStringLiteral(":/velmora/texts"));
    for (const QString& file : dir.entryList({ QStringLiteral("*.qm") }, QDir::Files, QDir::Name)) {
        auto* translator = new QTranslator(app);
        if (translator->load(dir.filePath(file))) {
            QCoreApplication::installTranslator(translator);
        } else {
            qWarning("texts: %s could not be read", qPrintable(file));
            delete translator;
        }
    }
}

} // namespace desk
