#include "pharmacy/ui/main.h"

#include "desk/core/session/desk.h"
#include "desk/ui/app/desk_app.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/stock_alerts.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <memory>

namespace pharmacy {

void main(desk::PlatformServices& platform, QMainWindow& window)
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        desk::prepareDeskApplication(*app);

    std::unique_ptr<desk::Desk> session = desk::Desk::boot(platform);
    desk::Desk* d = session.get();
    d->addAfterSync([d] { stockAlerts(*d); });
    // Before the first pull: every page brings the stock and balances in line with the ledger.
    Pharmacy::attach(*d);
    window.setCentralWidget(new PharmacyApp(*d));
    // Parented after the root, the session outlives it when the window deletes
    // its children in order.
    session.release()->setParent(&window);
}

} // namespace pharmacy
