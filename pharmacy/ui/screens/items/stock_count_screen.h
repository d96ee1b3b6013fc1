#pragma once

#include "desk/core/text/gs1.h"
#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"

#include <QList>
#include <optional>
#include <memory>

namespace desk {
class Field;
class Panel;
class SearchBox;
}

class QLabel;
class QVBoxLayout;

namespace pharmacy {

class Pharmacy;

// "جرد المخزون": counting one item after the other with a scanner. Scan (or type a
// name) and Enter chooses the item; a pack's data matrix (GS1) shows the scanned batch
// and its expiry beside it. Type the packs and units on the shelf and Enter records the
// count; the search is ready for the next scan. The side panel lists what was counted on
// this page, newest first. Leaving the page forgets the list, every count being already
// stored; leaving with a count typed and not recorded asks first.
class StockCountScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    explicit StockCountScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    struct Entry
    {
        QString text;     // name and strength
        qint64 difference = 0;
    };

    // Finds the item by barcode, else the first of a search; none found: an error toast.
    void submit(const QString& text);
    // Records the count of the chosen item from the two fields (empty counts 0).
    void record();

    const std::optional<desk::Row>& chosen() const { return m_item; }
    // What a scanned pack code said of the chosen item's pack: "العبوة: طبخة … · تنتهي …" (empty without a scan).
    QString scannedText() const;
    bool hasUnsavedInput() const override;
    const QList<Entry>& counted() const { return m_counted; }
    desk::SearchBox* searchBox() const { return m_search; }
    desk::Field* packsField() const { return m_packs; }
    desk::Field* unitsField() const { return m_units; }

    static constexpr int kShownEntries = 15;

private:
    void showChosen();
    void showCounted();

    std::shared_ptr<Pharmacy> m_ph;
    std::optional<desk::Row> m_item;
    std::optional<desk::Gs1Code> m_scanned;
    QList<Entry> m_counted;
    desk::SearchBox* m_search = nullptr;
    QWidget* m_chosenBox = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_stock = nullptr;
    QLabel* m_pack = nullptr;
    desk::Field* m_packs = nullptr;
    desk::Field* m_units = nullptr;
    desk::Panel* m_side = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace pharmacy
