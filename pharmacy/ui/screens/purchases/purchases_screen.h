#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_page.h"

#include <memory>

namespace desk {
class DataList;
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;

// "المشتريات": the newest supplier invoices, live, each with its date, supplier, number,
// line count, total and what remains owed; a row opens the invoice's page, "استلام فاتورة"
// the entry page.
class PurchasesScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    explicit PurchasesScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    desk::Rows shown() const;
    desk::DataList* list() const { return m_list; }
    // Pushes the entry page onto this section.
    void openNew();
    // Pushes an invoice's page (a click on its row).
    void openInvoice(const QString& purchaseId);

private:
    QWidget* build(const desk::Rows& rows, QWidget* current);

    std::shared_ptr<Pharmacy> m_ph;
    desk::Live<desk::Rows>* m_live = nullptr;
    desk::DataList* m_list = nullptr;
};

// The cells of one invoice of the list (shared with its tests).
QList<desk::Cell> purchaseCells(const desk::Row& purchase);

} // namespace pharmacy
