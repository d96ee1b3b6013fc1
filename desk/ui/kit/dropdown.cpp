/*
 * Wraps a combo box, with an optional label above it, whose items pair a shown text with a key.
 * Callers work with keys: setting one looks up its index, and reading one returns the selected
 * item's data. m_filling separates changes made by code from the user's, so onChanged reports only
 * the latter.
 */
#include "desk/ui/kit/dropdown.h"

#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace desk {

Dropdown::Dropdown(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (!m_options.label.isEmpty()) {
        m_label = styledLabel(m_options.label, ts(13, color::muted, std::nullopt, QFont::DemiBold), this);
        col->addWidget(m_label);
    }
    m_box = new QComboBox(this);
    // A plain list view takes the style sheet's item padding; the default one does not.
    auto* view = new QListView(m_box);
    view->setTextElideMode(Qt::ElideRight);
    view->setUniformItemSizes(true);
    m_box->setView(view);
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_box->setMinimumContentsLength(8);
    m_box->setMaxVisibleItems(12);
    m_box->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { min-height: 32px; padding: 0px 8px; }"));
    col->addWidget(m_box);
    setEntries(m_options.entries, m_options.value);
    connect(m_box, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0)
            return;
        if (m_options.onChanged)
            m_options.onChanged(m_box->itemData(index));
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Returns the first match when keys repeat, and -1 for a null, invalid or unknown key, which
// leaves the box with nothing selected.
int Dropdown::indexOf(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return -1;
    for (int k = 0; k < m_box->count(); ++k) {
        if (m_box->itemData(k) == value)
            return k;
    }
    return -1;
}

void Dropdown::setEntries(const Entries& entries, const QVariant& value)
{
    // Clearing the box and adding the first item both move the current index, so reports stay off
    // until the final selection is in place.
    m_filling = true;
    m_options.entries = entries;
    m_box->clear();
    for (const auto& [key, text] : entries)
        m_box->addItem(text, key);
    m_box->setCurrentIndex(indexOf(value));
    m_filling = false;
}

QVariant Dropdown::value() const
{
    const int k = m_box->currentIndex();
    // Nothing selected reads as an invalid QVariant, which setValue() accepts back as no
    // selection.
    return k < 0 ? QVariant() : m_box->itemData(k);
}

void Dropdown::setValue(const QVariant& value)
{
    m_filling = true;
    m_box->setCurrentIndex(indexOf(value));
    m_filling = false;
}

} // namespace desk
