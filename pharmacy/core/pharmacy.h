#pragma once

#include "desk/core/db/store_additions.h"
#include "desk/core/util/util.h"
#include "pharmacy/core/records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace desk {
class Desk;
class LocalDb;
class Tx;
struct Gs1Code;
struct PulledRows;
}

namespace pharmacy {

namespace memory {
struct Copies;
}

using desk::Row;
using desk::Rows;

// Codes with their display labels, in the order they are offered.
using Labels = QList<std::pair<QString, QString>>;

// How the catalogue is searched: `all` also offers drugs the pharmacy already holds
// as items; at most `limit` drugs. Named at the call: searchDrugs(q, { .limit = 6 }).
struct DrugQuery
{
    bool all = false;
    int limit = 8;
};

// The pharmacy's business rules over the session's store: items and units,
// the stock ledger, sales, returns, purchases, payments, balances and the till.
// Every database call is synchronous and short (one transaction per operation);
// user-facing refusals are desk::UserError with a complete Arabic sentence.
class Pharmacy
{
public:
    // A point-of-sale cart line: quantity `qty` of sale unit `unit` at `price` each.
    struct CartLine
    {
        Row item;
        QString unit = QStringLiteral("pack");
        qint64 qty = 0;
        double price = 0;
        // A batch to take the units from first (the scanned pack's, byGs1); empty: earliest expiry first.
        QString batchId {};
    };

    // A line of a supplier invoice being entered: paid packs at `cost`, free
    // bonus packs, a new selling price (0 or less keeps it) and the batch.
    struct PurchaseLine
    {
        Row item;
        qint64 packs = 0;
        qint64 bonus = 0;
        double cost = 0;
        double sell = 0;
        QString batch;  // empty: no batch number
        QString expiry; // "yyyy-MM-dd", empty: no expiry
    };

    // Prepares the store's tables of this device (prepareStore) and keeps the reports'
    // summary of days made again a little after the store changes (refreshReportDays).
    explicit Pharmacy(desk::Desk& desk);
    ~Pharmacy();
    Pharmacy(const Pharmacy&) = delete;
    Pharmacy& operator=(const Pharmacy&) = delete;

    desk::Desk& desk() const { return m_desk; }

    // Raises "<what> من صلاحيات الصيدلي المسؤول." unless the user may `permission`.
    void _need(const QString& permission, const QString& what) const;

    // ---- Items and catalog (pharmacy_items.cpp; the searches in pharmacy_search.cpp) ----
    QString saveItem(const Row& values, const QString& id = {});
    QString _saveItem(const Row& values, const QString& id = {}, desk::Tx* tx = nullptr);
    Row itemFromDrug(const Row& drug);
    // The pack's selling and cost prices of an item just made from the catalogue
    // (itemFromDrug), by whoever may make it: "items" or "purchases".
    void priceItemFromDrug(const QString& itemId, double sellPrice, double costPrice);
    Rows searchItems(const QString& query, int limit, bool all = false);
    Rows searchDrugs(const QString& query, DrugQuery options = {});
    // Takes the searched texts of the catalogue and of the items into memory now (the
    // program does it on its own once the store has been quiet a moment); both searches
    // read those copies, with the same results, while they are as the store is (triggers
    // count the writes of the searched columns), and the SQL otherwise. True when both
    // copies are current.
    bool loadSearchMemory();
    // What the copies take, in bytes (0 for none).
    qint64 searchMemoryBytes() const;
    // Inactive items too: a pack brought back is found by its barcode.
    std::optional<Row> byBarcode(const QString& code);
    // Switches an item off (no longer sold: out of the counter's search and the lists, its
    // history kept, still found by its barcode) or on again; nothing is written when it
    // already is so.
    void setItemActive(const QString& itemId, bool active);

    // ---- Scanned pack codes (pharmacy_scan.cpp) ----
    // What a pack's GS1 code names here: the item carrying one of its GTIN's barcodes and, of
    // its batches, the one with the code's batch number (in either case), or for a batch
    // received without number or a code without one, the code's expiry; the same expiry day,
    // then month, then holding stock decide between several.
    struct ScannedPack
    {
        std::optional<Row> item;
        std::optional<Row> batch;
    };
    ScannedPack byGs1(const desk::Gs1Code& code);
    // Raises "انتهت صلاحية هذه العبوة في <yyyy-MM-dd>." for a pack whose expiry is before today.
    static void refuseExpired(const desk::Gs1Code& code);

