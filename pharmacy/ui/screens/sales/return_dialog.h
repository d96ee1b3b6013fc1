#pragma once

#include "desk/core/util/util.h"

#include <memory>

class QWidget;

namespace desk {
class FormDialog;
}

namespace pharmacy {

class Pharmacy;

// The return dialog of a sale (object name "deskFormDialog", fields "returnUnits_<line
// id>"): for each line with units left to return, a numeric field and a chip per unit it is
// given back in (chips "returnUnit"; the unit it was sold in chosen, the item's others
// offered), so that a box is returned as "1 علبة". Saving with no quantity refuses with
// "اكتب كمية المرتجع."; a refused return (more than is left, another day's sale for a
// cashier) keeps the dialog open with its message; a recorded one closes it and tells, in
// a toast over `context`, what went off the customer's account and what to hand back.
desk::FormDialog* returnDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, const desk::Row& sale, const desk::Rows& lines);

// The toast after a return: the share that settled the customer's debt on the sale and
// the share handed back.
QString returnToast(bool customer, double settled, double handed);

} // namespace pharmacy
