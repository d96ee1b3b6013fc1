// The demo pharmacy's shop: items from the demo catalogue, suppliers and their invoices,
// customers and their accounts, about two months of sales with returns, payments and
// expenses. It is built by the program's own pharmacy operations on a local database
// of its own, with the clock moved through the days, and the rows then reach the
// server as a till's push would bring them: stock, batches, movements and balances
// agree because the same rules wrote them.
#include "devserver/dev_db.h"
#include "devserver/dev_server.h"
#include "devserver/demo_shop_seeds.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/desk_sync.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/pharmacy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>

namespace desk {

namespace {

using pharmacy::Pharmacy;

using namespace demo_shop;

// Minutes after midnight as a local instant of `day`.
QDateTime atMinute(const QDate& day, int minutes)
{
    return QDateTime(day, QTime(0, 0)).addSecs(qint64(minutes) * 60);
}

double roundTo500(double amount) { return std::max(500.0, std::round(amount / 500.0) * 500.0); }

// One item of the shop with what drives its trade.
struct ShopItem
{
    Row row;
    double weight = 1;     // share of the counter's demand
    double packsPerDay = 0;
    int supplier = 0;
    int minStock = 2;
    bool discontinued = false; // no longer ordered: runs out
    bool rarelyOrdered = false;
};

struct ShopCustomer
{
    QString id;
    Habit habit;
    int limit;
};

// The shop being built, one operation after the other at the pinned time.
class Shop
{
public:
    Shop(Desk& desk, const QList<QVariantMap>& users, const QList<Row>& drugs, const QDate& today, const QDateTime& now)
        : m_desk(desk)
        , m_ph(desk)
        , m_rng(kShopRng)
        , m_users(users)
        , m_drugs(drugs)
        , m_today(today)
        , m_now(now)
    {
    }

    void build()
    {
        const QDate opening = m_today.addDays(-kHistoryDays - 2);
        setUp(opening);
        firstDeliveries(opening);
        for (int back = kHistoryDays; back >= 0; --back)
            day(m_today.addDays(-back));
    }

private:
    enum class Who { Owner, Manager, Assistant };

    void as(Who who) { m_desk.setUser(m_users[int(who)]); }
    void pin(const QDateTime& at) { Clock::pin(at); }
    int between(int lo, int hi) { return lo + int(m_rng.bounded(hi - lo + 1)); }
    bool chance(double p) { return m_rng.generateDouble() < p; }

    // ---- the first days: people, items, shelves and the first invoices ----