    // ---- Sale units (pure) ----
    static int packUnits(const Row& item);
    static int unitsPer(const Row& item, const QString& unit);
    static Labels saleUnits(const Row& item);
    static QString unitLabel(const QString& unit);
    // Rounded with the current currency of desk::Money.
    static double priceFor(const Row& item, const QString& unit);
    static QString stockLabel(const Row& item, qint64 units);

    // ---- Stock ledger (pharmacy_stock.cpp) ----
    QString _batchFor(desk::Tx& tx, const QString& itemId, const QString& batchNo, const QString& expiresOn,
                      qint64 units, double unitCost);
    // Writes the "sale" movements of a sale line, earliest expiry first (`firstBatch` before the
    // others while it may be sold); returns their cost.
    double _takeFefo(desk::Tx& tx, const QString& itemId, qint64 units, const QString& lineId,
                     const QString& firstBatch = {});
    // The same from the item's batches as _sellableBatches gave them, the movements added
    // to `moves` instead of written.
    double _takeFefo(const QString& itemId, qint64 units, const QString& lineId, Rows candidates, Rows& moves,
                     const QString& firstBatch = {});
    // The batches of an item that may be sold on `today`, in the order they are sold: id,
    // qty_units, unit_cost and rate. Their units are the item's sellable stock.
    static Rows _sellableBatches(desk::Tx& tx, const QString& itemId, const QString& today);
    // The same for several items at once, by item id.
    static QHash<QString, Rows> _sellableBatches(desk::Tx& tx, const QStringList& itemIds, const QString& today);
    // Batch qty_units and item stock_units from the ledger, without stamps or dirty marks.
    void _recalc(desk::Tx& tx, const QString& itemId);
    void _recalc(desk::Tx& tx, const QStringList& itemIds);
    qint64 sellable(const QString& itemId, desk::Tx* tx = nullptr);
    // Batches holding stock, expired ones included, in the order they are sold.
    Rows batches(const QString& itemId);
    // An expiry typed by hand, read as the day it means ("yyyy-MM-dd"): Latin digits, "/"
    // and "." read as "-"; a month (2027-06 or 06-2027) is its 28th, a day (2027-06-15 or
    // 15-06-2027, a time after it dropped) itself, with two-digit months and days; an empty
    // text an empty expiry; none when the text is no such date. The one reader of the
    // purchase lines and the add-stock dialog, which refuse with unreadableExpiry().
    static std::optional<QString> readExpiry(const QString& typed);
    static QString unreadableExpiry();
    // Opening stock or a manual addition: quantity at least 1 unit (less is a
    // correction, made by counting), packCost a number of 0 or more. The expiry is read
    // with readExpiry.
    void addStock(const Row& item, const QString& batchNo, const QString& expiresOn, qint64 quantity,
                  double packCost);
    // Records a count; returns the difference in units actually written (a shortage
    // beyond what the batches hold cannot be written).
    qint64 count(const Row& item, qint64 counted);
    void writeOff(const Row& batch);

    // ---- Figures after a pull (pharmacy_pulled.cpp) ----
    // Registers _reconcilePulled with the session (once per session, whoever calls).
    static void attach(desk::Desk& desk);
    // What the pharmacy adds to its store for its own queries (pharmacy_indexes.cpp): made
    // when a Pharmacy starts on a store.
    static const desk::StoreAdditions& storeAdditions();
    // The stock of every item and batch and the balance of every customer and supplier
    // that pulled rows touched (as rows, or through their movements, sales, purchases and
    // payments), recomputed from the rows here: the server's figures do not count what
    // this device has not sent yet.
    static void _reconcilePulled(desk::Tx& tx, const desk::PulledRows& pulled);
    // _recalc in bulk: the stock of these items and the quantities of these batches, one
    // statement each; `all`: of every item and batch.
    static void _recalcStock(desk::Tx& tx, const QStringList& itemIds, const QStringList& batchIds, bool all = false);
    // _customerBalance and _supplierBalance of many; `all`: of every customer and supplier.
    static void _recalcBalances(desk::Tx& tx, const QStringList& customerIds, const QStringList& supplierIds,
                                bool all = false);

