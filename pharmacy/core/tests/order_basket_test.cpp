#include "pharmacy/core/order_basket.h"

#include "pharmacy_fixture.h"

#include <QJsonArray>

namespace pharmacy::test {
namespace {

// A catalogue product as the warehouse sends it (ids are JSON numbers).
QVariantMap product(double id, const QString& name, double price, const QVariantMap& extra = {})
{
    QVariantMap p { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("price"), price },
                    { QStringLiteral("offer_buy"), 0 }, { QStringLiteral("offer_get"), 0 }, { QStringLiteral("min_order"), 1 } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

class Basket : public PharmacyFixture
{
protected:
    // An item as the shortage query returns it, with its units sold in 30 days.
    static Row shortage(const QString& id, const QVariant& packUnits, const QVariant& minStock, const QVariant& stock,
                        const QVariant& sold)
    {
        return { { QStringLiteral("id"), id }, { QStringLiteral("pack_units"), packUnits },
                 { QStringLiteral("min_stock"), minStock }, { QStringLiteral("stock_units"), stock },
                 { QStringLiteral("sold"), sold } };
    }
};

TEST_F(Basket, BonusFollowsTheOffer)
{
    struct Case
    {
        QVariant buy, get;
        qint64 packs, bonus;
    };
    const QList<Case> cases = {
        { 10, 1, 25, 2 }, { 10, 1, 9, 0 }, { 10, 1, 10, 1 }, { 5, 2, 11, 4 },
        { 0, 1, 25, 0 }, { 10, 0, 25, 0 }, { QVariant(), QVariant(), 25, 0 },
        { QStringLiteral("10"), QStringLiteral("1"), 20, 2 }, // numbers as text count too
    };
    for (const Case& c : cases) {
        const QVariantMap p = product(1, "X", 100, { { "offer_buy", c.buy }, { "offer_get", c.get } });
        EXPECT_EQ(OrderBasket::bonus(p, c.packs), c.bonus) << c.buy.toString().toStdString() << "+" << c.get.toString().toStdString()
                                                           << " at " << c.packs;
    }
}

TEST_F(Basket, ShortagePacksCoverTheReorderLevelAndAMonthsSales)
{
    struct Case
    {
        Row item;
        QVariant minOrder;
        qint64 packs;
    };
    const QList<Case> cases = {
        // Reorder level 3 packs of 10, 12 units left, 50 sold: max(6, 5, 1) - 1.2 -> 5 packs.
        { shortage("a", 10, 3, 12, 50), 1, 5 },
        { shortage("a", 10, 3, 12, 50), 10, 10 },          // the warehouse's minimum order
        { shortage("b", 10, QVariant(), 0, 0), 1, 1 },     // out of stock, no sales, no level
        { shortage("c", 20, 0, 0, 130), 1, 7 },            // a month of sales: 6.5 packs -> 7
        { shortage("d", 0, 2, 1, 0), 1, 3 },               // no pack size: units count as packs
        { shortage("e", 10, 1, 35, 0), 1, 1 },             // above target: still 1
        { shortage("f", 10, 2, -15, 0), 1, 6 },            // sold below zero: 4 + 1.5 -> 6
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrderBasket::shortagePacks(c.item, product(1, "X", 1, { { "min_order", c.minOrder } })), c.packs)
            << desk::s(c.item["id"]).toStdString();
}

TEST_F(Basket, ShortagesFillTheBasketKeepingLargerLines)
{
    OrderBasket basket;
    const QVariantMap p7 = product(7, "Augmentin", 1000, { { "min_order", 10 } });
    const QVariantMap p8 = product(8, "Brufen", 500);
    basket.set(p8, 12);
    const Rows shortages = { shortage("i1", 10, 3, 12, 50), shortage("i2", 10, 0, 0, 0), shortage("i3", 10, 3, 12, 50) };
    const QVariantMap matches { { "i1", p7 }, { "i3", p8 } }; // i2 is not sold by this warehouse
    EXPECT_EQ(basket.addShortages(shortages, matches), 2);
    EXPECT_EQ(basket.packs("7"), 10); // 5 packs, raised to the minimum order
    EXPECT_EQ(basket.packs("8"), 12); // the basket already held more
    EXPECT_EQ(basket.ids(), (QStringList { "8", "7" }));

    const QJsonArray request = OrderBasket::matchRequest(
        { Row { { "id", "i1" }, { "drug_id", "44" }, { "barcode", "6210000000017" }, { "name", "Augmentin" }, { "strength", "1 g" } } });
    EXPECT_EQ(request[0].toObject(), (QJsonObject { { "key", "i1" }, { "drug_id", "44" }, { "barcode", "6210000000017" },
                                                     { "name", "Augmentin" }, { "strength", "1 g" } }));
}

// The shortage example through the pharmacy's own shortage query.
TEST_F(Basket, TheShortageQueryFeedsThePacksRule)
{
    const QString itemId = db().insert(QStringLiteral("ph_items"), { { "name", "Augmentin" }, { "pack_units", 10 },
                                                                   { "min_stock", 3 }, { "stock_units", 12 }, { "is_active", 1 } });
    const QString saleId = db().insert(QStringLiteral("ph_sales"), { { "sold_at", desk::toUtcText(desk::Clock::now().addDays(-3)) } });
    db().insert(QStringLiteral("ph_sale_lines"), { { "sale_id", saleId }, { "item_id", itemId }, { "qty_units", 50 } });
    const Rows found = ph->shortages(300);
    ASSERT_EQ(found.size(), 1);
    OrderBasket basket;
    EXPECT_EQ(basket.addShortages(found, { { itemId, product(3, "Augmentin", 900) } }), 1);
    EXPECT_EQ(basket.packs("3"), 5);
}

TEST_F(Basket, LinesTotalsAndTheMinimumOrder)
{
    OrderBasket basket;
    basket.set(product(2, "Panadol", 2500), 4);
    basket.set(product(1, "Zyrtec", 3000, { { "min_order", 5 } }), 3);
    EXPECT_EQ(basket.lineCount(), 2);
    EXPECT_EQ(basket.ids(), (QStringList { "2", "1" }));
    EXPECT_DOUBLE_EQ(basket.value("1"), 9000);
    EXPECT_DOUBLE_EQ(basket.total(), 19000);
    EXPECT_EQ(basket.belowMinimum().value_or(QString()), QStringLiteral("أقل طلب من Zyrtec هو 5 علب."));
    basket.set(basket.product("1"), 5);
    EXPECT_FALSE(basket.belowMinimum());
    EXPECT_EQ(basket.packsJson(), (QJsonObject { { "2", 4 }, { "1", 5 } }));
    basket.set(basket.product("2"), 0); // the minus at 1, or the remove button
    EXPECT_EQ(basket.ids(), (QStringList { "1" }));
    EXPECT_TRUE(basket.product("2").isEmpty());
}

TEST_F(Basket, ASentOrderTakesOutOnlyWhatItSent)
{
    OrderBasket basket;
    basket.set(product(1, "A", 100), 2);
    basket.set(product(2, "B", 100), 3);
    basket.setNote(QStringLiteral("صباحاً"));
    const OrderBasket sent = basket;
    EXPECT_EQ(sent.packs("1"), 2);
    basket.removeSent(sent);
    EXPECT_TRUE(basket.isEmpty());
    EXPECT_TRUE(basket.note().isEmpty());

    // Changed while the order was on its way: the new line, the new number and the new note stay.
    basket = sent;
    basket.set(product(3, "C", 100), 1);
    basket.set(basket.product("2"), 4);
    basket.setNote(QStringLiteral("مساءً"));
    basket.removeSent(sent);
    EXPECT_EQ(basket.ids(), (QStringList { "2", "3" }));
    EXPECT_EQ(basket.packs("2"), 4);
    EXPECT_EQ(basket.note(), QStringLiteral("مساءً"));
}

TEST_F(Basket, SavedPerWarehouseAndReadBackAfterARestart)
{
    OrderBasket first;
    first.set(product(30, "Voltaren", 4000), 2);
    first.set(product(4, "Brufen", 1500), 6);
    first.setNote(QStringLiteral("التسليم صباحاً"));
    first.save(db(), "12");
    OrderBasket other;
    other.set(product(5, "Lasix", 900), 1);
    other.save(db(), "13");

    // Read back through a store opened anew over the same file, as after a restart.
    const auto reopened = desk::LocalDb::open(db().folder());
    const OrderBasket again = OrderBasket::load(*reopened, "12");
    EXPECT_EQ(again.ids(), (QStringList { "30", "4" })); // the order they were added in
    EXPECT_EQ(again.packs("4"), 6);
    EXPECT_EQ(desk::s(again.product("30").value("name")), QStringLiteral("Voltaren"));
    EXPECT_EQ(again.note(), QStringLiteral("التسليم صباحاً"));
    EXPECT_EQ(OrderBasket::load(*reopened, "13").ids(), (QStringList { "5" }));

    OrderBasket::forget(db(), "12");
    EXPECT_FALSE(db().get(OrderBasket::key("12")).isValid());
    EXPECT_TRUE(OrderBasket::load(db(), "12").isEmpty());
}

TEST_F(Basket, ASavedBasketIsReadLeniently)
{
    struct Case
    {
        QString saved;
        QStringList ids;
        qint64 packsOfOne;
    };
    const QList<Case> cases = {
        { QStringLiteral("{\"packs\":{\"1\":2.6},\"items\":{\"1\":{\"id\":1,\"name\":\"A\"}},\"note\":\"n\"}"), { "1" }, 3 },
        { QStringLiteral("{\"packs\":{\"1\":\"4\",\"2\":0},\"items\":{\"1\":{\"id\":1},\"2\":{\"id\":2}}}"), { "1" }, 4 },
        { QStringLiteral("{\"packs\":{\"1\":3,\"2\":1},\"items\":{\"2\":{\"id\":2}}}"), { "2" }, 0 }, // 1 has no product
        { QStringLiteral("{\"packs\":{\"1\":3,\"2\":1},\"items\":{\"1\":{\"id\":1},\"2\":{\"id\":2}},"
                         "\"order\":[\"2\",\"1\",\"9\"]}"), { "2", "1" }, 3 },
        { QStringLiteral("{\"packs\":[1,2]}"), {}, 0 },
        { QStringLiteral("not json {"), {}, 0 },  // damaged: an empty basket
        { QStringLiteral("[1,2,3]"), {}, 0 },
    };
    for (const Case& c : cases) {
        db().put(OrderBasket::key("9"), c.saved);
        OrderBasket basket;
        EXPECT_NO_THROW(basket = OrderBasket::load(db(), "9")) << c.saved.toStdString();
        EXPECT_EQ(basket.ids(), c.ids) << c.saved.toStdString();
        EXPECT_EQ(basket.packs("1"), c.packsOfOne) << c.saved.toStdString();
    }
}

} // namespace
} // namespace pharmacy::test