    void setUp(const QDate& opening)
    {
        pin(atMinute(opening, 9 * 60 + 30));
        as(Who::Owner);
        LocalDb& db = m_desk.db();
        for (const auto& s : kSuppliers) {
            m_suppliers << db.insert(QStringLiteral("ph_suppliers"),
                                     { { QStringLiteral("name"), QString::fromUtf8(s.name) },
                                       { QStringLiteral("phone"), QString::fromUtf8(s.phone) },
                                       { QStringLiteral("city"), QString::fromUtf8(s.city) },
                                       { QStringLiteral("notes"), QString::fromUtf8(s.notes) },
                                       { QStringLiteral("balance"), 0 } });
        }
        for (const auto& c : kCustomers) {
            Row row { { QStringLiteral("name"), QString::fromUtf8(c.name) },
                      { QStringLiteral("phone"), QString::fromUtf8(c.phone) },
                      { QStringLiteral("notes"), QString::fromUtf8(c.notes) },
                      { QStringLiteral("balance"), 0 } };
            if (c.creditLimit > 0)
                row.insert(QStringLiteral("credit_limit"), c.creditLimit);
            m_customers.append({ db.insert(QStringLiteral("ph_customers"), row), c.habit, c.creditLimit });
        }

        // A few hundred catalogue drugs, each on a shelf, with its reorder level.
        QList<int> picks;
        for (int k = 0; k < m_drugs.size(); ++k)
            picks << k;
        std::shuffle(picks.begin(), picks.end(), m_rng);
        picks = picks.mid(0, std::min<int>(kItems, int(picks.size())));
        std::sort(picks.begin(), picks.end());
        const int n = int(picks.size());
        QList<double> ranks;
        for (int k = 0; k < n; ++k)
            ranks << 1.0 / std::pow(k + 3.0, 1.05);
        std::shuffle(ranks.begin(), ranks.end(), m_rng);
        double total = 0;
        for (double r : ranks)
            total += r;
        const double linesPerDay = 24 * 1.7;
        for (int k = 0; k < n; ++k) {
            pin(atMinute(opening, 9 * 60 + 40 + k / 8));
            ShopItem item;
            const Row drug = m_drugs[picks[k]];
            Row made = m_ph.itemFromDrug(drug);
            item.weight = ranks[k];
            item.packsPerDay = linesPerDay * ranks[k] / total * 1.2;
            item.minStock = std::clamp(int(std::ceil(item.packsPerDay * 4)), 1, 20);
            item.supplier = int(m_rng.bounded(int(m_suppliers.size())));
            item.discontinued = chance(0.05);
            item.rarelyOrdered = !item.discontinued && chance(0.08);
            const QString shelf = QString(QChar('A' + char(k % 8))) + QLatin1Char('-')
                + QStringLiteral("%1").arg(1 + k / 8 % 40, 2, 10, QLatin1Char('0'));
            const QString id = s(made.value(QStringLiteral("id")));
            m_ph.saveItem({ { QStringLiteral("min_stock"), item.minStock }, { QStringLiteral("shelf"), shelf } }, id);
            item.row = *m_desk.db().find(QStringLiteral("ph_items"), id);
            m_items.append(item);
        }
        m_weights.clear();
        double sum = 0;
        for (const ShopItem& i : m_items)
            m_weights << (sum += i.weight);
    }

    QString batchNo()
    {
        static const char* prefixes[] = { "PA", "BT", "LX", "KR", "SM", "AV", "UG", "TH" };
        return QString::fromLatin1(prefixes[m_rng.bounded(8)]) + QString::number(between(10000, 99999));
    }

    // A fresh batch's expiry: near (within 90 days of today) for a few, far for most.
    QString expiry(bool near)
    {
        const QDate day = near ? m_today.addDays(between(6, 85)) : m_today.addDays(between(130, 900));
        // Expiry days are the last day of a month, as printed on packs.
        return QDate(day.year(), day.month(), day.daysInMonth()).toString(Qt::ISODate);
    }

    double packCost(const Row& item)
    {
        const double price = n(item.value(QStringLiteral("sell_price")));
        return std::max(250.0, std::round(price * (0.74 + 0.06 * m_rng.generateDouble()) / 50.0) * 50.0);
    }

    void firstDeliveries(const QDate& opening)
    {
        for (int s = 0; s < m_suppliers.size(); ++s) {
            QList<Pharmacy::PurchaseLine> lines;
            for (ShopItem& item : m_items) {
                if (item.supplier != s)
                    continue;
                const double cost = packCost(item.row);
                const qint64 packs = item.discontinued
                    ? std::max<qint64>(1, qint64(std::ceil(item.packsPerDay * 10)))
                    : std::max<qint64>(item.minStock + 2, qint64(std::ceil(item.packsPerDay * 28))) + between(0, 3);
                // Slow movers sometimes keep a short-dated batch that outlives its date on the shelf.
                if (item.packsPerDay < 0.25 && chance(0.12)) {
                    const QDate gone = m_today.addDays(-between(2, 40));
                    lines.append({ .item = item.row, .packs = between(1, 3), .cost = cost, .batch = batchNo(),
                                   .expiry = gone.toString(Qt::ISODate) });
                }
                lines.append({ .item = item.row, .packs = packs, .bonus = packs >= 10 && chance(0.3) ? packs / 10 : 0,
                               .cost = cost, .batch = batchNo(), .expiry = expiry(chance(0.1)) });
            }
            if (lines.isEmpty())
                continue;
            pin(atMinute(opening, 11 * 60 + s * 25));
            as(Who::Owner);
            double total = 0;
            for (const auto& l : lines)
                total += double(l.packs) * l.cost;
            m_ph.receive(lines, QStringLiteral("F-%1").arg(between(2000, 9000)), m_suppliers[s], 0,
                         std::round(total * 0.3 / 10000.0) * 10000.0);
        }
        for (ShopItem& item : m_items)
            item.row = *m_desk.db().find(QStringLiteral("ph_items"), s(item.row.value(QStringLiteral("id"))));
    }

