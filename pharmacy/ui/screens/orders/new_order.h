#pragma once

#include "pharmacy/core/order_basket.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class QHBoxLayout;

namespace desk {
class Chip;
}
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace desk {
class BusyButton;
class Panel;
class RemoteCalls;
class SearchBox;
class Spinner;
}

namespace pharmacy {
class Pharmacy;
}

namespace pharmacy::orders {

class CatalogueList;
class Offline;

// The new-order segment ("_NewOrder"): the warehouses near the pharmacy, the open
// warehouse's catalogue, and its basket, kept on the device until the order is sent.
// Everything but the basket comes from the server; `onSent` runs once an order is sent
// while the segment is still shown.
class NewOrder : public QWidget
{
    Q_OBJECT
public:
    NewOrder(std::shared_ptr<Pharmacy> pharmacy, std::function<void()> onSent, QWidget* parent = nullptr);
    ~NewOrder() override;

    // State, as the screen shows it (tests read it).
    const QVariantList& warehouses() const { return m_warehouses; }
    const QString& error() const { return m_error; }
    QString openId() const;
    const QVariantList& catalogue() const { return m_items; }
    const OrderBasket& basket() const { return m_basket; }
    bool offersOnly() const { return m_offersOnly; }
    bool sending() const { return m_sending; }
    // Server requests under way; settled() is emitted when the last one has ended.
    int pending() const;
    CatalogueList* list() const { return m_list; }

    // The user's actions.
    void loadWarehouses();
    void openWarehouse(const QVariantMap& warehouse);
    void loadCatalogue();
    void setLine(const QVariantMap& product, qint64 packs);
    void addShortages();
    void send();

    // From this width on the warehouses stand beside the catalogue, else above it.
    static constexpr int kWideFrom = 1250;
    bool wide() const { return m_wide; }

signals:
    void settled();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QCoro::Task<> loadWarehousesTask();
    QCoro::Task<> loadCatalogueTask();
    QCoro::Task<> addShortagesTask();
    QCoro::Task<> sendTask();
    void applyWidth();

    void showState();
    void showWarehouses();
    void showCatalogue();
    void rebuildList();
    void showBasket();
    void saveBasket();

    std::shared_ptr<Pharmacy> m_pharmacy;
    std::function<void()> m_onSent;

    QVariantList m_warehouses;
    bool m_listLoaded = false;
    bool m_loadingList = false;
    QString m_error;
    QVariantMap m_open;
    QVariantList m_items;
    bool m_itemsLoaded = false;   // the open warehouse's catalogue arrived once
    QString m_itemsError;         // why its first load failed
    bool m_loading = false;
    int m_catalogueTicket = 0;    // a newer load or another warehouse outdates an answer
    bool m_offersOnly = false;
    QString m_search;
    QString m_shownSearch;        // the search text of the list on screen
    OrderBasket m_basket;
    bool m_sending = false;
    bool m_confirming = false;
    bool m_matching = false;
    desk::RemoteCalls* m_calls = nullptr;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_offlineHolder = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_main = nullptr;
    QVBoxLayout* m_warehouseRows = nullptr;
    QHBoxLayout* m_stripRows = nullptr;
    desk::Panel* m_warehousesPanel = nullptr;
    desk::Panel* m_strip = nullptr;
    bool m_wide = false;
    bool m_widthApplied = false;
    desk::SearchBox* m_searchBox = nullptr;
    desk::Chip* m_offersChip = nullptr;
    desk::Spinner* m_toolbarSpinner = nullptr;
    desk::BusyButton* m_shortagesButton = nullptr;
    QStackedLayout* m_catalogueStack = nullptr;
    desk::Spinner* m_catalogueSpinner = nullptr;
    QWidget* m_catalogueOfflineHolder = nullptr;
    CatalogueList* m_list = nullptr;
    desk::Panel* m_basketPanel = nullptr;
    QStackedLayout* m_basketStack = nullptr;
    QVBoxLayout* m_basketLines = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_total = nullptr;
    desk::BusyButton* m_sendButton = nullptr;
};

} // namespace pharmacy::orders
