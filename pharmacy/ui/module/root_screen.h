#pragma once

class QWidget;

namespace desk {
class Desk;
}

namespace pharmacy {

// The screen the main window shows over the booted session.
QWidget* createRootScreen(desk::Desk& session);

} // namespace pharmacy
