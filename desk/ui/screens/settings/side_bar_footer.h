#pragma once

class QWidget;

namespace desk {

class Desk;

// The sidebar's footer: the sync card above the user row.
QWidget* sideBarFooter(Desk& desk, QWidget* parent = nullptr);

// Makes every sidebar built from now on end with that footer.
void installSideBarFooter();

} // namespace desk
