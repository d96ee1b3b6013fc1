#include "pharmacy/ui/screens/orders/my_orders.h"

#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/remote_call.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/order_network.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/orders/order_parts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy::orders {

using namespace desk;

namespace {

QString idText(const QVariant& id) { return OrderBasket::idOf(id); }

QString whole(const QVariant& v) { return QString::number(std::llround(desk::n(v))); }

// The summary row of an order: pressing it (mouse, Enter or Space) opens or closes the details.
class OrderHeader : public QWidget
{
public:
    OrderHeader(std::function<void()> onPress, QWidget* parent)
        : QWidget(parent)
        , m_onPress(std::move(onPress))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            press();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            press();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color::accent, 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

private:
    void press()
    {
        // Reported from the event loop: the list is rebuilt by it.
        QMetaObject::invokeMethod(this, m_onPress, Qt::QueuedConnection);
    }

    std::function<void()> m_onPress;
};

// Latin names (most drug names) would hug the left inside a right-to-left row: keep them at its start.
QLabel* startAligned(QLabel* label)
{
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    label->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    return label;
}

} // namespace

MyOrders::MyOrders(std::shared_ptr<Pharmacy> pharmacy, QWidget* parent)
    : QWidget(parent)
    , m_pharmacy(pharmacy)
{
    setObjectName(QStringLiteral("_MyOrders"));
    m_calls = new RemoteCalls(this);
    connect(m_calls, &RemoteCalls::settled, this, &MyOrders::settled);
    m_stack = new QStackedLayout(this);

    m_loadingPage = centredSpinner();
    m_stack->addWidget(m_loadingPage);
    m_offlineHolder = holder(nullptr);
    m_stack->addWidget(m_offlineHolder);
    m_emptyPage = holder(new EmptyState({ .icon = Icon::Truck, .title = QStringLiteral("لم ترسل طلبيات بعد") }));
    m_emptyPage->setObjectName(QStringLiteral("noOrders"));
    m_stack->addWidget(m_emptyPage);

    m_listPage = new QWidget;
    auto* col = new QVBoxLayout(m_listPage);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* refresh = iconButton(QStringLiteral("تحديث"), Icon::Sync, ButtonKind::Ghost);
    refresh->setObjectName(QStringLiteral("refreshOrders"));
    connect(refresh, &QPushButton::clicked, this, [this] { load(); });
    top->addWidget(refresh);
    col->addLayout(top);
    auto* cardsHost = new QWidget;
    m_cards = new QVBoxLayout(cardsHost);
    m_cards->setContentsMargins(0, 0, 4, 0);
    m_cards->setSpacing(10);
    m_cards->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(cardsHost);
    scroll->viewport()->setAutoFillBackground(false);
    cardsHost->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
    m_stack->addWidget(m_listPage);

    load();
}

int MyOrders::pending() const { return m_calls->pending(); }

void MyOrders::load()
{
    loadTask();
}

QCoro::Task<> MyOrders::loadTask()
{
    auto answer = co_await remoteCall(m_calls, OrderNetwork(m_pharmacy->desk()).orders());
    if (!answer)
        co_return;
    if (answer->ok()) {
        m_orders = **answer;
        m_loaded = true;
        m_error.clear();
        showOrders();
    } else {
        // A later failure keeps the list on screen and says nothing.
        m_error = answer->error();
    }
    showState();
}

void MyOrders::showState()
{
    if (!m_loaded && !m_error.isEmpty()) {
        replaceChild(m_offlineHolder, new Offline(m_error, [this] {
            m_error.clear();
            showState();
            load();
        }));
        m_stack->setCurrentWidget(m_offlineHolder);
    } else if (!m_loaded) {
        m_stack->setCurrentWidget(m_loadingPage);
    } else if (m_orders.isEmpty()) {
        m_stack->setCurrentWidget(m_emptyPage);
    } else {
        m_stack->setCurrentWidget(m_listPage);
    }
}

void MyOrders::toggle(const QString& orderId)
{
    m_openId = m_openId == orderId ? QString() : orderId;
    showOrders();
}

void MyOrders::showOrders()
{
    QList<QWidget*> cards;
    for (const QVariant& v : std::as_const(m_orders))
        cards << card(v.toMap());
    setRows(m_cards, cards);
}

