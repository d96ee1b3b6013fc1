#pragma once

#include "desk/core/platform/platform.h"

#include <QString>

namespace velmora {

// The services the desktop program registers: QtCore's own (folders, host name,
// URL opener, processes, quit) plus desktop notifications in the system tray,
// Qt printing and the system keychain for secrets, which falls back to the
// user-only file when no keychain service answers. Needs a QApplication.
// An empty appDataFolder means the user's standard application-data folder.
desk::PlatformServices desktopPlatform(const QString& appDataFolder = {});

} // namespace velmora
