#pragma once

#include "desk/core/util/util.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pharmacy {

class CellButton;

// What one keystroke's search found: own items (with their sellable units) and catalogue
// drugs that are not items yet.
struct PosResults
{
    QString text;
    desk::Rows items;
    QHash<QString, qint64> sellable; // item id -> sellable units
    QSet<QString> prescription;      // ids of the prescription-only items
    desk::Rows drugs;
};

// The search results floating over the cart, at most 420 high: a row per own item (name
// and strength, ingredient · maker · shelf, a stock badge, the pack price, "بوصفة" for a
// prescription-only item), the selected
// one tinted; then, under a heading, a row per catalogue drug with "إضافة للصيدلية".
class ResultsPopup : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 420;

    ResultsPopup(std::function<void(int)> onItem, std::function<void(int)> onDrug, QWidget* parent = nullptr);

    void setResults(const PosResults& results, int selected);
    void setSelected(int selected);
    // Height of its content, up to kMaxHeight.
    int wantedHeight() const;

    QList<CellButton*> itemRows() const { return m_itemRows; }
    QList<CellButton*> drugRows() const { return m_drugRows; }

private:
    void clearRows();

    std::function<void(int)> m_onItem;
    std::function<void(int)> m_onDrug;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<CellButton*> m_itemRows;
    QList<CellButton*> m_drugRows;
    QList<QWidget*> m_extras;
};

} // namespace pharmacy