    // ---- Stock watch (pharmacy_watch.cpp): one set of conditions for the alerts,
    // the items filters, the dashboard and warehouse ordering ----
    // A where-condition and the values it binds.
    struct Condition
    {
        QString sql;
        QVariantList args;
    };
    // Expiry windows: the lists and filters look 90 days ahead, the daily alert 30.
    static constexpr int kExpirySoonDays = 90;
    static constexpr int kAlertExpiryDays = 30;
    // Low stock: stock_units (units) at or under min_stock (packs) x units per pack
    // (below 1 counts as 1), min_stock at least 1; an item without stock figure holds 0.
    // On ph_items `item`. The items list's "low" chip adds stock above 0 (out of stock has
    // its own chip). The alerts, the home page, the items filter and ordering's shortages
    // all read this rule.
    static Condition lowStockWhere(const QString& item = QStringLiteral("i"));
    // The same rule on one row (an item's stock pill).
    static bool belowMinimum(const Row& item);
    // A batch (alias) holding stock that expires within `days` from now, expired included.
    static Condition expiringWhere(const QString& batch, int days);
    // The local day `days` from now, "yyyy-MM-dd": the last expiry day within the window.
    static QString expiryLimit(int days);
    // Active items below their reorder level: how many, and the first `limit`, fewest units first.
    qint64 lowStockCount();
    Rows lowStockItems(int limit);
    // Items (not deleted) with stock expiring within `days`, each counted once.
    qint64 expiringItemCount(int days);
    // Those batches, earliest expiry first, with item_id, expires_on, qty_units and the
    // item's name, strength, pack_units and strip_units.
    Rows expiringBatches(int days, int limit);
    // What to reorder: active items low on stock (lowStockWhere), out of stock, or holding
    // less than half of what they sold in the last 30 days; best sellers first, each
    // with `sold` (units sold in those days).
    Rows shortages(int limit);

    // ---- Sales and returns (pharmacy_sales.cpp) ----
    // paid: none means paid in full. customerId: empty for an anonymous cash sale.
    QString sell(const QList<CartLine>& lines, const QString& customerId, const QString& method,
                 std::optional<double> paid, double discount);
    // quantities: sale line id -> whole units to return. Returns the refund.
    double returnItems(const QString& saleId, const QMap<QString, qint64>& quantities);
    // A quantity given back in one sale unit ("pack", "strip", "unit").
    struct SaleQty
    {
        QString unit;
        qint64 qty = 0;
    };
    // returnItems with each line's quantity in a sale unit (sale line id -> quantity), made
    // smallest units here: refused, with nothing written, when a line has less left than
    // asked or is not given back in that unit.
    double returnSaleUnits(const QString& saleId, const QMap<QString, SaleQty>& quantities);
    // The units a sale line (a saleLines row) is given back in: the unit it was sold in
    // first, then the item's others.
    static Labels returnUnits(const Row& line);
    // Smallest units in one `unit` of a sale line: its own unit as it was sold (the pack of
    // that day, whatever the item's pack holds now), another unit as the item holds it now.
    static qint64 returnUnitsPer(const Row& line, const QString& unit);
    // Whether leaving `owed` more on a customer's account (a row with balance and
    // credit_limit) takes it over the credit limit; a limit of 0 or none is no limit.
    static bool overCreditLimit(const Row& customer, double owed);
    // What a sale's money must keep, in this order: a discount needs "discount" and, beyond
    // 10 % of the lines' sum, an owner or a manager; a remainder left unpaid (above
    // kPaidTolerance) needs "credit" and a customer. sell refuses with `text`; the counter
    // asks the same before it calls and adds what to do next. The credit limit is sell's
    // own check: it reads the customer's account in the sale's transaction.
    struct SaleRefusal
    {
        enum class Kind { none, discountNeedsRight, discountAboveShare, creditNeedsRight, creditNeedsCustomer };
        Kind kind = Kind::none;
        QString text;
        explicit operator bool() const { return kind != Kind::none; }
    };
    SaleRefusal saleRefusal(double sum, double discount, double unpaid, bool hasCustomer) const;
    // Prescription-only: the item's own mark, or where the item has none its catalogue drug's.
    bool prescriptionOnly(const Row& item);
    // "name strength" of each prescription-only item of a sale, in its order, once each.
    QStringList prescriptionItems(const QString& saleId);

