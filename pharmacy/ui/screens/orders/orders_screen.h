#pragma once

#include "desk/ui/shell/desk_page.h"
#include "pharmacy/ui/screens/orders/my_orders.h"
#include "pharmacy/ui/screens/orders/new_order.h"

#include <QPointer>
#include <memory>

namespace pharmacy {

class Pharmacy;

namespace orders {
class Segments;
}

// The section "الطلب من المستودعات": a new order from a warehouse, or the orders sent,
// chosen with the page's two-part switch. Only this screen needs the network; each
// segment starts afresh, loading its data again, every time it is shown.
class OrdersScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    explicit OrdersScreen(std::shared_ptr<Pharmacy> pharmacy, QWidget* parent = nullptr);

    enum Segment { NewOrderSegment = 0, MyOrdersSegment = 1 };
    void showSegment(int segment);
    int segment() const { return m_segment; }

    // The segment shown (one of them is null).
    orders::NewOrder* newOrder() const { return m_newOrder; }
    orders::MyOrders* myOrders() const { return m_myOrders; }
    orders::Segments* switcher() const { return m_switch; }

private:
    std::shared_ptr<Pharmacy> m_pharmacy;
    orders::Segments* m_switch = nullptr;
    QWidget* m_holder = nullptr;
    QPointer<orders::NewOrder> m_newOrder;
    QPointer<orders::MyOrders> m_myOrders;
    int m_segment = -1;
};

} // namespace pharmacy
