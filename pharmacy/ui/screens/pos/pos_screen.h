#pragma once

#include "desk/core/util/util.h"
#include "pharmacy/ui/screens/pos/cart_view.h"
#include "pharmacy/ui/screens/pos/pos_cart.h"
#include "pharmacy/ui/screens/pos/results_popup.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace desk {
class Desk;
class SearchBox;
struct Gs1Code;
}

namespace pharmacy {

class DoneDialog;
class PaymentPanel;
class Pharmacy;

// The counter ("البيع"): a search box that keeps the focus, its results floating over
// the cart, the cart newest line first, and the payment panel. Built for the keyboard
// and a barcode scanner: Enter adds what was scanned or chosen (a pack's data matrix adds
// its item, its units taken from the scanned batch first, and an expired pack is refused;
// a receipt's number offers that sale for a return), Enter on the empty box (or F12,
// Ctrl+Enter) completes the sale; F10 goes back to the search box and Ctrl+Delete empties
// the cart (asking first when it holds more than one line). The cart lives in memory
// only; it stays while the cashier visits other sections and, for the same cashier,
// across a lock (and as a draft across a restart).
class PosScreen : public QWidget
{
    Q_OBJECT
public:
    // What the counter asks of the rest of the program; tests put their own in place.
    struct Hooks
    {
        // One keystroke's search. None: own items (12), their sellable stock, then,
        // after the window had its turn, catalogue drugs that are not items yet.
        std::function<QCoro::Task<PosResults>(QString text)> search;
        // The customer chooser. None: pickCustomer.
        std::function<QCoro::Task<std::optional<desk::Row>>(QWidget* context, std::shared_ptr<Pharmacy> pharmacy)> chooseCustomer;
        // Prints a stored sale; raises on failure. None: printSale.
        std::function<void(const QString& saleId)> print;
    };

    explicit PosScreen(std::shared_ptr<Pharmacy> pharmacy, Hooks hooks = {}, QWidget* parent = nullptr);
    ~PosScreen() override;

    // The cart being rung up is kept as a draft (desk::Drafts) a moment after each change,
    // so that a restart or a crash does not lose it; the next counter of the same cashier
    // offers it back.
    static constexpr const char* kDraftForm = "cart";
    static constexpr int kDraftDelayMs = 300;
    QVariantMap draftData() const;
    void keepDraft();

    // ---- What the cashier does ----
    // Enter in the search box.
    void submit();
    // One pack of an own item into the cart (a toast when it has no sellable stock);
    // `batchId`: the scanned pack's batch, sold from first.
    void addItem(const desk::Row& item, const QString& batchId = {});
    // A catalogue drug chosen: made an item (with the "items" permission), its stock and
    // price asked, then into the cart when stock arrived.
    void addDrug(const desk::Row& drug);
    // Checks, then records the sale.
    void checkout();
    // Ctrl+Delete: empties the cart, after "تفريغ السلة؟" when it holds more than one line.
    void emptyCart();
    // Empties the cart at once.
    void clearCart();
    // Opens the return dialog of a stored sale (a scanned receipt's).
    void openReturn(const QString& saleId);
    void focusSearch();
    // Opens the customer chooser; its answer goes through setCustomer.
    void chooseCustomer();
    // The customer of the sale (none: an anonymous cash sale).
    void setCustomer(std::optional<desk::Row> customer);
    void setMethod(const QString& method);

    // ---- What it shows ----
    desk::SearchBox* searchBox() const { return m_search; }
    const PosCart& cart() const { return m_cart; }
    const std::optional<desk::Row>& customer() const { return m_customer; }
    QString method() const { return m_method; }
    bool busy() const { return m_busy; }
    // The results shown and the selected own item.
    const PosResults& results() const { return m_results; }
    int selected() const { return m_selected; }
    bool searchPending() const;
    PosFigures figures() const;
    CartView* cartView() const { return m_cartView; }
    ResultsPopup* resultsPopup() const { return m_popup; }
    PaymentPanel* paymentPanel() const { return m_panel; }
    DoneDialog* doneDialog() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void onTextChanged(const QString& text);
    void startSearch();
    void showResults(PosResults results);
    void clearSearch();
    void select(int index);
    void placePopup();
    void rebuildCart();
    void refreshFigures();
    void cartChanged();
    void setBusy(bool busy);
    void printReceipt(const QString& saleId, QWidget* toastContext);
    // The results of `text` at once, from the operations themselves.
    PosResults searchNow(const QString& text, bool drugs = true);
    void watchKeys(QWidget* w);
    void keepCart();
    // Whether a cart kept across a lock came back.
    bool takeKeptCart();
    void keepDraftSoon();
    // A scanned pack code: its item, from its batch, unless it has expired.
    void addScanned(const desk::Gs1Code& code);
    // A receipt's number typed or scanned: offers its sale for a return. False when the
    // text is no sale's number.
    bool offerSale(const QString& text);
    // What the cart row of line `index` shows beside its item.
    CartRowMarks marksOf(int index);
    void offerDraft(QVariantMap data);
    void restoreDraft(const QVariantMap& data);

    static QCoro::Task<> searchTask(QPointer<PosScreen> self, int generation, QString text);
    static QCoro::Task<> addDrugTask(QPointer<PosScreen> self, desk::Row drug);
    static QCoro::Task<> chooseTask(QPointer<PosScreen> self);

    std::shared_ptr<Pharmacy> m_pharmacy;
    desk::Desk& m_desk;
    QString m_userId;
    Hooks m_hooks;

    PosCart m_cart;
    std::optional<desk::Row> m_customer;
    QString m_method = QStringLiteral("cash");
    bool m_busy = false;
    PosResults m_results;
    int m_selected = 0;
    QHash<QString, qint64> m_sellable;
    int m_generation = 0;

    desk::SearchBox* m_search = nullptr;
    QWidget* m_counter = nullptr;
    CartView* m_cartView = nullptr;
    ResultsPopup* m_popup = nullptr;
    PaymentPanel* m_panel = nullptr;
    QTimer* m_searchTimer = nullptr;
    QTimer* m_draftTimer = nullptr;
    bool m_offeringDraft = false;
    bool m_askingToEmpty = false;
    QPointer<DoneDialog> m_done;
};

} // namespace pharmacy
