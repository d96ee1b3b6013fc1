#pragma once

#include "desk/core/util/util.h"

#include <QCoro/QCoroTask>
#include <memory>

class QWidget;

namespace pharmacy {

class Pharmacy;

// Opens the payment dialog over `context` for a customer (money received) or a
// supplier (money paid): the amount, prefilled with what is owed, the payment method
// among the account's methods, and a note. A refusal shows in the dialog, which stays
// open. Answers when it closes: whether the payment was recorded.
QCoro::Task<bool> paymentDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, desk::Row person, bool suppliers);

} // namespace pharmacy
