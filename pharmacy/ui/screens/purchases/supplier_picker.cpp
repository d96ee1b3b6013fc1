#include "pharmacy/ui/screens/purchases/supplier_picker.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/live.h"
#include "pharmacy/core/people.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Row;
using desk::Rows;

SupplierPicker::SupplierPicker(std::shared_ptr<Pharmacy> ph, std::optional<Row> selected, std::function<void(const Row&)> onChange,
                               QWidget* parent)
    : QWidget(parent)
    , m_ph(ph)
    , m_selected(std::move(selected))
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("_SupplierPicker"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_dropdown = new desk::Dropdown({ .label = QStringLiteral("المورد"),
                                      .onChanged = [this](const QVariant& id) {
                                          if (!id.isValid() || !m_live->data())
                                              return;
                                          for (const Row& s : *m_live->data())
                                              if (desk::s(s.value(QStringLiteral("id"))) == id.toString()) {
                                                  m_selected = s;
                                                  if (m_onChange)
                                                      m_onChange(s);
                                              }
                                      } });
    m_dropdown->comboBox()->setPlaceholderText(QStringLiteral("اختر المورد"));
    lay->addWidget(m_dropdown);
    auto load = [this]() {
        return suppliersByName(m_ph->desk().db());
    };
    // The live view only feeds the drop-down; it shows nothing of its own.
    m_live = new desk::Live<Rows>(
        &m_ph->desk().db(), load,
        [this](const Rows& suppliers, QWidget* current) -> QWidget* {
            desk::Dropdown::Entries entries;
            for (const Row& s : suppliers)
                entries.append({ desk::s(s.value(QStringLiteral("id"))), desk::s(s.value(QStringLiteral("name"))) });
            m_dropdown->setEntries(entries, m_selected ? m_selected->value(QStringLiteral("id")).toString() : QVariant());
            return current ? current : new QWidget;
        },
        {}, this);
    m_live->setFixedHeight(0);
    lay->addWidget(m_live);
}

void SupplierPicker::choose(const QString& supplierId)
{
    m_dropdown->setValue(supplierId);
    if (const auto row = m_ph->desk().db().find(QStringLiteral("ph_suppliers"), supplierId)) {
        m_selected = row;
        if (m_onChange)
            m_onChange(*row);
    }
}

} // namespace pharmacy