QWidget* MyOrders::card(const QVariantMap& order)
{
    const QString id = idText(order.value(QStringLiteral("id")));
    const QString status = desk::s(order.value(QStringLiteral("status")));
    const QString warehouse = desk::s(order.value(QStringLiteral("warehouse")).toMap().value(QStringLiteral("name")));

    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("orderCard"));
    frame->setProperty("orderId", id);
    frame->setStyleSheet(QStringLiteral("QFrame#orderCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(color::white.name(), color::line.name()));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(0);

    auto* header = new OrderHeader([this, id] { toggle(id); }, frame);
    header->setObjectName(QStringLiteral("orderHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(12);
    auto* icon = new QLabel(header);
    icon->setPixmap(iconPixmap(Icon::Receipt, color::muted, 22));
    icon->setFixedSize(22, 22);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = styledLabel(QStringLiteral("طلبية ") + whole(order.value(QStringLiteral("number"))) + QStringLiteral(" — ") + warehouse,
                              ts(15, color::ink, std::nullopt, QFont::DemiBold), header);
    title->setObjectName(QStringLiteral("orderTitle"));
    texts->addWidget(title);
    auto* sub = styledLabel(orderTime(desk::s(order.value(QStringLiteral("created_at")))) + QStringLiteral(" · ")
                                + counted(order.value(QStringLiteral("lines")).toList().size(), Noun::Item) + QStringLiteral(" · ")
                                + Money::fmt(order.value(QStringLiteral("total"))),
                            ts(13, color::muted), header);
    sub->setObjectName(QStringLiteral("orderSummary"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto* pill = new Pill(desk::s(order.value(QStringLiteral("status_label"))), statusColor(status), header);
    pill->setObjectName(QStringLiteral("orderStatus"));
    row->addWidget(pill, 0, Qt::AlignVCenter);
    const bool acting = m_acting.contains(id);
    if (status == QStringLiteral("delivered")) {
        auto* receive = new BusyButton(QStringLiteral("استلمت البضاعة"), header);
        receive->setObjectName(QStringLiteral("receiveOrder"));
        receive->setBusy(acting);
        connect(receive, &QPushButton::clicked, this, [this, order] { this->receive(order); });
        row->addWidget(receive, 0, Qt::AlignVCenter);
    } else if (status == QStringLiteral("sent")) {
        auto* cancel = new BusyButton(QStringLiteral("إلغاء"), header, ButtonKind::Ghost);
        cancel->setObjectName(QStringLiteral("cancelOrder"));
        cancel->setBusy(acting);
        connect(cancel, &QPushButton::clicked, this, [this, order] { this->cancel(order); });
        row->addWidget(cancel, 0, Qt::AlignVCenter);
    }
    col->addWidget(header);
    if (id == m_openId)
        col->addWidget(details(order));
    return frame;
}

QWidget* MyOrders::details(const QVariantMap& order)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("orderDetails"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(16, 4, 16, 10);
    col->setSpacing(8);
    auto* divider = new QFrame(box);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(color::line.name()));
    col->addWidget(divider);

    // Texts from the server are plain text, never markup.
    auto labelled = [box](const QString& label, const QString& value, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(styledLabel(label, ts(13.5, color::muted), box));
        auto* v = startAligned(styledLabel(value, ts(13.5, color::ink, std::nullopt, QFont::DemiBold), box, true));
        v->setObjectName(name);
        row->addWidget(v, 1);
        return row;
    };
    const QString reply = desk::s(order.value(QStringLiteral("reply"))).trimmed();
    if (!reply.isEmpty())
        col->addLayout(labelled(QStringLiteral("رد المستودع: "), reply, QStringLiteral("orderReply")));
    const QString driver = desk::s(order.value(QStringLiteral("driver_name"))).trimmed();
    const QString phone = desk::s(order.value(QStringLiteral("driver_phone"))).trimmed();
    if (!driver.isEmpty()) {
        auto* row = labelled(QStringLiteral("السائق: "), driver + QStringLiteral(" ") + phone, QStringLiteral("orderDriver"));
        if (!phone.isEmpty()) {
            auto* call = iconButton(QStringLiteral("اتصال"), Icon::Phone, ButtonKind::Ghost, box);
            call->setObjectName(QStringLiteral("callDriver"));
            connect(call, &QPushButton::clicked, this, [this, phone] {
                if (PlatformServices* platform = m_pharmacy->desk().platform(); platform && platform->openUrl)
                    platform->openUrl(QStringLiteral("tel:") + phone);
            });
            row->addWidget(call, 0, Qt::AlignVCenter);
        }
        col->addLayout(row);
    }

    for (const QVariant& v : order.value(QStringLiteral("lines")).toList()) {
        const QVariantMap line = v.toMap();
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // A long name wraps rather than pushing the packs and the total out.
        auto* nameLabel = startAligned(styledLabel(productName(line), ts(13.5), box, true));
        nameLabel->setObjectName(QStringLiteral("orderLineName"));
        row->addWidget(nameLabel, 1);
        auto* packsLabel = styledLabel(linePacks(line), ts(13.5, color::muted), box);
        packsLabel->setObjectName(QStringLiteral("orderLinePacks"));
        row->addWidget(packsLabel);
        auto* total = styledLabel(Money::fmt(line.value(QStringLiteral("total"))), ts(13.5, color::ink, std::nullopt, QFont::DemiBold), box);
        total->setMinimumWidth(110);
        total->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(total);
        col->addLayout(row);
    }

    auto* events = new QHBoxLayout;
    events->setSpacing(8);
    for (const QVariant& v : order.value(QStringLiteral("events")).toList()) {
        const QVariantMap e = v.toMap();
        auto* label = styledLabel(eventLabel(desk::s(e.value(QStringLiteral("type")))) + QStringLiteral(" ")
                                      + eventTime(desk::s(e.value(QStringLiteral("at")))),
                                  ts(12, color::muted), box);
        label->setObjectName(QStringLiteral("orderEvent"));
        label->setStyleSheet(QStringLiteral("QLabel#orderEvent { background: %1; border-radius: 6px; padding: 3px 8px; }")
                                 .arg(color::side.name()));
        events->addWidget(label);
    }
    events->addStretch(1);
    col->addLayout(events);
    return box;
}

void MyOrders::cancel(const QVariantMap& order)
{
    if (m_acting.contains(idText(order.value(QStringLiteral("id")))))
        return;
    cancelTask(order);
}

QCoro::Task<> MyOrders::cancelTask(QVariantMap order)
{
    QPointer<MyOrders> self(this);
    const QString id = idText(order.value(QStringLiteral("id")));
    m_acting.insert(id);
    const bool yes = co_await confirm(this, QStringLiteral("إلغاء الطلبية؟"), QStringLiteral("تُلغى قبل أن يؤكدها المستودع."),
                                      QStringLiteral("إلغاء الطلبية"), true);
    if (!self)
        co_return;
    if (!yes) {
        m_acting.remove(id);
        co_return;
    }
    showOrders();
    auto answer = co_await remoteCall(m_calls, OrderNetwork(m_pharmacy->desk()).cancel(id));
    if (!answer)
        co_return;
    answer->toastFailure(this);
    acted(id);
}

void MyOrders::receive(const QVariantMap& order)
{
    if (m_acting.contains(idText(order.value(QStringLiteral("id")))))
        return;
    receiveTask(order);
}

QCoro::Task<> MyOrders::receiveTask(QVariantMap order)
{
    const QString id = idText(order.value(QStringLiteral("id")));
    const QString warehouse = desk::s(order.value(QStringLiteral("warehouse")).toMap().value(QStringLiteral("name")));
    m_acting.insert(id);
    showOrders();
    auto answer = co_await remoteCall(m_calls, OrderNetwork(m_pharmacy->desk()).receive(id));
    if (!answer)
        co_return;
    if (!answer->toastFailure(this))
        toast(this, **answer ? QStringLiteral("دخلت البضاعة إلى المخزون كفاتورة شراء من ") + warehouse + QStringLiteral(".")
                             : QStringLiteral("استُلمت الطلبية، وتدخل فاتورة الشراء من ") + warehouse
                                   + QStringLiteral(" إلى المخزون مع المزامنة التالية."));
    acted(id);
}

void MyOrders::acted(const QString& orderId)
{
    // The order's state changed on the server: read the list again.
    m_acting.remove(orderId);
    showOrders();
    load();
}

} // namespace pharmacy::orders
