#pragma once

#include "desk/core/util/util.h"
#include "pharmacy/core/pharmacy.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace desk {
class Dropdown;
template <class T>
class Live;
}

namespace pharmacy {

// The suppliers to choose from (object name "_SupplierPicker"): the label "المورد" over a
// drop-down of the suppliers not deleted, by name, live. Choosing one calls onChange.
class SupplierPicker : public QWidget
{
    Q_OBJECT
public:
    SupplierPicker(std::shared_ptr<Pharmacy> ph, std::optional<desk::Row> selected, std::function<void(const desk::Row&)> onChange,
                   QWidget* parent = nullptr);
    desk::Dropdown* dropdown() const { return m_dropdown; }
    // Chooses the supplier with this id (as a click on it would).
    void choose(const QString& supplierId);

private:
    std::shared_ptr<Pharmacy> m_ph;
    std::optional<desk::Row> m_selected;
    std::function<void(const desk::Row&)> m_onChange;
    desk::Live<desk::Rows>* m_live = nullptr;
    desk::Dropdown* m_dropdown = nullptr;
};

} // namespace pharmacy
