#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"

#include <optional>
#include <memory>

class QPushButton;

namespace desk {
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;

// One item's page: its stock, price and pack as stat cards, the batches on the shelf
// (each with a write-off button for those who keep stock, and a return to the supplier
// for those who receive purchases) and the latest movements, live. For those who edit
// items, "تعديل" opens the editor, "إيقاف الصنف" switches it off (asking first when it
// holds stock) and "إعادة تفعيل" on again, and the price card shows the cost; "جرد" opens
// the count dialog, "إضافة مخزون" the add-stock dialog. A batch a scan named
// (`scannedBatch`) is marked. An item deleted for good reads "هذا الصنف لم يعد موجوداً".
class ItemScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    ItemScreen(std::shared_ptr<Pharmacy> ph, const QString& itemId, QWidget* parent = nullptr,
               const QString& scannedBatch = {});

    struct Data
    {
        std::optional<desk::Row> item;
        desk::Rows batches;
        desk::Rows movements;
    };
    // What the page shows now (none until the first load).
    const std::optional<Data>& data() const;

    // Asks to write the batch off (a danger confirmation), then does it.
    void writeOff(const desk::Row& batch);
    // The return dialog for the batch.
    void returnBatch(const desk::Row& batch);
    // Switches the item off (asking first when it holds stock) or on again.
    void setActive(bool active);

private:
    QWidget* build(const Data& data);

    std::shared_ptr<Pharmacy> m_ph;
    const QString m_itemId;
    const QString m_scannedBatch;
    desk::Live<Data>* m_live = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_switchOff = nullptr;
    QPushButton* m_switchOn = nullptr;
    QPushButton* m_count = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace pharmacy
