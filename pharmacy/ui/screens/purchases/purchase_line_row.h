#pragma once

#include "desk/core/util/util.h"
#include "pharmacy/core/pharmacy.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace pharmacy {

using LinePtr = std::shared_ptr<Pharmacy::PurchaseLine>;

// One editable line of the invoice (object name "_LineRow"): the item, packs, bonus packs,
// pack cost, sell price, batch and expiry, and a remove button. It edits its line in
// place and keeps its own editors, so removing another line never moves typed text.
class LineRow : public QWidget
{
    Q_OBJECT
public:
    LineRow(LinePtr line, std::function<void()> onChange, std::function<void()> onRemove, QWidget* parent = nullptr);

    const LinePtr& line() const { return m_line; }
    QLineEdit* packs() const { return m_packs; }
    QLineEdit* bonus() const { return m_bonus; }
    QLineEdit* cost() const { return m_cost; }
    QLineEdit* sell() const { return m_sell; }
    QLineEdit* batch() const { return m_batch; }
    QLineEdit* expiry() const { return m_expiry; }
    QPushButton* removeButton() const { return m_remove; }

private:
    LinePtr m_line;
    QLineEdit* m_packs = nullptr;
    QLineEdit* m_bonus = nullptr;
    QLineEdit* m_cost = nullptr;
    QLineEdit* m_sell = nullptr;
    QLineEdit* m_batch = nullptr;
    QLineEdit* m_expiry = nullptr;
    QPushButton* m_remove = nullptr;
};

// The header band of the lines table (object name "linesHeader"): the titles of the
// columns a LineRow fills, as wide as its cells, and a blank above the remove buttons.
QWidget* linesHeader();

} // namespace pharmacy
