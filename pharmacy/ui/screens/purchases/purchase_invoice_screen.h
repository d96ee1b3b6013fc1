#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/core/purchases.h"

#include <memory>

namespace desk {
class StatCard;
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;

// One supplier invoice, opened from the purchases list, live: its supplier, date and
// number in the heading; what it came to, what was paid with it and what is still owed;
// and its lines (item, batch and expiry, packs and bonus, pack cost, line total, and what
// the line's batch still holds, with what went back to the supplier). For those who
// receive purchases, "إرجاع" on a line whose batch holds stock gives units back to the
// invoice's supplier.
class PurchaseInvoiceScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    PurchaseInvoiceScreen(std::shared_ptr<Pharmacy> ph, const QString& purchaseId, QWidget* parent = nullptr);

    // What the page shows now (none until the first load).
    const std::optional<PurchaseInvoice>& data() const;
    // The return dialog for line `index` (as shown).
    void returnLine(int index);

private:
    QWidget* build(const PurchaseInvoice& invoice);

    std::shared_ptr<Pharmacy> m_ph;
    const QString m_purchaseId;
    desk::Live<PurchaseInvoice>* m_live = nullptr;
};

} // namespace pharmacy