    // ---- one day at the counter ----

    struct Event
    {
        int minute;
        std::function<void()> run;
    };

    void day(const QDate& date)
    {
        QList<Event> events;
        const bool friday = date.dayOfWeek() == Qt::Friday;
        const int sales = friday ? between(10, 16) : between(19, 27);
        for (int k = 0; k < sales; ++k) {
            // Busier in the evening.
            const int minute = chance(0.55) ? between(17 * 60, kCloses) : between(kOpens, 17 * 60);
            events.append({ minute, [this] { counterSale(); } });
        }
        for (const ShopCustomer& c : m_customers)
            customerDay(date, c, events);
        for (int s = 0; s < m_suppliers.size(); ++s) {
            const int every = kSuppliers[s].visitEvery;
            if (date.toJulianDay() % every == s % every)
                events.append({ between(10 * 60, 13 * 60), [this, s] { delivery(s); } });
        }
        if (date.toJulianDay() % 9 == 3)
            events.append({ 12 * 60 + 15, [this] { paySuppliers(); } });
        expensesOf(date, events);
        if (date == m_today.addDays(-20))
            events.append({ 8 * 60 + 50, [this] { countShelf(); } });
        if (date == m_today.addDays(-1))
            events.append({ 9 * 60 + 5, [this] { writeOffOne(); } });

        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.minute < b.minute; });
        for (Event& e : events) {
            const QDateTime when = atMinute(date, e.minute).addSecs(between(0, 59));
            if (when > m_now)
                break;
            pin(when);
            staffFor(e.minute);
            try {
                e.run();
            } catch (const UserError&) {
                // A refusal the counter would show (no stock left, a limit): the day goes on.
            }
        }
    }

    void staffFor(int minute)
    {
        if (chance(0.1))
            as(Who::Owner);
        else
            as(minute < kShiftChange ? Who::Assistant : Who::Manager);
    }

    const ShopItem& pickItem()
    {
        const double x = m_rng.generateDouble() * m_weights.last();
        const int k = int(std::lower_bound(m_weights.begin(), m_weights.end(), x) - m_weights.begin());
        return m_items[std::min(k, int(m_items.size()) - 1)];
    }

    // A cart of one to four items the shelves can serve.
    QList<Pharmacy::CartLine> cart(int most)
    {
        QList<Pharmacy::CartLine> lines;
        const int want = std::min(most, chance(0.5) ? 1 : chance(0.6) ? 2 : between(3, 4));
        QSet<QString> taken;
        for (int tries = 0; lines.size() < want && tries < want * 4; ++tries) {
            const ShopItem& item = pickItem();
            const QString id = s(item.row.value(QStringLiteral("id")));
            if (taken.contains(id))
                continue;
            QString unit = QStringLiteral("pack");
            qint64 qty = chance(0.75) ? 1 : between(2, 3);
            if (i(item.row.value(QStringLiteral("strip_units"))) > 0 && chance(0.25)) {
                unit = QStringLiteral("strip");
                qty = between(1, 2);
            } else if (Pharmacy::packUnits(item.row) > 4 && chance(0.06)) {
                unit = QStringLiteral("unit");
                qty = between(1, 4);
            }
            if (m_ph.sellable(id) < qty * Pharmacy::unitsPer(item.row, unit))
                continue; // not on the shelf: the customer goes without it
            taken.insert(id);
            lines.append({ .item = item.row, .unit = unit, .qty = qty, .price = Pharmacy::priceFor(item.row, unit) });
        }
        return lines;
    }

