/*
 * Sets the process-wide Qt state (names, layout direction, default locale, window icon) and works
 * out where the application module lies on disk.
 */
#include "runner/application.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

namespace velmora {

QLocale velmoraLocale()
{
    // Of the Arabic locales, the Emirates' writes Latin digits and a decimal point.
    QLocale locale(QLocale::Arabic, QLocale::UnitedArabEmirates);
    // Drops the thousands separators, so 1234567 is written as 1234567 and not as 1,234,567.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

void prepareApplication(QApplication& app)
{
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("VelmoraPharmacy"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(velmoraLocale());

    QIcon icon;
    for (const int size : { 16, 32, 64, 256 })
        icon.addFile(QStringLiteral(":/velmora/runner/velmora-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    Q_UNUSED(app);
}

QString appModulePath()
{
#ifdef Q_OS_WIN
    const QString file = QStringLiteral("data/app.dll");
#else
    const QString file = QStringLiteral("data/app.so");
#endif
    // Starting from the executable's folder makes the result independent of the working directory
    // the program was started in.
    return QDir(QCoreApplication::applicationDirPath()).filePath(file);
}

} // namespace velmora
