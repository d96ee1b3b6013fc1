#pragma once

#include "desk/core/util/util.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <memory>

class QWidget;

namespace pharmacy {

class Pharmacy;

// Opens the person editor over `context` (it belongs to that page): a new customer or
// supplier when `person` is none, else that row. Name, phone, notes and, for customers
// when the signed-in user is the owner or a manager, the credit limit. Answers when
// the dialog closes: whether it saved.
QCoro::Task<bool> editPerson(QWidget* context, std::shared_ptr<Pharmacy> ph, bool suppliers, std::optional<desk::Row> person = std::nullopt);

} // namespace pharmacy