    // ---- Sales history and today's figures (pharmacy_history.cpp) ----
    // A remainder up to this much counts as paid (typed amounts carry floating-point noise).
    static constexpr double kPaidTolerance = 0.001;
    // Paid in full at the counter, to within kPaidTolerance.
    static bool paidInFull(const Row& sale);
    // Units of a sale line not returned yet (never below 0).
    static qint64 unitsLeft(const Row& line);
    // The sales of a local day, as every page counts them: `sales` net of returns
    // (total − returned), `returns` what came back of them; `profit` what they earned
    // after their returns (total − returned − cost, the cost already lowered by
    // returns); `onCredit` what was left unpaid at the counter.
    struct DayFigures
    {
        qint64 count = 0;
        double sales = 0;
        double returns = 0;
        double profit = 0;
        double onCredit = 0;
    };
    DayFigures dayFigures(const QDateTime& day);
    // The sales of the local day of `day`, newest first, with the customer's name as "customer".
    Rows daySales(const QDateTime& day);
    // Of the money a return gives back (the sale's returned amount going from `before` to
    // `after`), the part that leaves the till: returned money first settles what is
    // still unpaid on the sale, the customer's debt.
    static double handedBack(const Row& sale, double before, double after);
    // A sale's lines in their order, with the item's "name", "strength", "pack_units" and
    // "strip_units".
    Rows saleLines(const QString& saleId);
    // A stored sale as records: the sale, its lines (as saleLines reads them) and its
    // customer when it has one still stored; none when the sale is no longer stored.
    struct SaleRecord
    {
        Sale sale;
        QList<SaleLine> lines;
        std::optional<Customer> customer;
    };
    std::optional<SaleRecord> saleRecord(const QString& saleId);
    // The sales a search names, across all days, newest first, at most `limit`: a sale number,
    // a customer's name or phone, or an item (its name, barcode or scanned pack code). Each row
    // is a sale with the customer's name as "customer".
    static constexpr int kSaleSearchLimit = 200;
    Rows searchSales(const QString& query, int limit = kSaleSearchLimit);
    // The same in two steps, for a read on the store's worker (desk::Reader): what the
    // query names, found on the program's thread (the items search), then the sales.
    struct SaleSearch
    {
        QString saleId;    // a sale's number named this sale alone
        QString like;      // "%text%" for names
        QString phoneLike; // the same without blanks, for phones
        QStringList items; // the items it names
    };
    SaleSearch saleSearch(const QString& query);
    static Rows searchSales(desk::LocalDb& db, const SaleSearch& search, int limit = kSaleSearchLimit);
    // The sale whose number a scanned receipt (or a typed number) gives, if stored here.
    std::optional<Row> saleByNumber(const QString& text);
    // Today's figures: sales and profit net of returns, the money received on today's
    // sales and from customers' payments today, and what customers owe now.
    struct TodayFigures
    {
        double sales = 0;
        double profit = 0;
        qint64 count = 0;
        double received = 0;
        double debts = 0;
    };
    TodayFigures todayFigures();
    // Today's latest sales, newest first.
    Rows latestSales(int limit);

    // ---- Purchases (pharmacy_purchases.cpp) ----
    // The lines' expiries are read with readExpiry.
    QString receive(const QList<PurchaseLine>& lines, const QString& reference, const QString& supplierId,
                    double discount, double paid);

    // ---- Returns to suppliers (pharmacy_purchases.cpp) ----
    // The movement type and the payment kind (method) of goods given back to a supplier.
    static constexpr const char* kSupplierReturn = "supplier_return";
    // Why goods go back, code -> label, in the order the return dialog offers them.
    static const Labels& supplierReturnReasons();
    // Gives `units` of a batch back to a supplier (expired, damaged, wrongly delivered):
    // a kSupplierReturn movement takes them out of the batch at its unit cost, and a
    // payment of kind kSupplierReturn worth that cost lowers the supplier's balance and
    // shows on the statement. Never more than the batch holds. Returns the payment's id.
    QString returnToSupplier(const QString& batchId, qint64 units, const QString& supplierId, const QString& reason);
    // The supplier of the latest invoice that brought units into the batch; empty when none did.
    QString batchSupplier(const QString& batchId);

