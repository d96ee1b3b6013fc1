#pragma once

class QMainWindow;

namespace desk {
struct PlatformServices;
}

namespace pharmacy {

// The module's start: prepares the toolkit, boots the session, registers the stock
// alerts after every sync and puts PharmacyApp into the window. The session lives
// as long as the window. Throws when the session cannot start.
void main(desk::PlatformServices& platform, QMainWindow& window);

} // namespace pharmacy
