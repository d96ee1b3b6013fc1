// The ordering screen against the development server on loopback: a linked device of
// a test pharmacy, two warehouses, and the screen in a window as the pharmacist sees it.
#include "pharmacy/ui/screens/orders/orders_screen.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/states.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/order_basket.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/core/tests/order_server.h"
#include "pharmacy/ui/screens/orders/catalogue_list.h"
#include "pharmacy/ui/screens/orders/my_orders.h"
#include "pharmacy/ui/screens/orders/new_order.h"
#include "pharmacy/ui/screens/orders/order_parts.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace pharmacy {
namespace {

using desk::DevServer;
using desk::testing::wait;
using namespace orders;

// Waits for a condition the event loop brings about (network answers); a generous
// limit only keeps a broken run from hanging.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30'000); }

// Types any text, Arabic included, one key press per character.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QString labelText(QWidget* w) { return w ? static_cast<QLabel*>(w)->text() : QStringLiteral("<none>"); }

class Orders : public testing::OrderServer
{
protected:
    void SetUp() override
    {
        OrderServer::SetUp();
        if (HasFatalFailure())
            return;
        ph = std::make_shared<Pharmacy>(*desk);
        window = std::make_unique<QWidget>();
        window->resize(1366, 820);
    }

    void TearDown() override
    {
        screen = nullptr;
        window.reset();
        QTest::qWait(0);
        waitFor([this] { return !desk->busy(); });
        ph.reset();
        desk.reset();
    }

    // The screen in its window, its first loads ended.
    OrdersScreen* open()
    {
        delete screen;
        screen = new OrdersScreen(ph, window.get());
        screen->resize(window->size());
        screen->show();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return screen;
    }

    // Lets the shown segment's requests end.
    void settle()
    {
        QTest::qWait(0);
        if (NewOrder* n = screen->newOrder()) {
            EXPECT_TRUE(waitFor([n] { return n->pending() == 0; }));
        }
        if (MyOrders* m = screen->myOrders()) {
            EXPECT_TRUE(waitFor([m] { return m->pending() == 0; }));
        }
    }

    NewOrder* order() { return screen->newOrder(); }

    QVariantMap product(qint64 id)
    {
        for (const QVariant& v : order()->catalogue())
            if (v.toMap().value("id").toLongLong() == id)
                return v.toMap();
        return {};
    }

    CatalogueRow* rowOf(qint64 productId) { return order()->list()->rowOf(QString::number(productId)); }

    void clickWarehouse(qint64 id)
    {
        for (auto* row : order()->findChildren<QAbstractButton*>(QStringLiteral("warehouseRow")))
            if (row->property("warehouseId").toString() == QString::number(id)) {
                QTest::mouseClick(row, Qt::LeftButton);
                settle();
                return;
            }
        ADD_FAILURE() << "no warehouse row " << id;
    }

    // Presses a button of a product's stepper (the change arrives from the event loop).
    void pressQty(qint64 productId, const char* button)
    {
        CatalogueRow* row = rowOf(productId);
        ASSERT_NE(row, nullptr);
        auto* b = row->qty()->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::qWait(0);
        QApplication::processEvents();
    }

    QDialog* shownConfirm()
    {
        for (auto* d : window->findChildren<QDialog*>(QStringLiteral("deskConfirm")))
            if (d->isVisible())
                return d;
        return nullptr;
    }

