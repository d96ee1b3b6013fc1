#include "big_pharmacy/big_pharmacy.h"
#include "big_pharmacy/barcodes.h"
#include "big_pharmacy/drug_names.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/text/drug_search.h"
#include "pharmacy/core/ledger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

using namespace names;

struct Form
{
    const char* code;
    const char* label;
    int pack;
    int strip;
};
const Form kForms[] = { { "tablet", "أقراص", 20, 10 }, { "tablet", "أقراص", 30, 10 }, { "capsule", "كبسولات", 20, 10 },
    { "syrup", "شراب", 1, 0 }, { "suspension", "معلق", 1, 0 }, { "injection", "حقن", 5, 0 }, { "cream", "كريم", 1, 0 },
    { "eye drops", "قطرة عينية", 1, 0 }, { "inhaler", "بخاخ", 1, 0 } };
const char* kFirstNames[] = { "محمد", "أحمد", "خالد", "سامر", "ريم", "ليلى", "منى", "يوسف", "عمر", "هبة", "رنا", "علي" };
const char* kLastNames[] = { "الحلبي", "العلي", "الخطيب", "حداد", "الشامي", "النجار", "السيد", "المصري", "الحسن", "قاسم" };
const char* kExpenseKinds[] = { "rent", "salaries", "electricity", "water", "internet", "maintenance", "other" };

double cents(double x) { return std::round(x * 100.0) / 100.0; }
double money(double x) { return std::round(x / 50.0) * 50.0; }

struct Drug
{
    QString name, arabic, generic, genericAr, strength, maker, barcode;
    int form = 0;
    double price = 0;
    bool rx = false;
};

struct Item
{
    int drug = -1; // -1: the pharmacy's own product
    QString name, generic, strength, maker, barcode, key;
    int form = 0;
    int pack = 1, strip = 0;
    double price = 0, cost = 0;
    int minStock = 0;
    bool rx = false;
};

struct Line
{
    int item = 0;
    int batch = 0;
    qint8 unit = 0; // 0 pack, 1 strip, 2 unit
    qint8 qty = 1;
    int units = 0;
    double price = 0;
};

struct Sale
{
    qint64 at = 0; // seconds since the epoch, UTC
    int customer = -1;
    int firstLine = 0;
    int lines = 0;
    double total = 0, paid = 0, discount = 0;
    QString method;
};

QString stamp(qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
QString dayText(qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).date().toString(Qt::ISODate); }