    static QString method(double x) { return x < 0.8 ? QStringLiteral("cash") : x < 0.9 ? QStringLiteral("sham_cash") : QStringLiteral("card"); }

    void counterSale()
    {
        const QList<Pharmacy::CartLine> lines = cart(4);
        if (lines.isEmpty())
            return;
        double sum = 0;
        for (const auto& l : lines)
            sum += l.price * double(l.qty);
        const double discount = sum >= 20000 && chance(0.06) ? roundTo500(sum * 0.05) : 0;
        const QString saleId = m_ph.sell(lines, {}, method(m_rng.generateDouble()), std::nullopt, discount);
        if (chance(0.02))
            m_returns.append(saleId);
        else if (!m_returns.isEmpty() && chance(0.03))
            returnOne();
    }

    // A customer brings back part of an earlier sale (the pharmacist records it).
    void returnOne()
    {
        const QString saleId = m_returns.takeFirst();
        const Rows lines = m_desk.db().q(QStringLiteral("SELECT id, qty_units FROM ph_sale_lines WHERE sale_id = ?"), { saleId });
        if (lines.isEmpty())
            return;
        const Row line = lines[m_rng.bounded(int(lines.size()))];
        const qint64 units = i(line.value(QStringLiteral("qty_units")));
        as(Who::Manager);
        m_ph.returnItems(saleId, { { s(line.value(QStringLiteral("id"))), std::max<qint64>(1, units / (chance(0.5) ? 1 : 2)) } });
    }

    void customerDay(const QDate& date, const ShopCustomer& c, QList<Event>& events)
    {
        const int everyDays = c.habit == Habit::Institution ? 6 : c.habit == Habit::Advance ? 9 : c.habit == Habit::Cash ? 8 : 5;
        if (chance(1.0 / everyDays))
            events.append({ between(kOpens + 30, kCloses - 30), [this, c] { customerSale(c); } });

        const int monthDay = date.day();
        switch (c.habit) {
        case Habit::Account:
            if (chance(0.07))
                events.append({ between(kOpens + 30, kCloses - 30), [this, c] { customerPays(c, 0.3 + 0.5 * m_rng.generateDouble()); } });
            break;
        case Habit::Monthly:
        case Habit::Institution:
            if (monthDay == 1 || (monthDay == 2 && chance(0.5)))
                events.append({ between(10 * 60, 14 * 60), [this, c] { customerPays(c, 1.0); } });
            break;
        case Habit::Settles:
            if (date.dayOfWeek() == Qt::Thursday)
                events.append({ between(17 * 60, 21 * 60), [this, c] { customerPays(c, 1.0); } });
            break;
        case Habit::Advance:
            if (monthDay == 1 || date == m_today.addDays(-kHistoryDays))
                events.append({ 10 * 60 + 20, [this, c] { advance(c); } });
            break;
        case Habit::Cash:
            break;
        }
    }

    void customerSale(const ShopCustomer& c)
    {
        const QList<Pharmacy::CartLine> lines = cart(c.habit == Habit::Institution ? 4 : 3);
        if (lines.isEmpty())
            return;
        double sum = 0;
        for (const auto& l : lines)
            sum += l.price * double(l.qty);
        std::optional<double> paid;
        switch (c.habit) {
        case Habit::Account:
            paid = chance(0.4) ? std::round(sum * 0.4 / 500.0) * 500.0 : 0.0;
            break;
        case Habit::Monthly:
        case Habit::Settles:
        case Habit::Advance:
        case Habit::Institution:
            paid = 0.0;
            break;
        case Habit::Cash:
            break;
        }
        try {
            const QString saleId = m_ph.sell(lines, c.id, method(m_rng.generateDouble()), paid, 0);
            if (chance(0.08))
                m_returns.append(saleId);
        } catch (const UserError&) {
            // Over the limit: now and then the pharmacist in charge agrees, else the customer pays.
            if (chance(0.3)) {
                as(Who::Manager);
                m_ph.sell(lines, c.id, QStringLiteral("cash"), paid, 0);
            } else {
                m_ph.sell(lines, c.id, QStringLiteral("cash"), std::nullopt, 0);
            }
        }
    }

