#pragma once

class QWidget;

namespace desk {

class Desk;

// The sidebar's footer: the sync card above the user row. The product hands it to its
// root (DeskApp's `footer`), which gives it to every shell.
QWidget* sideBarFooter(Desk& desk, QWidget* parent = nullptr);

} // namespace desk