    // ---- Payments, balances, expenses (pharmacy_money.cpp) ----
    Labels methods() const;
    QString methodLabel(const QVariant& code) const;
    // The label of `code` among `configured` (methods()), else of a well-known code, else the code.
    static QString methodLabel(const Labels& configured, const QVariant& code);
    // Exactly one of customerId / supplierId is given (the other empty). `paidOn` is the day
    // typed (moneyDay); empty: today. Returns the payment's id.
    QString payment(const QString& customerId, const QString& method, const QString& note, const QString& supplierId,
                    double amount, const QString& paidOn = {});
    // `method` empty: cash; `spentOn` as a payment's day.
    QString expense(const QString& category, const QString& note, const QString& payee, double amount,
                    const QString& method = {}, const QString& spentOn = {});
    // How far back owners and managers may date a payment or an expense.
    static constexpr int kBackdateDays = 30;
    // Whether the signed-in user may date money entries before today (owners and managers).
    bool mayBackdate() const;
    // The day of a money entry: today for an empty text, else the typed day (Latin or
    // Arabic-Indic digits, "-", "/" or "." between year, month and day), refused when it
    // cannot be read, lies ahead, is more than kBackdateDays back, or is before today
    // and the user may not backdate.
    QString moneyDay(const QString& typed) const;
    void _customerBalance(desk::Tx& tx, const QString& customerId);
    void _supplierBalance(desk::Tx& tx, const QString& supplierId);

    // ---- Putting a wrong payment or expense right (pharmacy_reversals.cpp) ----
    // A wrong entry is never rewritten: it is cancelled by a reversing entry of its own table,
    // dated today, with the opposite amount (the same person, method and currency) and the
    // reason typed as its note, so balances, the till, the reports and the server's figures,
    // all sums of amounts, follow by themselves. Both stay in the lists and statements.
    // Only once: the reversing entry's id is reversalId of the entry's, so two tills that
    // cancel the same entry write the same row. Returns the reversing entry's id.
    QString reversePayment(const QString& paymentId, const QString& reason);
    QString reverseExpense(const QString& expenseId, const QString& reason);
    // Why the signed-in user cannot reverse the entry (`table` ph_payments or ph_expenses),
    // or empty when it can be: reversePayment's and reverseExpense's refusals but the reason.
    QString reversalRefusal(const QString& table, const QString& id);
    // The id of the entry that reverses `entryId`: its time part, then 16 symbols of a
    // digest of it.
    static QString reversalId(const QString& entryId);
    // A reversing entry (its amount is below 0; nothing else writes one).
    static bool isReversal(const Row& entry);
    // Of these entries of `table`, those that have been reversed.
    static QSet<QString> reversedAmong(desk::LocalDb& db, const QString& table, const QStringList& ids);

    // ---- Till (pharmacy_till.cpp) ----
    // The running period's figures, up to and including the instant "to" they were computed
    // at: what was taken, refunded and spent at this device (its drawer), and beside them
    // the pharmacy's sales of the span on every device ("allSales", "allCount").
    QVariantMap till();
    // Closes the period of these figures at their "to"; refused when the till was closed
    // since they were computed.
    void closeTill(const QVariantMap& figures, const QString& note, double counted, double left);
    QList<QVariantMap> tillLog();
    // Cash the figures expect in the drawer: the opening left by the last closing plus
    // the period's net cash ("byMethod" "cash", 0 when absent).
    static double expectedCash(const QVariantMap& figures);
    // A counted drawer against the expected cash (diff = counted - expected). Within
    // half the currency's smallest unit the count matches: what would show as 0.
    struct CashDifference
    {
        enum class Kind { Match, Over, Short };
        Kind kind = Kind::Match;
        double amount = 0; // the absolute difference, rounded by Money
        // "مطابق", or "زيادة " / "نقص " and the amount in the money format.
        QString text() const;
    };
    // A diff that is not a number counts as 0.
    static CashDifference cashDifference(const QVariant& diff);
    // Records on this device the money a return hands back (what the sale's returned
    // amount now exceeds of its unpaid part), for the period it is handed out in.
    void _tillRefund(desk::Tx& tx, const Row& sale, double returnedBefore, double returnedAfter);
    // Records that a payment or an expense (`table`, `id`) was recorded on this device: the
    // till counts only those (the rows do not say which device recorded them).
    void _tillOwn(desk::Tx& tx, const QString& table, const QString& id);
    // Whether the reversal of `entry` (a row of `table`) made now belongs in this device's
    // drawer: when the entry was counted in the running period here (the two cancel out), or
    // lies in an earlier period (a correction handed over now); not when the running period
    // holds it uncounted (another till's, or dated before the period).
    bool _tillReverses(desk::Tx& tx, const QString& table, const Row& entry);

