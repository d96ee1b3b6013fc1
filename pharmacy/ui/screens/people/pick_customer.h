#pragma once

#include "desk/core/util/util.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <memory>

class QWidget;

namespace pharmacy {

class Pharmacy;

// Opens the customer chooser over `context`: the chosen ph_customers row, or
// none when the chooser was dismissed (or `context` went away meanwhile).
QCoro::Task<std::optional<desk::Row>> pickCustomer(QWidget* context, std::shared_ptr<Pharmacy> pharmacy);

} // namespace pharmacy
