#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QVariantList>
#include <QWidget>
#include <memory>

class QStackedLayout;
class QVBoxLayout;

namespace desk {
class RemoteCalls;
}

namespace pharmacy {
class Pharmacy;
}

namespace pharmacy::orders {

// The my-orders segment ("_MyOrders"): the orders sent from this pharmacy with their
// status, one open at a time with its reply, driver, lines and events; a sent order can
// be cancelled, a delivered one received (the server makes it a purchase invoice, which
// the sync that follows brings into the books).
class MyOrders : public QWidget
{
    Q_OBJECT
public:
    explicit MyOrders(std::shared_ptr<Pharmacy> pharmacy, QWidget* parent = nullptr);

    const QVariantList& orders() const { return m_orders; }
    const QString& error() const { return m_error; }
    QString openId() const { return m_openId; }
    // Server requests under way; settled() is emitted when the last one has ended.
    int pending() const;

    void load();
    // Opens an order's details, or closes them when they are open.
    void toggle(const QString& orderId);
    void cancel(const QVariantMap& order);
    void receive(const QVariantMap& order);

signals:
    void settled();

private:
    QCoro::Task<> loadTask();
    QCoro::Task<> cancelTask(QVariantMap order);
    QCoro::Task<> receiveTask(QVariantMap order);
    void acted(const QString& orderId);
    void showState();
    void showOrders();
    QWidget* card(const QVariantMap& order);
    QWidget* details(const QVariantMap& order);

    std::shared_ptr<Pharmacy> m_pharmacy;
    QVariantList m_orders;
    bool m_loaded = false;
    QString m_error;
    QString m_openId;
    QSet<QString> m_acting; // orders whose cancel or receive is under way
    desk::RemoteCalls* m_calls = nullptr;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_offlineHolder = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_cards = nullptr;
};

} // namespace pharmacy::orders