    void answerConfirm(bool yes)
    {
        ASSERT_TRUE(waitFor([this] { return shownConfirm() != nullptr; }));
        QTest::mouseClick(shownConfirm()->findChild<QPushButton*>(yes ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton")),
                          Qt::LeftButton);
        QTest::qWait(0);
    }

    QString toastText()
    {
        QWidget* strip = desk::currentToast(window.get());
        return strip ? strip->property("message").toString() : QString();
    }
    bool toastIsError()
    {
        QWidget* strip = desk::currentToast(window.get());
        return strip && strip->property("error").toBool();
    }

    QStringList basketDetails()
    {
        QApplication::processEvents(); // lines added to a shown layout show from the event loop
        QStringList out;
        for (auto* line : order()->findChildren<QWidget*>(QStringLiteral("basketLine")))
            if (!line->isHidden())
                out << labelText(line->findChild<QLabel*>(QStringLiteral("basketLineDetail")));
        return out;
    }

    int serverOrders() { return int(server.ordersOf().size()); }

    std::shared_ptr<Pharmacy> ph;
    std::unique_ptr<QWidget> window;
    OrdersScreen* screen = nullptr;
};

TEST_F(Orders, TheCatalogueShowsOffersExpiryPricesAndStockState)
{
    open();
    ASSERT_EQ(order()->openId(), QString::number(razi)); // the first warehouse opens by itself
    ASSERT_EQ(order()->list()->rowCount(), 2);
    struct Case
    {
        qint64 product;
        QString expiry;
        bool offer;
    };
    // "2028-06" is shorter than a day: no month is made up from it.
    for (const Case& c : { Case { pAugmentin, "2028/06", true }, Case { pBrufen, "—", false } }) {
        CatalogueRow* row = rowOf(c.product);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(labelText(row->findChild<QLabel*>(QStringLiteral("catalogueExpiry"))), c.expiry);
        const auto* pill = row->findChild<desk::Pill*>();
        EXPECT_EQ(pill != nullptr, c.offer);
        if (pill) {
            EXPECT_EQ(pill->text(), QStringLiteral("10+1"));
        }
    }
    EXPECT_EQ(orders::expiryMonth(QStringLiteral("2028-06-30T00:00:00Z")), QStringLiteral("2028/06"));
    EXPECT_EQ(orders::expiryMonth(QStringLiteral("2028-13-01")), QStringLiteral("—"));
    EXPECT_EQ(orders::expiryMonth(QString()), QStringLiteral("—"));
}

// Names too long for their place were cut with nothing to read them whole.
TEST_F(Orders, LongNamesShowWholeInATooltipOrWrap)
{
    const QString name = QStringLiteral("Amoxicillin Clavulanate Potassium Forte Suspension");
    const QString generic = QStringLiteral("Amoxicillin trihydrate and potassium clavulanate");
    const qint64 drug = server.addDrug({ { "trade_name", name }, { "name", name }, { "generic_name", generic },
                                         { "strength", "457 mg / 5 ml" }, { "manufacturer", "Hikma Pharmaceuticals" },
                                         { "pack_units", 1 }, { "price", 9000 } });
    const qint64 longProduct = server.addWarehouseProduct(razi, drug, 7000, 9000);
    const QString warehouse = QStringLiteral("مستودع الشام الكبير للأدوية والمستلزمات الطبية ومواد التجميل");
    server.addWarehouse(warehouse, QStringLiteral("دمشق"), 33.5, 36.3);
    window->resize(1100, 680); // the smallest window: the narrowest places
    open();

    CatalogueRow* row = rowOf(longProduct);
    ASSERT_NE(row, nullptr);
    const QString tip = row->findChild<QWidget*>(QStringLiteral("catalogueProduct"))->toolTip();
    EXPECT_TRUE(tip.contains(name + QStringLiteral("  457 mg / 5 ml"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(generic)) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Hikma Pharmaceuticals"))) << tip.toStdString();
    bool listed = false;
    for (auto* w : order()->findChildren<QAbstractButton*>(QStringLiteral("warehouseRow")))
        if (w->toolTip().startsWith(warehouse))
            listed = true;
    EXPECT_TRUE(listed) << "the long warehouse name whole in its row's tooltip";

    // On a sent order, the line's name wraps instead of pushing its packs and total out.
    order()->setLine(product(longProduct), 2);
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    answerConfirm(true);
    ASSERT_TRUE(waitFor([this] { return screen->segment() == OrdersScreen::MyOrdersSegment; }));
    settle();
    auto* card = screen->myOrders()->findChild<QWidget*>(QStringLiteral("orderCard"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("orderHeader")), Qt::LeftButton);
    QLabel* line = nullptr;
    ASSERT_TRUE(waitFor([&] {
        line = screen->myOrders()->findChild<QLabel*>(QStringLiteral("orderLineName"));
        return line != nullptr;
    }));
    EXPECT_TRUE(line->wordWrap());
    EXPECT_TRUE(line->text().contains(name));
}

TEST_F(Orders, TheStepperSetsTheBasketWithItsBonusAndSavesIt)
{
    open();
    pressQty(pAugmentin, "qtyAdd");
    EXPECT_EQ(order()->basket().packs(QString::number(pAugmentin)), 1);
    pressQty(pAugmentin, "qtyPlus");
    EXPECT_EQ(order()->basket().packs(QString::number(pAugmentin)), 2);
    EXPECT_EQ(labelText(rowOf(pAugmentin)->qty()->findChild<QLabel*>(QStringLiteral("qtyValue"))), QStringLiteral("2"));

    // An offer of 10 + 1: none at 9 packs, 2 free at 25.
    order()->setLine(product(pAugmentin), 9);
    EXPECT_EQ(basketDetails(), QStringList { QStringLiteral("9 علب · 9,000 ل.س") });
    order()->setLine(product(pAugmentin), 25);
    EXPECT_EQ(basketDetails(), QStringList { QStringLiteral("25 علبة + 2 مجاناً · 25,000 ل.س") });
    EXPECT_EQ(labelText(order()->findChild<QLabel*>(QStringLiteral("basketTotal"))), QStringLiteral("25,000 ل.س"));

    // Saved at once, as a new session would read it.
    const pharmacy::OrderBasket saved = OrderBasket::load(desk->db(), QString::number(razi));
    EXPECT_EQ(saved.packs(QString::number(pAugmentin)), 25);

    // The minus at 1 takes the line out.
    order()->setLine(product(pAugmentin), 1);
    pressQty(pAugmentin, "qtyMinus");
    EXPECT_TRUE(order()->basket().isEmpty());

    // From the keyboard: Enter on the focused button, which keeps the focus as the stepper changes.
    auto* add = rowOf(pBrufen)->qty()->findChild<QPushButton*>(QStringLiteral("qtyAdd"));
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("qtyPlus"));
    QTest::keyClick(focused, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(order()->basket().packs(QString::number(pBrufen)), 2);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("qtyPlus"));
    order()->setLine(product(pBrufen), 0);
    EXPECT_TRUE(order()->findChild<QWidget*>(QStringLiteral("basketEmpty"))->isVisible());
    EXPECT_FALSE(order()->findChild<QPushButton*>(QStringLiteral("sendOrder"))->isEnabled());
}

TEST_F(Orders, EachWarehouseKeepsItsBasketAndNoteAlsoAfterARestart)
{
    open();
    pressQty(pAugmentin, "qtyAdd");
    auto* note = order()->findChild<QLineEdit*>(QStringLiteral("orderNote"));
    typeText(note, QStringLiteral("صباحاً"));

    clickWarehouse(sina);
    EXPECT_EQ(order()->openId(), QString::number(sina));
    EXPECT_TRUE(order()->basket().isEmpty());
    EXPECT_TRUE(note->text().isEmpty());
    ASSERT_NE(rowOf(pZyrtec), nullptr);
    pressQty(pZyrtec, "qtyAdd");

    clickWarehouse(razi);
    EXPECT_EQ(order()->basket().ids(), QStringList { QString::number(pAugmentin) });
    EXPECT_EQ(note->text(), QStringLiteral("صباحاً"));
    EXPECT_EQ(labelText(rowOf(pAugmentin)->qty()->findChild<QLabel*>(QStringLiteral("qtyValue"))), QStringLiteral("1"));

    // A new screen (as after a restart) finds both baskets again.
    open();
    EXPECT_EQ(order()->basket().ids(), QStringList { QString::number(pAugmentin) });
    EXPECT_EQ(order()->findChild<QLineEdit*>(QStringLiteral("orderNote"))->text(), QStringLiteral("صباحاً"));
    clickWarehouse(sina);
    EXPECT_EQ(order()->basket().ids(), QStringList { QString::number(pZyrtec) });
}

TEST_F(Orders, ADamagedSavedBasketOpensEmpty)
{
    desk->db().put(OrderBasket::key(QString::number(razi)), QStringLiteral("{\"packs\": {\"1\": "));
    open();
    EXPECT_EQ(order()->openId(), QString::number(razi));
    EXPECT_TRUE(order()->basket().isEmpty());
    pressQty(pAugmentin, "qtyAdd"); // and the next change writes a sound one
    EXPECT_EQ(OrderBasket::load(desk->db(), QString::number(razi)).packs(QString::number(pAugmentin)), 1);
}

TEST_F(Orders, TheSearchLoadsOnEnterTheChipAtOnce)
{
    open();
    auto* search = order()->findChild<QLineEdit*>(QStringLiteral("catalogueSearch"));
    QTest::keyClicks(search, QStringLiteral("bru"));
    EXPECT_EQ(order()->pending(), 0); // typing asks nothing
    EXPECT_EQ(order()->list()->rowCount(), 2);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(order()->pending(), 1);
    settle();
    EXPECT_EQ(order()->list()->rowCount(), 1);
    EXPECT_NE(rowOf(pBrufen), nullptr);

    QTest::keyClicks(search, QStringLiteral("xyz"));
    QTest::keyClick(search, Qt::Key_Return);
    settle();
    ASSERT_NE(order()->list()->empty(), nullptr);
    EXPECT_EQ(order()->list()->empty()->title(), QStringLiteral("لا نتائج لـ «bruxyz»"));

    search->clear();
    QTest::keyClick(search, Qt::Key_Return);
    settle();
    EXPECT_EQ(order()->list()->rowCount(), 2);
    QTest::mouseClick(order()->findChild<QAbstractButton*>(QStringLiteral("offersOnly")), Qt::LeftButton);
    EXPECT_TRUE(order()->offersOnly());
    EXPECT_EQ(order()->pending(), 1);
    settle();
    EXPECT_EQ(order()->list()->rowCount(), 1);
    EXPECT_NE(rowOf(pAugmentin), nullptr);
}

TEST_F(Orders, ALineBelowTheMinimumOrderBlocksSending)
{
    open();
    order()->setLine(product(pAugmentin), 3);
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(toastText(), QStringLiteral("أقل طلب من Augmentin هو 10 علب."));
    EXPECT_TRUE(toastIsError());
    EXPECT_EQ(shownConfirm(), nullptr);
    EXPECT_EQ(serverOrders(), 0);
    EXPECT_EQ(order()->basket().packs(QString::number(pAugmentin)), 3);
}

TEST_F(Orders, ARefusedSendKeepsTheBasketAnAcceptedOneEmptiesIt)
{
    open();
    order()->setLine(product(pAugmentin), 12);
    order()->setLine(product(pBrufen), 2);
    auto* note = order()->findChild<QLineEdit*>(QStringLiteral("orderNote"));
    typeText(note, QStringLiteral(" سريعاً "));
    const QString key = OrderBasket::key(QString::number(razi));

    // Not confirmed: nothing is sent.
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return shownConfirm() != nullptr; }));
    QStringList asked;
    for (QLabel* label : shownConfirm()->findChildren<QLabel*>())
        asked << label->text();
    EXPECT_TRUE(asked.contains(QStringLiteral("إرسال الطلبية؟")));
    EXPECT_TRUE(asked.join(QLatin1Char('|')).contains(QStringLiteral("إلى مستودع الرازي — صنفان بقيمة 13,000 ل.س. يصلك التأكيد في «طلبياتي».")))
        << asked.join(QLatin1Char('|')).toStdString();
    answerConfirm(false);
    EXPECT_EQ(serverOrders(), 0);

