#pragma once

#include "desk/ui/shell/nav_item.h"

#include <QList>

namespace desk {
class Desk;
}

namespace pharmacy {

// The pharmacy's twelve sidebar entries in order, with their function keys and
// permissions. One Pharmacy object serves every screen built from this list.
QList<desk::NavItem> pharmacyNav(desk::Desk& desk);

} // namespace pharmacy
