#include "pharmacy/ui/receipt/receipt.h"

#include "desk/core/util/user_error.h"

namespace pharmacy {

void printSale(Pharmacy&, const QString&)
{
    // The printing service is not part of this build yet.
    throw desk::UserError(QStringLiteral("الطباعة غير متاحة في هذه النسخة بعد."));
}

} // namespace pharmacy