    // ---- Expenses and reports (pharmacy_reports.cpp) ----
    // Expense categories, key -> label, in the order the new-expense dialog offers them.
    static const Labels& expenseCategories();
    // The label of a category key; a key unknown here (another device's) shows itself.
    static QString expenseCategoryLabel(const QString& key);
    // Recorded expenses, newest day first, at most `limit`.
    Rows expenses(int limit = 300);
    // The expenses of the current local month.
    double monthExpenses();

    // A report period of `days` days ending today: it starts at local midnight of today
    // minus (days - 1) days; `from` is that instant in UTC, `fromDate` that local day.
    struct ReportPeriod
    {
        QString from;
        QString fromDate;
    };
    static ReportPeriod reportPeriod(int days);
    // The figures of the reports page for a period. Sales are net of returns (and their
    // cost of what came back); the stock value is today's, whatever the period.
    struct Report
    {
        qint64 count = 0;
        double sales = 0;
        double cost = 0;
        double discounts = 0;
        double expenses = 0;
        double purchases = 0;
        double stockValue = 0;
        // The best sellers by amount: name, strength, pack_units, strip_units, t (amount)
        // and u (units), both net of returned units.
        Rows best;
        double grossProfit() const { return sales - cost; }
        double netProfit() const { return sales - cost - expenses; }
    };
    static constexpr int kBestSellers = 12;
    // The summary of days is made again this long after the store's last change, in
    // slices of about kReportDaysSliceMs of the program's thread.
    static constexpr int kReportDaysDelayMs = 1500;
    static constexpr int kReportDaysSliceMs = 8;
    Report report(int days);
    // The same over any connection to the store (the reports screen reads it on the
    // store's worker: desk::Reader), for a period taken beforehand.
    static Report report(desk::LocalDb& db, const ReportPeriod& period);
    // The same figures added up from the rows alone, without the summary of days (a
    // store without it, or more days noted than the summary spares reading).
    static Report reportFromRows(desk::LocalDb& db, const ReportPeriod& period);
    // Makes the summary of the days noted since (ph_report_days, from their sales and
    // lines), the latest days first, until none is left or after about `budgetMs` (below
    // 0: all); returns how many days were made. Writes the summary only, announcing
    // nothing: the reports give the same figures before and after.
    int refreshReportDays(int budgetMs = -1);

    // The pharmacy's own tables and triggers in the store (pharmacy_store.cpp): tables of
    // this device only, beside the synchronised ones. Made when missing; cheap otherwise.
    static void prepareStore(desk::LocalDb& db);
    // Keeps the reports' summary of days from now on when the store has sales and it was
    // not kept (every day noted, inside the caller's transaction); whether it is kept.
    static bool keepReportDays(desk::LocalDb& db);

    // The second-currency cost gathered by _takeFefo during the running sale.
    double secondCost() const { return m_secondCost; }

private:
    // One row of the stock ledger; empty texts are left out.
    struct Movement
    {
        QString item {};
        QVariant batch {};
        QString type {};
        qint64 qty = 0;
        double unitCost = 0;
        QString sourceType {};
        QString sourceId {};
        QString note {};
    };
    // Inserts a movement made by the signed-in user; the caller recomputes the figures.
    QString _move(desk::Tx& tx, const Movement& m);
    // The row of a movement by `userId`, as _move writes it.
    static Row movementRow(const Movement& m, const QVariant& userId);
    // The entry to reverse, as stored, after every check of reversePayment/reverseExpense
    // but the reason's; raises the refusal.
    Row _reversible(desk::Tx& tx, const QString& table, const QString& id);

    // The signed-in user's id for user_id columns, null when nobody is signed in.
    QVariant currentUserId() const;
    // The session's exchange rate when above 0, else null (columns left out).
    QVariant currentRate() const;

    // Of a query's words, the copies' answer: none when a copy is not current.
    std::optional<QVariantList> itemsFromMemory(const QString& q, int limit, bool all);
    std::optional<QVariantList> drugsFromMemory(const QString& q, DrugQuery options);
    // Reads the copies that are not current, a part at a time, for about `budgetMs`
    // (below 0: to the end); true when nothing is left to read.
    bool refreshSearchMemory(int budgetMs);

    desk::Desk& m_desk;
    // The searches' copies of the catalogue and the items (search_memory.h).
    std::shared_ptr<memory::Copies> m_memory;
    // Starts a refresh of the reports' summary a little after the store's last change.
    std::unique_ptr<QTimer> m_reportDays;
    // Reset by sell before it allocates, read after: one sale at a time.
    double m_secondCost = 0;
};

} // namespace pharmacy
