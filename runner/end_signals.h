#pragma once

namespace velmora {

// SIGTERM and SIGINT (the session logging out, a service manager, Ctrl+C in a terminal)
// end the program as closing its window does: the event loop returns and everything is
// destroyed in order, so the store's mark of a running program goes and nothing is
// reported as a crash at the next start. Windows ends a program through its window's
// messages instead: nothing to do there.
void quitOnTerminate();

} // namespace velmora