    // Refused by the server: the basket and its entry stay.
    server.setFault(DevServer::Fault::ServerError, 503, 1);
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    answerConfirm(true);
    settle();
    EXPECT_TRUE(toastIsError());
    EXPECT_EQ(order()->basket().lineCount(), 2);
    EXPECT_TRUE(desk->db().get(key).isValid());
    EXPECT_EQ(screen->segment(), OrdersScreen::NewOrderSegment);

    // Accepted: emptied, the entry gone, and the orders shown.
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    answerConfirm(true);
    ASSERT_TRUE(waitFor([this] { return screen->segment() == OrdersScreen::MyOrdersSegment; }));
    const QJsonArray sent = server.ordersOf();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject o = sent[0].toObject();
    EXPECT_EQ(toastText(), QStringLiteral("أُرسلت الطلبية رقم %1.").arg(o.value("number").toInteger()));
    EXPECT_EQ(o.value("note").toString(), QStringLiteral("سريعاً"));
    EXPECT_EQ(o.value("lines").toArray().size(), 2);
    EXPECT_FALSE(desk->db().get(key).isValid());
    settle();
    screen->showSegment(OrdersScreen::NewOrderSegment);
    settle();
    EXPECT_TRUE(order()->basket().isEmpty());
}

TEST_F(Orders, WithTheServerOutOfReachTheScreenSaysSoAndRetries)
{
    server.setFault(DevServer::Fault::Refuse);
    open();
    auto* offline = order()->findChild<Offline*>();
    ASSERT_NE(offline, nullptr);
    EXPECT_TRUE(offline->isVisible());
    EXPECT_EQ(offline->message(), desk::Api::unreachableMessage() + QStringLiteral("\nالبيع وباقي البرنامج يعملان بدون إنترنت كالمعتاد."));
    EXPECT_TRUE(order()->warehouses().isEmpty());

    // Still out of reach: the same state again.
    QTest::mouseClick(offline->retryButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(order()->findChild<Offline*>(), nullptr);
    EXPECT_TRUE(order()->warehouses().isEmpty());

    server.clearFaults();
    QTest::mouseClick(order()->findChild<Offline*>()->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(order()->warehouses().size(), 2);
    EXPECT_EQ(order()->openId(), QString::number(razi));
    EXPECT_EQ(order()->list()->rowCount(), 2);

    // My orders say the same while the server is away.
    server.setFault(DevServer::Fault::Refuse);
    screen->showSegment(OrdersScreen::MyOrdersSegment);
    settle();
    auto* mineOffline = screen->myOrders()->findChild<Offline*>();
    ASSERT_NE(mineOffline, nullptr);
    server.clearFaults();
    QTest::mouseClick(mineOffline->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(screen->myOrders()->error().isEmpty());
    EXPECT_NE(screen->myOrders()->findChild<QWidget*>(QStringLiteral("noOrders")), nullptr);
    EXPECT_TRUE(screen->myOrders()->findChild<QWidget*>(QStringLiteral("noOrders"))->isVisible());
}

TEST_F(Orders, MyOrdersShowStatusDetailsAndEventsAndCancelASentOne)
{
    // Two orders: one delivered, one just sent.
    open();
    order()->setLine(product(pAugmentin), 20);
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    answerConfirm(true);
    ASSERT_TRUE(waitFor([this] { return screen->segment() == OrdersScreen::MyOrdersSegment; }));
    settle();
    const qint64 first = server.ordersOf()[0].toObject().value("id").toInteger();
    server.advanceOrder(first, QStringLiteral("delivered"), QStringLiteral("نرسل 20 علبة."), QStringLiteral("سامي"), QStringLiteral("0933111222"));
    screen->showSegment(OrdersScreen::NewOrderSegment);
    settle();
    order()->setLine(product(pBrufen), 4);
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    answerConfirm(true);
    ASSERT_TRUE(waitFor([this] { return screen->segment() == OrdersScreen::MyOrdersSegment; }));
    settle();

    MyOrders* mine = screen->myOrders();
    ASSERT_EQ(mine->orders().size(), 2);
    const auto cards = mine->findChildren<QWidget*>(QStringLiteral("orderCard"));
    ASSERT_EQ(cards.size(), 2);
    QStringList pills;
    for (QWidget* card : cards)
        pills << card->findChild<desk::Pill*>(QStringLiteral("orderStatus"))->text();
    EXPECT_TRUE(pills.contains(QStringLiteral("في الطريق")));
    EXPECT_TRUE(pills.contains(QStringLiteral("أُرسلت")));
    EXPECT_EQ(orders::statusColor(QStringLiteral("delivered")), QColor(0x7C, 0x3A, 0xED));
    EXPECT_EQ(orders::statusColor(QStringLiteral("lost")), QColor(0x6B, 0x6A, 0x66));

    // Details open on a click, one order at a time, and close on a second click.
    QWidget* delivered = nullptr;
    for (QWidget* card : cards)
        if (card->property("orderId").toString() == QString::number(first))
            delivered = card;
    ASSERT_NE(delivered, nullptr);
    EXPECT_NE(delivered->findChild<QPushButton*>(QStringLiteral("receiveOrder")), nullptr);
    EXPECT_EQ(delivered->findChild<QPushButton*>(QStringLiteral("cancelOrder")), nullptr);
    QTest::mouseClick(delivered->findChild<QWidget*>(QStringLiteral("orderHeader")), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(mine->openId(), QString::number(first));
    QWidget* details = mine->findChild<QWidget*>(QStringLiteral("orderDetails"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(labelText(details->findChild<QLabel*>(QStringLiteral("orderReply"))), QStringLiteral("نرسل 20 علبة."));
    EXPECT_EQ(labelText(details->findChild<QLabel*>(QStringLiteral("orderDriver"))), QStringLiteral("سامي 0933111222"));
    EXPECT_EQ(labelText(details->findChild<QLabel*>(QStringLiteral("orderLinePacks"))), QStringLiteral("20 علبة + 2"));
    QStringList events;
    for (QLabel* e : details->findChildren<QLabel*>(QStringLiteral("orderEvent")))
        events << e->text().section(QLatin1Char(' '), 0, -2);
    EXPECT_EQ(events, (QStringList { "أُرسلت", "شاهدها المستودع", "أُكدت", "قيد التجهيز", "في الطريق" }));
    QTest::mouseClick(details->findChild<QPushButton*>(QStringLiteral("callDriver")), Qt::LeftButton);
    EXPECT_EQ(platform.openedUrls, QStringList { QStringLiteral("tel:0933111222") });

    // Cancelling the sent one: asked first, then gone to "أُلغيت".
    QWidget* sentCard = nullptr;
    for (QWidget* card : mine->findChildren<QWidget*>(QStringLiteral("orderCard")))
        if (card->property("orderId").toString() != QString::number(first))
            sentCard = card;
    ASSERT_NE(sentCard, nullptr);
    QTest::mouseClick(sentCard->findChild<QPushButton*>(QStringLiteral("cancelOrder")), Qt::LeftButton);
    answerConfirm(true);
    settle();
    ASSERT_TRUE(waitFor([this] { return screen->myOrders()->pending() == 0; }));
    QStringList statuses;
    for (const QVariant& v : screen->myOrders()->orders())
        statuses << v.toMap().value("status").toString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("cancelled")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("delivered")));
}

TEST(OrderLines, WhatWasAskedShowsOnlyWhenItDiffers)
{
    struct Case
    {
        QVariantMap line;
        QString shown;
    };
    const QList<Case> cases = {
        { { { "packs", 12 }, { "bonus_packs", 1 }, { "requested_packs", 12 } }, QStringLiteral("12 علبة + 1") },
        { { { "packs", 10 }, { "bonus_packs", 1 }, { "requested_packs", 12 } }, QStringLiteral("10 علب + 1 (طلبت 12)") },
        { { { "packs", 5 }, { "bonus_packs", 0 }, { "requested_packs", 5.0 } }, QStringLiteral("5 علب") },
        { { { "packs", 5 } }, QStringLiteral("5 علب") },
        { { { "packs", 5 }, { "requested_packs", QVariant() } }, QStringLiteral("5 علب") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(orders::linePacks(c.line), c.shown);
}

TEST(OrderTimes, LocalTimesOrADash)
{
    const QDateTime at = QDateTime(QDate(2026, 3, 10), QTime(9, 5), Qt::UTC);
    const QString iso = at.toString(Qt::ISODate);
    EXPECT_EQ(orders::orderTime(iso), at.toLocalTime().toString(QStringLiteral("yyyy/MM/dd  HH:mm")));
    EXPECT_EQ(orders::eventTime(iso), at.toLocalTime().toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(orders::orderTime(QStringLiteral("yesterday")), QStringLiteral("—"));
    EXPECT_EQ(orders::eventTime(QString()), QStringLiteral("—"));
    EXPECT_EQ(orders::eventLabel(QStringLiteral("seen")), QStringLiteral("شاهدها المستودع"));
    EXPECT_EQ(orders::eventLabel(QStringLiteral("packed")), QStringLiteral("packed"));
}

// From the pharmacy's shortages to stock on the shelf: fill the basket from them, send,
// the warehouse delivers (through the admin interface), receive, and after the sync the
// purchase, its batch with the product's expiry, the stock and the supplier's balance
// are in the local books.
TEST_F(Orders, FromShortagesToStockEndToEnd)
{
    // The pharmacy's Augmentin: reorder level 3 packs of 10, 12 units left after selling 50.
    const QVariantMap drug = pharmacy::testing::firstOf(desk->db(), QStringLiteral("drugs"), QStringLiteral("id = ?"), { QString::number(augmentin) }).value_or(QVariantMap());
    ASSERT_FALSE(drug.isEmpty());
    const QString itemId = desk::s(ph->itemFromDrug(drug).value("id"));
    ph->saveItem({ { "min_stock", 3 } }, itemId);
    ph->addStock(desk->db().find("ph_items", itemId).value(), QStringLiteral("B-1"), QStringLiteral("2027-01-31"), 62, 900);
    ph->sell({ Pharmacy::CartLine { .item = desk->db().find("ph_items", itemId).value(), .unit = "unit", .qty = 50, .price = 130 } },
             {}, QStringLiteral("cash"), std::nullopt, 0);
    ASSERT_EQ(desk::i(desk->db().find("ph_items", itemId)->value("stock_units")), 12);
    wait(desk->syncNow()); // the item is on the server before the warehouse's goods come

    open();
    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("addShortages")), Qt::LeftButton);
    settle();
    EXPECT_EQ(toastText(), QStringLiteral("أُضيف صنف واحد من نواقصك إلى الطلبية. راجع الكميات."));
    // 5 packs cover it, the warehouse's minimum order is 10.
    EXPECT_EQ(order()->basket().packs(QString::number(pAugmentin)), 10);

    QTest::mouseClick(order()->findChild<QPushButton*>(QStringLiteral("sendOrder")), Qt::LeftButton);
    answerConfirm(true);
    ASSERT_TRUE(waitFor([this] { return screen->segment() == OrdersScreen::MyOrdersSegment; }));
    settle();
    ASSERT_EQ(screen->myOrders()->orders().size(), 1);
    const QVariantMap sent = screen->myOrders()->orders()[0].toMap();
    const qint64 number = sent.value("number").toLongLong();

    // The warehouse confirms, prepares and delivers, through the admin interface.
    httplib::Client admin("127.0.0.1", server.startAdmin());
    const auto listed = admin.Get("/admin/orders?workspace=orders-ph");
    ASSERT_TRUE(listed);
    const qint64 id = QJsonDocument::fromJson(QByteArray::fromStdString(listed->body)).object()["orders"].toArray()[0].toObject()["id"].toInteger();
    for (const char* status : { "confirmed", "preparing", "delivered" }) {
        const auto moved = admin.Post("/admin/orders/" + std::to_string(id) + "/advance",
                                      std::string(R"({"status":")") + status + "\"}", "application/json");
        ASSERT_TRUE(moved);
        ASSERT_EQ(moved->status, 200) << moved->body;
    }

    QTest::mouseClick(screen->myOrders()->findChild<QPushButton*>(QStringLiteral("refreshOrders")), Qt::LeftButton);
    settle();
    auto* receive = screen->myOrders()->findChild<QPushButton*>(QStringLiteral("receiveOrder"));
    ASSERT_NE(receive, nullptr);
    QTest::mouseClick(receive, Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return toastText().startsWith(QStringLiteral("دخلت البضاعة")); }));
    EXPECT_EQ(toastText(), QStringLiteral("دخلت البضاعة إلى المخزون كفاتورة شراء من مستودع الرازي."));
    settle();
    EXPECT_EQ(screen->myOrders()->orders()[0].toMap().value("status").toString(), QStringLiteral("received"));

    // In the local books.
    desk::LocalDb& db = desk->db();
    const auto purchase = pharmacy::testing::firstOf(db, QStringLiteral("ph_purchases"), QStringLiteral("reference = ?"), { QStringLiteral("طلبية %1").arg(number) });
    ASSERT_TRUE(purchase.has_value());
    EXPECT_EQ(desk::n(purchase->value("total")), 10000);
    const auto lines = pharmacy::testing::rowsOf(db, QStringLiteral("ph_purchase_lines"), QStringLiteral("purchase_id = ?"), { purchase->value("id") });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(desk::s(lines[0].value("item_id")), itemId);
    EXPECT_EQ(desk::i(lines[0].value("bonus_packs")), 1);
    const auto batch = pharmacy::testing::firstOf(db, QStringLiteral("ph_batches"), QStringLiteral("batch_no = ?"), { QStringLiteral("ORD-%1").arg(number) });
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(desk::s(batch->value("expires_on")), QStringLiteral("2028-06-30"));
    EXPECT_EQ(desk::i(batch->value("qty_units")), 110); // (10 + 1 free) packs of 10
    EXPECT_EQ(desk::i(db.find("ph_items", itemId)->value("stock_units")), 122);
    const auto supplier = db.find("ph_suppliers", desk::s(purchase->value("supplier_id")));
    ASSERT_TRUE(supplier.has_value());
    EXPECT_EQ(desk::s(supplier->value("name")), QStringLiteral("مستودع الرازي"));
    EXPECT_EQ(desk::n(supplier->value("balance")), 10000);
}

} // namespace
} // namespace pharmacy