    double balanceOf(const QString& table, const QString& id)
    {
        return n(m_desk.db().scalar(QStringLiteral("SELECT COALESCE(balance,0) FROM ") + table + QStringLiteral(" WHERE id = ?"), { id }));
    }

    void customerPays(const ShopCustomer& c, double share)
    {
        const double owed = balanceOf(QStringLiteral("ph_customers"), c.id);
        if (owed < 1000)
            return;
        const double amount = share >= 1.0 ? owed : std::max(1000.0, std::round(owed * share / 1000.0) * 1000.0);
        static const char* notes[] = { "", "", "على الحساب", "", "من الراتب" };
        m_ph.payment(c.id, chance(0.85) ? QStringLiteral("cash") : QStringLiteral("sham_cash"),
                     share >= 1.0 ? QStringLiteral("سداد الحساب") : QString::fromUtf8(notes[m_rng.bounded(5)]), {},
                     std::min(amount, owed));
    }

    void advance(const ShopCustomer& c)
    {
        as(Who::Manager);
        const double owed = balanceOf(QStringLiteral("ph_customers"), c.id);
        m_ph.payment(c.id, QStringLiteral("cash"), QStringLiteral("مقدماً"), {}, std::max(0.0, owed) + 100000);
    }

    void delivery(int supplier)
    {
        QList<Pharmacy::PurchaseLine> lines;
        for (const ShopItem& item : m_items) {
            if (item.supplier != supplier || item.discontinued || (item.rarelyOrdered && !chance(0.15)))
                continue;
            const QString id = s(item.row.value(QStringLiteral("id")));
            const double packs = double(m_ph.sellable(id)) / Pharmacy::packUnits(item.row);
            if (packs >= item.minStock + item.packsPerDay * 6)
                continue;
            const qint64 order = std::max<qint64>(item.minStock, qint64(std::ceil(item.packsPerDay * 20)));
            lines.append({ .item = item.row, .packs = order, .bonus = order >= 10 && chance(0.25) ? order / 10 : 0,
                           .cost = packCost(item.row), .batch = batchNo(), .expiry = expiry(chance(0.04)) });
            if (lines.size() >= 30)
                break;
        }
        if (lines.isEmpty())
            return;
        as(Who::Owner);
        double total = 0;
        for (const auto& l : lines)
            total += double(l.packs) * l.cost;
        const double discount = total > 500000 && chance(0.3) ? std::round(total * 0.02 / 1000.0) * 1000.0 : 0;
        const double paid = chance(0.35) ? std::round((total - discount) / 1000.0) * 1000.0
                          : chance(0.5) ? std::round(total * 0.5 / 10000.0) * 10000.0 : 0;
        m_ph.receive(lines, QStringLiteral("F-%1").arg(between(2000, 9000)), m_suppliers[supplier], discount, paid);
    }

    void paySuppliers()
    {
        as(Who::Owner);
        for (const QString& id : m_suppliers) {
            const double owed = balanceOf(QStringLiteral("ph_suppliers"), id);
            if (owed < 100000 || chance(0.4))
                continue;
            const double amount = std::round(owed * (0.4 + 0.4 * m_rng.generateDouble()) / 50000.0) * 50000.0;
            if (amount > 0)
                m_ph.payment({}, chance(0.7) ? QStringLiteral("cash") : QStringLiteral("sham_cash"),
                             QStringLiteral("على الحساب"), id, amount);
        }
    }

