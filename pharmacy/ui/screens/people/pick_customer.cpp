#include "pharmacy/ui/screens/people/pick_customer.h"

namespace pharmacy {

QCoro::Task<std::optional<desk::Row>> pickCustomer(QWidget*, Pharmacy&)
{
    // The chooser is not part of this build yet: nobody is chosen.
    co_return std::nullopt;
}

} // namespace pharmacy
