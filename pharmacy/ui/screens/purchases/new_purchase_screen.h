#pragma once

#include "desk/core/text/gs1.h"
#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/purchases/purchase_line_row.h"
#include "pharmacy/ui/screens/purchases/supplier_picker.h"

#include <QList>
#include <QDateTime>
#include <QMap>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace desk {
class BusyButton;
class ErrorBox;
class Field;
class SearchBox;
}

namespace pharmacy {

class CellButton;

// "استلام فاتورة شراء": a supplier's invoice typed line by line in packs, with bonus packs,
// costs, batches and expiries, received in one go through Pharmacy::receive. The search
// adds the pharmacy's items or catalogue drugs: Enter takes the item of a scanned barcode,
// else the highlighted suggestion (at first the first item, else the first drug), which
// Up and Down move through the list, and Esc closes; a pack's data matrix (GS1) fills the
// line's item, batch and expiry, one more pack on a line that has them all already, and
// opens the item editor with its barcode for a product the pharmacy does not have yet.
// "صنف غير موجود" opens the item editor with the typed digits as barcode. A refusal shows
// in the side panel and keeps everything typed; a saved invoice closes the page. Leaving
// with something typed asks first; a confirmed discard forgets the draft.
class NewPurchaseScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    explicit NewPurchaseScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);
    ~NewPurchaseScreen() override;

    // The draft of the invoice being typed (desk::Drafts), kept a moment after each change.
    static constexpr const char* kDraftForm = "purchase";
    QVariantMap draftData() const;
    // Writes the draft now (a change waits kDraftDelayMs otherwise).
    void keepDraft();
    static constexpr int kDraftDelayMs = 300;
    // Whether an invoice left unsaved (a restart, a crash) is being offered back.
    bool offeringDraft() const { return m_offeringDraft; }

    // The search as typed: new suggestions for the text.
    void searchChanged(const QString& text);
    // Enter in the search: the item of that barcode, else the highlighted suggestion.
    void submitSearch();
    void addItem(const desk::Row& item);
    void addDrug(const desk::Row& drug);
    void removeLine(const LinePtr& line);
    // "صنف غير موجود": the editor for a new item with the typed digits as its barcode.
    void newItem();
    // A scanned pack: its item's line with the pack's batch and expiry (one pack more when
    // there is one already), or the editor for a product not held yet.
    void addScanned(const desk::Gs1Code& code);
    // One scanned pack of `item`: one pack more on the line with its batch and expiry, else a new line.
    void addPack(const desk::Row& item, const desk::Gs1Code& code);
    void save();

    bool hasUnsavedInput() const override;

    QList<Pharmacy::PurchaseLine> lines() const;
    QList<LineRow*> rows() const;
    const desk::Rows& itemSuggestions() const { return m_items; }
    const desk::Rows& drugSuggestions() const { return m_drugs; }
    // The highlighted suggestion in the order shown (drugs, then items); -1: none.
    int highlighted() const { return m_highlight; }
    desk::SearchBox* searchBox() const { return m_search; }
    SupplierPicker* supplierPicker() const { return m_picker; }
    desk::Field* referenceField() const { return m_reference; }
    desk::Field* discountField() const { return m_discount; }
    desk::Field* paidField() const { return m_paid; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* remainingLabel() const { return m_remaining; }
    desk::ErrorBox* errorBox() const { return m_error; }
    desk::BusyButton* saveButton() const { return m_save; }
    std::optional<desk::Row> supplier() const { return m_supplier; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void discardInput() override;

private:
    // The editor for a new item with `barcode`; the item it makes is added as a line,
    // with the batch and expiry of `scanned` when given.
    void openEditor(const QString& barcode, std::optional<desk::Gs1Code> scanned);
    // Nothing typed, chosen or added yet.
    bool blank() const;
    void closeSuggestions();
    void showSuggestions();
    // Highlights suggestion `index` of the list shown, wrapping at its ends, and scrolls
    // the list to it when `reveal`.
    void highlight(int index, bool reveal = true);
    void showLines();
    void recompute();
    void keepDraftSoon();
    void offerDraft(QVariantMap data, QDateTime at);
    void restoreDraft(const QVariantMap& data);

    std::shared_ptr<Pharmacy> m_ph;
    std::optional<desk::Row> m_supplier;
    QList<LinePtr> m_lines;
    QMap<const Pharmacy::PurchaseLine*, LineRow*> m_rows;
    desk::Rows m_items;
    desk::Rows m_drugs;
    bool m_saving = false;
    bool m_saved = false;
    bool m_discarded = false;
    bool m_offeringDraft = false;
    QTimer* m_draftTimer = nullptr;

    desk::BusyButton* m_save = nullptr;
    desk::SearchBox* m_search = nullptr;
    QFrame* m_suggestions = nullptr;
    QVBoxLayout* m_suggestionList = nullptr;
    QScrollArea* m_suggestionScroll = nullptr;
    QList<CellButton*> m_suggestionRows;
    int m_highlight = -1;
    QStackedWidget* m_table = nullptr;
    QVBoxLayout* m_lineList = nullptr;
    SupplierPicker* m_picker = nullptr;
    desk::Field* m_reference = nullptr;
    desk::Field* m_discount = nullptr;
    desk::Field* m_paid = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_remaining = nullptr;
    desk::ErrorBox* m_error = nullptr;
};

} // namespace pharmacy
