#pragma once

#include "desk/ui/theme/icons.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace desk {

class DeskShell;

// One sidebar entry: its label (also the name pages use with goTo), icon, the
// builder of its first page, an optional function key and the permission that
// shows it (empty: every signed-in user).
struct NavItem
{
    QString label;
    Icon icon = Icon::Home;
    std::function<QWidget*(DeskShell& shell)> page;
    std::optional<Qt::Key> shortcut;
    QString permission;
};

// "F1".."F12" for a function key, the key's portable text otherwise.
QString keyName(Qt::Key key);

} // namespace desk
