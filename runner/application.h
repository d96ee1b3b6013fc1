#pragma once

#include <QLocale>
#include <QString>

class QApplication;

namespace velmora {

// Arabic with Latin digits and a point as the decimal separator: Qt's own
// widgets (spin boxes, the date picker) then write numbers the way the program does.
QLocale velmoraLocale();

// Names, right-to-left layout, locale and icon of the program, before any window.
void prepareApplication(QApplication& app);

// data/app.so beside the executable (data/app.dll on Windows).
QString appModulePath();

} // namespace velmora
