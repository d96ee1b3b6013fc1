#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/kit/dialogs.h"
#include "pharmacy/core/pharmacy.h"

#include <memory>

class QPushButton;

namespace pharmacy {

// One recorded sale in full (object name "saleDialog"): its number and time, the
// customer, the lines, the amounts and the seller. "طباعة" prints the receipt and stays
// open; "مرتجع" (with the "returns" permission, while something is left to return)
// closes it and opens the return dialog over the same page; "إغلاق" closes.
class SaleDialog : public desk::DeskDialog
{
    Q_OBJECT
public:
    SaleDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, Pharmacy::SaleRecord sale);

    // The sale's row as it was read.
    const desk::Row& sale() const { return m_sale.sale.row; }
    QPushButton* printButton() const { return m_print; }
    // Null when the return button is not offered.
    QPushButton* returnButton() const { return m_return; }
    QPushButton* closeButton() const { return m_close; }

    // One label–value line; `big` shows the value larger and bold.
    static QWidget* _kv(const QString& label, const QString& value, bool big = false);

private:
    void print();
    void openReturn();

    QWidget* m_context;
    std::shared_ptr<Pharmacy> m_ph;
    Pharmacy::SaleRecord m_sale;
    QPushButton* m_print = nullptr;
    QPushButton* m_return = nullptr;
    QPushButton* m_close = nullptr;
};

// Opens the sale dialog of `saleId` over `context` (the page it belongs to); nothing
// (null) when the sale is not found.
SaleDialog* showSale(QWidget* context, std::shared_ptr<Pharmacy> ph, const QString& saleId);

} // namespace pharmacy