QStringList cols(const char* names) { return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

BigScale BigScale::of(double f)
{
    BigScale s;
    auto times = [f](int full, int least) { return std::max(least, int(std::lround(full * f))); };
    s.drugs = times(40'000, 50);
    s.items = times(5'000, 10);
    s.sales = times(200'000, 40);
    s.customers = times(3'000, 5);
    s.suppliers = times(40, 3);
    s.expenses = times(2'000, 5);
    s.days = f >= 0.1 ? 730 : std::max(30, int(std::lround(730 * f * 10)));
    return s;
}

int BigScale::statementSales() const { return std::max(2, sales * 7 / 1000); }

QString BigScale::key() const
{
    return QStringLiteral("d%1-i%2-s%3-c%4").arg(drugs).arg(items).arg(sales).arg(customers);
}

QString bigId(char kind, qint64 n)
{
    // The program's ids are 26 characters of Crockford base 32; these keep that shape.
    return QStringLiteral("01BIG%1%2").arg(QLatin1Char(kind)).arg(n, 20, 10, QLatin1Char('0'));
}

void generateBig(const BigOptions& o, BigSink& sink)
{
    const BigScale& sc = o.scale;
    QRandomGenerator rng(o.start);
    auto pick = [&](auto& list) { return QString::fromUtf8(list[rng.bounded(int(std::size(list)))]); };
    const QVariant ws(o.workspaceId);
    const QVariant user(o.userId);
    const QVariant null;
    const qint64 endSecs = QDateTime(o.anchor, QTime(21, 59, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 firstDay = QDateTime(o.anchor.addDays(-(sc.days - 1)), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();

    const BigTable tables[kBigTableCount] = {
        { QStringLiteral("drugs"),
            cols("id name name_ar generic_name generic_name_ar strength form form_label manufacturer barcode pack_units "
                 "strip_units price rx_only") },
        { QStringLiteral("ph_items"),
            cols("id workspace_id drug_id name generic_name strength form manufacturer barcode pack_units strip_units "
                 "sell_price cost_price min_stock shelf rx_only is_active stock_units created_at updated_at search_key") },
        { QStringLiteral("ph_batches"),
            cols("id workspace_id item_id batch_no expires_on unit_cost qty_units created_at updated_at") },
        { QStringLiteral("ph_suppliers"), cols("id workspace_id name phone city balance kind created_at updated_at") },
        { QStringLiteral("ph_purchases"),
            cols("id workspace_id supplier_id reference purchased_on total discount paid user_id created_at updated_at "
                 "currency method") },
        { QStringLiteral("ph_purchase_lines"),
            cols("id purchase_id item_id batch_id batch_no expires_on packs bonus_packs pack_cost total") },
        { QStringLiteral("ph_customers"), cols("id workspace_id name phone balance credit_limit created_at updated_at") },
        { QStringLiteral("ph_sales"),
            cols("id workspace_id number customer_id subtotal discount total paid cost returned user_id sold_at "
                 "created_at updated_at method currency device_id") },
        { QStringLiteral("ph_sale_lines"), cols("id sale_id item_id unit qty qty_units returned_units unit_price total cost") },
        { QStringLiteral("ph_movements"),
            cols("id workspace_id item_id batch_id type qty_units unit_cost source_type source_id user_id created_at "
                 "updated_at") },
        { QStringLiteral("ph_payments"),
            cols("id workspace_id customer_id supplier_id amount method currency paid_on note user_id created_at "
                 "updated_at") },
        { QStringLiteral("ph_expenses"),
            cols("id workspace_id category amount spent_on payee note method currency user_id created_at updated_at") },
    };
    for (int t = 0; t < kBigTableCount; ++t)
        sink.declare(t, tables[t]);

    // ---- the catalogue
    std::vector<Drug> drugs(static_cast<size_t>(sc.drugs));
    for (int k = 0; k < sc.drugs; ++k) {
        Drug& d = drugs[size_t(k)];
        QString latin, arabic;
        const int parts = 2 + rng.bounded(2);
        for (int s = 0; s < parts; ++s) {
            const Syllable& y = kSyllables[rng.bounded(int(std::size(kSyllables)))];
            latin += QString::fromLatin1(y.latin);
            arabic += QString::fromUtf8(y.arabic);
        }
        latin[0] = latin[0].toUpper();
        const QString suffix = pick(kSuffixes);
        d.arabic = arabic;
        d.name = rng.bounded(5) == 0 ? pick(kArabicWords) + QLatin1Char(' ') + arabic : latin + suffix;
        const Generic& g = kGenerics[rng.bounded(int(std::size(kGenerics)))];
        d.generic = QString::fromUtf8(g.latin);
        d.genericAr = QString::fromUtf8(g.arabic);
        d.strength = pick(kStrengths);
        d.maker = pick(kMakers);
        d.form = rng.bounded(int(std::size(kForms)));
        d.barcode = barcodeOf(100'200 + quint64(k) * 7);
        d.price = 500.0 * (4 + rng.bounded(120));
        d.rx = rng.bounded(3) == 0;
        const Form& f = kForms[d.form];
        sink.row(kDrugs, { QString::number(o.firstDrugId + k), d.name, d.arabic, d.generic, d.genericAr, d.strength,
                             QString::fromLatin1(f.code), QString::fromUtf8(f.label), d.maker, d.barcode, f.pack, f.strip,
                             d.price, d.rx ? 1 : 0 });
    }

    // ---- items: most made from the catalogue, one in ten the pharmacy's own
    std::vector<Item> items(static_cast<size_t>(sc.items));
    for (int k = 0; k < sc.items; ++k) {
        Item& it = items[size_t(k)];
        const int di = rng.bounded(sc.drugs);
        const Drug& d = drugs[size_t(di)];
        const Form& f = kForms[d.form];
        const bool own = k % 10 == 9;
        it.drug = own ? -1 : di;
        it.name = own ? QStringLiteral("صنف خاص %1").arg(k) : d.name;
        it.generic = d.generic;
        it.strength = d.strength;
        it.maker = d.maker;
        it.barcode = own ? QStringLiteral("200%1").arg(k, 7, 10, QLatin1Char('0')) : d.barcode;
        it.form = d.form;
        it.pack = f.pack;
        it.strip = f.strip;
        it.price = d.price;
        it.cost = money(d.price * 0.78);
        it.minStock = rng.bounded(6);
        it.rx = d.rx;
        it.key = (desk::DrugSearch::skeleton(it.name) + QLatin1Char(' ') + desk::DrugSearch::skeleton(it.generic)).trimmed();
    }

    // ---- sales first in memory: what they take from each batch fixes the stock
    const int batches = sc.batches();
    std::vector<qint64> sold(static_cast<size_t>(batches), 0);
    std::vector<Sale> sales(static_cast<size_t>(sc.sales));
    std::vector<Line> lines;
    lines.reserve(size_t(sc.sales) * size_t(sc.linesPerSale));
    const int busy = std::max(1, sc.sales / 250); // the anchor day: about three times an ordinary day
    const int ordinary = sc.sales - busy;
    const int statementEvery = std::max(1, sc.sales / sc.statementSales());
    for (int k = 0; k < sc.sales; ++k) {
        Sale& s = sales[size_t(k)];
        const qint64 day = k < ordinary ? qint64(k) * (sc.days - 1) / std::max(1, ordinary) : sc.days - 1;
        s.at = firstDay + day * 86'400 + 8 * 3600 + rng.bounded(14 * 3600);
        if (s.at > endSecs)
            s.at = endSecs;
        if (k % statementEvery == statementEvery / 2)
            s.customer = 0;
        else if (rng.bounded(10) == 0)
            s.customer = 1 + rng.bounded(std::max(1, sc.customers - 1));
        s.firstLine = int(lines.size());
        s.lines = 1 + rng.bounded(2 * sc.linesPerSale - 1); // 1 .. 5, on average linesPerSale
        for (int l = 0; l < s.lines; ++l) {
            // Sales favour a few hundred fast movers.
            const double u = rng.generateDouble();
            Line line;
            line.item = std::min(sc.items - 1, int(u * u * u * sc.items));
            const Item& it = items[size_t(line.item)];
            line.batch = line.item * sc.batchesPerItem + rng.bounded(sc.batchesPerItem);
            line.unit = it.strip > 0 && rng.bounded(4) == 0 ? 1 : 0;
            line.qty = qint8(1 + (rng.bounded(5) == 0 ? 1 : 0));
            const int per = line.unit == 1 ? it.strip : it.pack;
            line.units = per * line.qty;
            line.price = line.unit == 1 ? money(it.price * it.strip / std::max(1, it.pack)) : it.price;
            sold[size_t(line.batch)] += line.units;
            s.total += line.price * line.qty;
            lines.push_back(line);
        }
        s.discount = rng.bounded(20) == 0 ? money(s.total * 0.05) : 0;
        s.total -= s.discount;
        s.method = s.customer >= 0 ? QStringLiteral("credit") : rng.bounded(8) == 0 ? QStringLiteral("card") : QStringLiteral("cash");
        s.paid = s.customer < 0 ? s.total : rng.bounded(3) == 0 ? money(s.total / 2) : 0;
    }
    const int lineCount = int(lines.size());

    // ---- batches: what was sold plus what is left, rounded up to whole packs
    std::vector<qint64> left(static_cast<size_t>(batches), 0), bought(size_t(batches), 0);
    std::vector<double> unitCost(static_cast<size_t>(batches), 0);
    std::vector<QString> expiry(static_cast<size_t>(batches));
    std::vector<qint64> itemStock(static_cast<size_t>(sc.items), 0);
    for (int b = 0; b < batches; ++b) {
        const Item& it = items[size_t(b / sc.batchesPerItem)];
        qint64 rest = rng.bounded(10) == 0 ? 0 : qint64(it.pack) * (1 + rng.bounded(12));
        const qint64 total = sold[size_t(b)] + rest;
        rest += (it.pack - total % it.pack) % it.pack;
        left[size_t(b)] = rest;
        bought[size_t(b)] = sold[size_t(b)] + rest;
        unitCost[size_t(b)] = cents(it.cost / it.pack);
        // Mostly far ahead; some within three months, some already expired.
        const int r = rng.bounded(100);
        const int ahead = r < 5 ? -rng.bounded(120) : r < 15 ? rng.bounded(90) : 90 + rng.bounded(900);
        expiry[size_t(b)] = o.anchor.addDays(ahead).toString(Qt::ISODate);
        itemStock[size_t(b / sc.batchesPerItem)] += rest;
    }
    // A few items are kept under their reorder level.
    for (int k = 0; k < sc.items; ++k)
        if (k % 23 == 5)
            items[size_t(k)].minStock = int(itemStock[size_t(k)] / std::max(1, items[size_t(k)].pack)) + 1;

    const QString created = stamp(firstDay);
    for (int k = 0; k < sc.items; ++k) {
        const Item& it = items[size_t(k)];
        sink.row(kItems, { bigId('I', k), ws, it.drug < 0 ? null : QVariant(QString::number(o.firstDrugId + it.drug)),
                             it.name, it.generic, it.strength, QString::fromLatin1(kForms[it.form].code), it.maker,
                             it.barcode, it.pack, it.strip, it.price, it.cost, it.minStock,
                             QStringLiteral("%1%2").arg(QChar(u'A' + k % 8)).arg(k % 40), it.rx ? 1 : 0, 1,
                             itemStock[size_t(k)], created, created, it.key });
    }

    // ---- purchases: ten batches each, spread over the history
    const int purchases = sc.purchases();
    std::vector<double> supplierOwed(static_cast<size_t>(sc.suppliers), 0);
    std::vector<double> purchaseTotal(static_cast<size_t>(purchases), 0);
    for (int b = 0; b < batches; ++b) {
        const Item& it = items[size_t(b / sc.batchesPerItem)];
        purchaseTotal[size_t(b / BigScale::kLinesPerPurchase)] += double(bought[size_t(b)] / it.pack) * it.cost;
    }
    std::vector<bool> purchasePaid(static_cast<size_t>(purchases));
    for (int p = 0; p < purchases; ++p) {
        purchasePaid[size_t(p)] = rng.bounded(5) != 0;
        if (!purchasePaid[size_t(p)])
            supplierOwed[size_t(p % sc.suppliers)] += purchaseTotal[size_t(p)];
    }
    auto purchaseAt = [&](int p) { return firstDay + qint64(p) * (sc.days - 1) / std::max(1, purchases) * 86'400 + 9 * 3600; };
    for (int b = 0; b < batches; ++b) {
        const QString at = stamp(purchaseAt(b / BigScale::kLinesPerPurchase));
        sink.row(kBatches, { bigId('B', b), ws, bigId('I', b / sc.batchesPerItem), QStringLiteral("L%1").arg(b),
                               expiry[size_t(b)], unitCost[size_t(b)], left[size_t(b)], at, at });
    }
    for (int s = 0; s < sc.suppliers; ++s) {
        sink.row(kSuppliers, { bigId('U', s), ws, QStringLiteral("مستودع %1 %2").arg(pick(kLastNames)).arg(s + 1),
                                 QStringLiteral("09%1").arg(30'000'000 + s * 7919, 8, 10, QLatin1Char('0')),
                                 QStringLiteral("دمشق"), supplierOwed[size_t(s)], QStringLiteral("warehouse"), created,
                                 created });
    }
    for (int p = 0; p < purchases; ++p) {
        const qint64 at = purchaseAt(p);
        const QString when = stamp(at);
        const double total = money(purchaseTotal[size_t(p)]);
        sink.row(kPurchases, { bigId('P', p), ws, bigId('U', p % sc.suppliers), QStringLiteral("F-%1").arg(10'000 + p),
                                 dayText(at), total, 0, purchasePaid[size_t(p)] ? total : 0.0, user, when, when,
                                 QStringLiteral("SYP"), QStringLiteral("cash") });
        const int last = std::min(batches, (p + 1) * BigScale::kLinesPerPurchase);
        for (int b = p * BigScale::kLinesPerPurchase; b < last; ++b) {
            const Item& it = items[size_t(b / sc.batchesPerItem)];
            const qint64 packs = bought[size_t(b)] / it.pack;
            sink.row(kPurchaseLines, { bigId('Q', b), bigId('P', p), bigId('I', b / sc.batchesPerItem), bigId('B', b),
                                         QStringLiteral("L%1").arg(b), expiry[size_t(b)], packs, 0, it.cost,
                                         double(packs) * it.cost });
            sink.row(kMovements, { bigId('N', b), ws, bigId('I', b / sc.batchesPerItem), bigId('B', b),
                                     QStringLiteral("purchase"), bought[size_t(b)], unitCost[size_t(b)],
                                     pharmacy::ledger::kPurchase, bigId('P', p), user, when, when });
        }
    }

    // ---- customers, with what their credit sales left unpaid less their payments
    std::vector<double> owed(static_cast<size_t>(sc.customers), 0);
    struct Payment
    {
        int customer;
        qint64 at;
        double amount;
    };
    std::vector<Payment> payments;
    for (const Sale& s : sales) {
        if (s.customer < 0)
            continue;
        const double unpaid = s.total - s.paid;
        owed[size_t(s.customer)] += unpaid;
        if (unpaid > 0 && rng.bounded(2) == 0) {
            const double amount = money(unpaid / 2);
            payments.push_back({ s.customer, std::min(endSecs, s.at + 3 * 86'400), amount });
            owed[size_t(s.customer)] -= amount;
        }
    }
    for (int c = 0; c < sc.customers; ++c) {
        const QString name = c == 0 ? QStringLiteral("مستوصف الرحمة") : pick(kFirstNames) + QLatin1Char(' ') + pick(kLastNames);
        sink.row(kCustomers, { bigId('C', c), ws, name, QStringLiteral("09%1").arg(40'000'000 + c * 104'729 % 59'999'999, 8, 10, QLatin1Char('0')),
                                 cents(owed[size_t(c)]), c == 0 ? 5'000'000 : 500'000, created, created });
    }

    // ---- sales with their lines and stock movements
    static const QString units[] = { QStringLiteral("pack"), QStringLiteral("strip"), QStringLiteral("unit") };
    const int tills = sc.tills();
    for (int k = 0; k < sc.sales; ++k) {
        const Sale& s = sales[size_t(k)];
        const QString when = stamp(s.at);
        const QString saleId = bigId('S', k);
        double cost = 0;
        for (int l = s.firstLine; l < s.firstLine + s.lines; ++l)
            cost += lines[size_t(l)].units * unitCost[size_t(lines[size_t(l)].batch)];
        const qint64 till = o.firstTill + k % tills;
        const qint64 number = till * BigScale::kSaleNumberBlock + k / tills + 1;
        sink.row(kSales, { saleId, ws, number, s.customer < 0 ? null : QVariant(bigId('C', s.customer)),
                             s.total + s.discount, s.discount, s.total, s.paid, cents(cost), 0, user, when, when, when,
                             s.method, QStringLiteral("SYP"), QString::number(till) });
        for (int l = s.firstLine; l < s.firstLine + s.lines; ++l) {
            const Line& line = lines[size_t(l)];
            const QString lineId = bigId('L', l);
            const double lineCost = cents(line.units * unitCost[size_t(line.batch)]);
            sink.row(kSaleLines, { lineId, saleId, bigId('I', line.item), units[line.unit], int(line.qty), line.units, 0,
                                     line.price, line.price * line.qty, lineCost });
            sink.row(kMovements, { bigId('M', l), ws, bigId('I', line.item), bigId('B', line.batch), QStringLiteral("sale"),
                                     -line.units, unitCost[size_t(line.batch)], pharmacy::ledger::kSaleLine, lineId, user,
                                     when, when });
        }
    }
    Q_UNUSED(lineCount);

    // ---- payments and expenses
    for (size_t p = 0; p < payments.size(); ++p) {
        const Payment& pay = payments[p];
        const QString when = stamp(pay.at);
        sink.row(kPayments, { bigId('Y', qint64(p)), ws, bigId('C', pay.customer), null, pay.amount,
                                QStringLiteral("cash"), QStringLiteral("SYP"), dayText(pay.at), QString(), user, when, when });
    }
    for (int e = 0; e < sc.expenses; ++e) {
        const qint64 at = firstDay + qint64(e) * (sc.days - 1) / std::max(1, sc.expenses) * 86'400 + 12 * 3600;
        const QString when = stamp(at);
        sink.row(kExpenses, { bigId('E', e), ws, pick(kExpenseKinds), money(20'000 + rng.bounded(400'000)), dayText(at),
                                QString(), QString(), QStringLiteral("cash"), QStringLiteral("SYP"), user, when, when });
    }
}

// ---- the program's database file ---------------------------------------------

namespace {

void check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void bind(sqlite3_stmt* st, int pos, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, pos);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(st, pos, v.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(st, pos, v.toDouble());
        return;
    default: {
        const QByteArray text = v.toString().toUtf8();
        sqlite3_bind_text64(st, pos, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// Rows as a first download leaves them: schema rows clean, catalogue rows with their keys.
class LocalSink : public BigSink
{
public:
    explicit LocalSink(sqlite3* db) : m_db(db) { }
    ~LocalSink() override
    {
        for (auto* st : m_statements)
            sqlite3_finalize(st);
    }

    void declare(int table, const BigTable& t) override
    {
        QStringList names = t.columns;
        if (table == kDrugs) {
            m_drugColumns = t.columns;
            names = cols("id name generic_name strength form form_label manufacturer barcode pack_units strip_units "
                         "price rx_only search skey");
        } else if (!desk::Schema::isLineTable(t.name)) {
            names << QStringLiteral("_dirty");
        }
        QStringList marks;
        for (qsizetype k = 0; k < names.size(); ++k)
            marks << QStringLiteral("?");
        const QByteArray sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                   .arg(t.name, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                   .toUtf8();
        m_statements.resize(std::max<size_t>(m_statements.size(), size_t(table) + 1), nullptr);
        check(m_db, sqlite3_prepare_v2(m_db, sql.constData(), -1, &m_statements[size_t(table)], nullptr), sql.constData());
        m_lineTable.resize(m_statements.size());
        m_lineTable[size_t(table)] = desk::Schema::isLineTable(t.name);
    }

    void row(int table, const QVariantList& values) override
    {
        sqlite3_stmt* st = m_statements[size_t(table)];
        if (table == kDrugs) {
            // As the pull stores a catalogue entry (DeskPull::_context).
            auto at = [&](const char* c) { return values[m_drugColumns.indexOf(QLatin1String(c))]; };
            const QString name = at("name").toString();
            const QString generic = at("generic_name").toString();
            const QVariantList row = { at("id"), name, generic, at("strength"), at("form"), at("form_label"),
                at("manufacturer"), at("barcode"), at("pack_units"), at("strip_units"), at("price"), at("rx_only"),
                desk::DrugSearch::normalize(QStringList { name, generic, at("manufacturer").toString(),
                                                           at("form_label").toString(), at("barcode").toString() }
                                                .join(QLatin1Char(' '))),
                (desk::DrugSearch::skeleton(name) + QLatin1Char(' ') + desk::DrugSearch::skeleton(generic)).trimmed() };
            step(st, row, false);
        } else {
            step(st, values, !m_lineTable[size_t(table)]);
        }
        ++m_rows;
    }

    qint64 rows() const { return m_rows; }

private:
    void step(sqlite3_stmt* st, const QVariantList& values, bool clean)
    {
        int pos = 1;
        for (const QVariant& v : values)
            bind(st, pos++, v);
        if (clean)
            sqlite3_bind_int64(st, pos, 0);
        check(m_db, sqlite3_step(st), "insert");
        sqlite3_reset(st);
    }

    sqlite3* m_db;
    std::vector<sqlite3_stmt*> m_statements;
    std::vector<bool> m_lineTable;
    QStringList m_drugColumns;
    qint64 m_rows = 0;
};

void putKv(sqlite3* db, const QString& key, const QJsonObject& value)
{
    sqlite3_stmt* st = nullptr;
    check(db, sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", -1, &st, nullptr), "kv");
    bind(st, 1, key);
    bind(st, 2, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    check(db, rc, "kv");
}

} // namespace

qint64 writeLocalPharmacy(const QString& folder, const BigOptions& options)
{
    QDir(folder).removeRecursively();
    {
        // The program's own schema and indexes, exactly as it creates them.
        auto created = desk::LocalDb::open(folder);
    }
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(desk::LocalDb::kFileName)));
    check(db, sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
    qint64 rows = 0;
    try {
        // A file being made from nothing needs no crash safety until it is complete.
        sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA cache_size=-200000", nullptr, nullptr, nullptr);
        check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
        {
            LocalSink sink(db);
            generateBig(options, sink);
            rows = sink.rows();
        }
        // Linked and downloaded: the program starts at the lock screen.
        putKv(db, QStringLiteral("link"),
              { { "server", "http://127.0.0.1:9" }, { "device_id", QString::number(options.firstTill) }, { "email", "owner@velmora.test" } });
        putKv(db, QStringLiteral("workspace"),
              { { "id", options.workspaceId }, { "name", QStringLiteral("صيدلية الشفاء") }, { "slug", "al-shifa" },
                { "currency", "SYP" }, { "kind", "pharmacy" } });
        putKv(db, QStringLiteral("members"),
              { { "list", QJsonArray { QJsonObject { { "id", options.userId }, { "name", QStringLiteral("د. سامر الحلبي") },
                                                     { "role", "owner" }, { "is_active", true } } } } });
        putKv(db, QStringLiteral("account"), QJsonObject {});
        check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
        check(db, sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr), "analyze");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return rows;
}

QString bigCacheName(const BigOptions& options)
{
    QString name = QStringLiteral("%1-%2").arg(options.scale.key()).arg(options.start);
    if (kBigRevision > 1)
        name += QStringLiteral("-r%1").arg(kBigRevision);
    return name;
}

QString serverPharmacyFolder(const QString& cacheRoot, const BigOptions& options)
{
    // The revision is always written here: copies named "server-<scale>" alone were made
    // before the tills, by a generator that revision 1 replaced.
    return QDir(cacheRoot).filePath(QStringLiteral("server-%1-%2-r%3")
                                        .arg(options.scale.key())
                                        .arg(options.start)
                                        .arg(kBigRevision));
}

QString cachedLocalPharmacy(const QString& cacheRoot, const BigOptions& options)
{
    const QString folder = QDir(cacheRoot).filePath(
        QStringLiteral("pharmacy-%1-%2-t%3")
            .arg(bigCacheName(options), options.anchor.toString(Qt::ISODate))
            .arg(options.firstTill));
    const QString marker = QDir(folder).filePath(QStringLiteral("complete"));
    if (QFile::exists(marker)) {
        // Brings a file made by an earlier build up to this build's schema and indexes, once.
        auto migrated = desk::LocalDb::open(folder);
        return folder;
    }
    writeLocalPharmacy(folder, options);
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + marker.toStdString());
    return folder;
}

} // namespace bench