    void expensesOf(const QDate& date, QList<Event>& events)
    {
        auto add = [&](int minute, const char* category, double amount, const char* payee, const QString& note) {
            events.append({ minute, [this, category, amount, payee, note] {
                               as(Who::Owner);
                               m_ph.expense(QString::fromLatin1(category), note, QString::fromUtf8(payee), amount);
                           } });
        };
        const QString month = QString::number(date.month());
        if (date.day() == 1) {
            add(9 * 60 + 10, "rent", 1500000, "أبو فراس (مالك العقار)", QStringLiteral("إيجار الشهر ") + month);
            add(9 * 60 + 20, "salaries", 1100000, "أحمد الخطيب", QStringLiteral("راتب الشهر ") + month);
            add(9 * 60 + 25, "salaries", 1900000, "د. ريم العلي", QStringLiteral("راتب الشهر ") + month);
        }
        if (date.day() == 5)
            add(12 * 60, "internet", 85000, "الجمعية السورية للمعلوماتية", QStringLiteral("اشتراك الإنترنت"));
        if (date.day() == 10)
            add(12 * 60 + 30, "electricity", between(95, 140) * 1000, "مؤسسة الكهرباء", QStringLiteral("فاتورة الكهرباء"));
        if (date.day() == 12)
            add(12 * 60 + 40, "water", 20000, "مؤسسة المياه", QString());
        if (date.dayOfWeek() == Qt::Saturday)
            add(9 * 60 + 15, "generator", 75000, "أبو خليل (الأمبيرات)", QStringLiteral("اشتراك الأسبوع"));
        if (date.dayOfWeek() == Qt::Sunday)
            add(21 * 60, "cleaning", 25000, "أم وائل", QString());
        if (chance(0.15))
            add(between(11 * 60, 19 * 60), "hospitality", between(8, 20) * 1000, "", QStringLiteral("قهوة وشاي"));
        if (chance(0.08))
            add(between(11 * 60, 19 * 60), "delivery", between(10, 25) * 1000, "", QStringLiteral("توصيل طلبية لزبون"));
        if (date == m_today.addDays(-33))
            add(13 * 60, "maintenance", 180000, "ورشة التبريد", QStringLiteral("إصلاح براد الأدوية"));
        if (date == m_today.addDays(-47))
            add(13 * 60, "taxes", 250000, "نقابة الصيادلة", QStringLiteral("رسوم سنوية"));
    }

    // A shelf count: a few items counted, with the small differences a count finds.
    void countShelf()
    {
        as(Who::Manager);
        for (int k = 0; k < 8; ++k) {
            const ShopItem& item = m_items[m_rng.bounded(int(m_items.size()))];
            const Row now = *m_desk.db().find(QStringLiteral("ph_items"), s(item.row.value(QStringLiteral("id"))));
            const qint64 stock = i(now.value(QStringLiteral("stock_units")));
            if (stock > 3)
                m_ph.count(now, stock + between(-2, 1));
        }
    }

    // One expired batch taken off the shelf; the others wait for the pharmacist.
    void writeOffOne()
    {
        as(Who::Owner);
        const Rows gone = m_desk.db().q(QStringLiteral("SELECT * FROM ph_batches WHERE qty_units > 0 AND expires_on < ? "
                                                       "ORDER BY expires_on LIMIT 1"),
                                        { m_today.toString(Qt::ISODate) });
        if (!gone.isEmpty())
            m_ph.writeOff(gone.first());
    }

    Desk& m_desk;
    Pharmacy m_ph;
    QRandomGenerator m_rng;
    QList<QVariantMap> m_users; // owner, manager, assistant
    QList<Row> m_drugs;
    QDate m_today;
    QDateTime m_now;
    QStringList m_suppliers;
    QList<ShopCustomer> m_customers;
    QList<ShopItem> m_items;
    QList<double> m_weights; // running sums of the items' weights
    QStringList m_returns;   // sales whose customer will bring something back
};

