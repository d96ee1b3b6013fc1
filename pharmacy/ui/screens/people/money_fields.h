#pragma once

#include "pharmacy/core/pharmacy.h"

#include <QString>
#include <memory>

class QWidget;

namespace desk {
class Field;
}

namespace pharmacy {

// The fields of a payment's or an expense's form shared by their dialogs.

// "طريقة الدفع": a chip for each of `offered` (Pharmacy::methods), in their order; cash is
// chosen at first (or the first when cash is not offered). `chosen` follows the choice.
// Object names "paymentMethods" and "method_<code>".
QWidget* methodChooser(const Labels& offered, std::shared_ptr<QString> chosen);

// "التاريخ", holding today: offered only to those who may date an entry before today
// (Pharmacy::mayBackdate); null for the others, whose entries are today's. Its text goes
// to Pharmacy::payment or expense as typed (object name "moneyDay").
desk::Field* dayField(const Pharmacy& ph);

} // namespace pharmacy
