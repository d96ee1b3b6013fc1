#include "pharmacy/core/pharmacy.h"

namespace pharmacy {

Pharmacy::Pharmacy(desk::Desk& desk)
    : m_desk(desk)
{
}

} // namespace pharmacy
