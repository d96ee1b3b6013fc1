#include "pharmacy/ui/screens/orders/orders_screen.h"

#include "desk/ui/kit/dialogs.h"
#include "pharmacy/ui/screens/orders/my_orders.h"
#include "pharmacy/ui/screens/orders/new_order.h"
#include "pharmacy/ui/screens/orders/order_parts.h"

#include <QVBoxLayout>

namespace pharmacy {

using namespace orders;

OrdersScreen::OrdersScreen(std::shared_ptr<Pharmacy> pharmacy, QWidget* parent)
    : desk::DeskPage({ .title = QStringLiteral("الطلب من المستودعات"),
                       .subtitle = QStringLiteral("أسعار المستودعات وعروضها، وطلبياتك حتى تصل"),
                       .actions = { new Segments({ { QStringLiteral("طلب جديد"), desk::Icon::Cart },
                                                   { QStringLiteral("طلبياتي"), desk::Icon::Truck } }) },
                       .body = new QWidget },
                     parent)
    , m_pharmacy(pharmacy)
{
    setObjectName(QStringLiteral("ordersScreen"));
    m_switch = findChild<Segments*>();
    connect(m_switch, &Segments::chosen, this, [this](int index) { showSegment(index); });
    m_holder = body();
    auto* col = new QVBoxLayout(m_holder);
    col->setContentsMargins(0, 0, 0, 0);
    showSegment(NewOrderSegment);
}

void OrdersScreen::showSegment(int segment)
{
    m_segment = segment;
    m_switch->setCurrent(segment);
    // The segment shown before goes from the event loop: it may be the one asking.
    for (QWidget* old : { static_cast<QWidget*>(m_newOrder.data()), static_cast<QWidget*>(m_myOrders.data()) }) {
        if (!old)
            continue;
        desk::closeDialogs(old);
        old->hide();
        m_holder->layout()->removeWidget(old);
        old->deleteLater();
    }
    m_newOrder = nullptr;
    m_myOrders = nullptr;
    QWidget* shown = nullptr;
    if (segment == NewOrderSegment)
        shown = m_newOrder = new NewOrder(m_pharmacy, [this] { showSegment(MyOrdersSegment); }, m_holder);
    else
        shown = m_myOrders = new MyOrders(m_pharmacy, m_holder);
    m_holder->layout()->addWidget(shown);
    shown->show();
}

} // namespace pharmacy