// Leaves the process's clock and currency as they were found.
class Restore
{
public:
    Restore()
        : m_pinned(Clock::pinned())
        , m_at(Clock::nowMs())
        , m_currency(Money::currency())
    {
    }
    ~Restore()
    {
        if (m_pinned)
            Clock::pin(QDateTime::fromMSecsSinceEpoch(m_at));
        else
            Clock::unpin();
        Money::setCurrency(m_currency);
    }

private:
    bool m_pinned;
    qint64 m_at;
    QString m_currency;
};

QVariantMap member(const QJsonArray& members, const QString& role)
{
    for (const auto& m : members)
        if (m.toObject().value(QStringLiteral("role")).toString() == role)
            return m.toObject().toVariantMap();
    return {};
}

} // namespace

void DevServer::makeShop(qint64 ws)
{
    const QJsonArray members = membersJson(ws);
    const QList<QVariantMap> users { member(members, QStringLiteral("owner")), member(members, QStringLiteral("manager")),
                                     member(members, QStringLiteral("assistant")) };
    for (const QVariantMap& u : users)
        if (u.isEmpty())
            return;

    QList<Row> drugs;
    for (const auto& r : m_db->rows(QStringLiteral("SELECT id, data FROM drugs ORDER BY id"))) {
        Row d = QJsonDocument::fromJson(r.value(QStringLiteral("data")).toString().toUtf8()).object().toVariantMap();
        d.insert(QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong());
        drugs << d;
    }
    if (drugs.isEmpty())
        return;

    // The shop's till: its sales are numbered in its own block, apart from devices linked later.
    m_db->exec(QStringLiteral("INSERT INTO devices(workspace_id, account_id, name, platform, app_version, created_at) "
                              "VALUES(?, ?, ?, 'windows', '3.6.0', ?)"),
               { ws, users[2].value(QStringLiteral("id")), QStringLiteral("صندوق البيع"), nowUtc() });
    const qint64 till = m_db->lastId();

    const Restore restore;
    const QDateTime now = Clock::now();
    QTemporaryDir dir;
    if (!dir.isValid())
        return;
    Desk desk(LocalDb::open(dir.path()));
    // A scratch database: nothing here needs to survive a power cut.
    desk.db().exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    desk.db().exec(QStringLiteral("PRAGMA synchronous = OFF"));
    QVariantMap workspace = workspaceJson(ws).toVariantMap();
    desk.setWorkspace(workspace);
    desk.setAccount(accountJson(ws).toVariantMap());
    desk.setMembers(members.toVariantList());
    desk.setDeviceId(QString::number(till));
    desk.setStage(Stage::ready);

    Shop(desk, users, drugs, now.date(), now).build();

    // Handed over as the till's push: every table with its lines, then the server's sums.
    QJsonObject tables;
    QJsonObject children;
    for (const TableDef& def : Schema::forKind(QStringLiteral("pharmacy"))) {
        QJsonArray list;
        for (const Row& row : desk.db().q(QStringLiteral("SELECT * FROM ") + def.name + QStringLiteral(" WHERE _dirty > 0"))) {
            Row clean = DeskSync::noNulls(row);
            clean.remove(QStringLiteral("_dirty"));
            list.append(QJsonObject::fromVariantMap(clean));
        }
        if (!list.isEmpty())
            tables.insert(def.name, list);
        for (const auto& [line, fk] : def.children) {
            QJsonArray lines;
            for (const Row& l : desk.db().q(QStringLiteral("SELECT * FROM ") + line))
                lines.append(QJsonObject::fromVariantMap(DeskSync::noNulls(l)));
            children.insert(line, lines);
        }
    }
    const Auth auth { .device = till, .workspace = ws, .account = users[2].value(QStringLiteral("id")).toLongLong() };
    m_db->tx([&] { push(auth, { { QStringLiteral("tables"), tables }, { QStringLiteral("children"), children } }); });
}

} // namespace desk
