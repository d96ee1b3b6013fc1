#pragma once

// A large pharmacy made up by a fixed generator: the same rows for the same scale
// and start value on every machine. The benchmarks write it straight into the
// program's database file; the development server (--big) into its own storage.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace bench {

// How many rows of each kind. full() is a large pharmacy after two years of trade.
struct BigScale
{
    int drugs = 40'000;
    int items = 5'000;
    int batchesPerItem = 4;
    int sales = 200'000;
    int linesPerSale = 3;
    int customers = 3'000;
    int suppliers = 40;
    int expenses = 2'000;
    int days = 730; // of history, ending on the anchor day

    static BigScale full() { return {}; }
    // Every count times f (at least a handful of each); f = 1 is full().
    static BigScale of(double f);
    // The scale whose catalogue holds `drugs` drugs (the development server's --big N).
    static BigScale forDrugs(int drugs) { return of(drugs / 40'000.0); }

    int batches() const { return items * batchesPerItem; }
    int purchases() const { return (batches() + kLinesPerPurchase - 1) / kLinesPerPurchase; }
    // The tills that made the sales: each device numbers its sales in its own block of
    // kSaleNumberBlock, so a busy history is spread over enough tills to stay inside theirs.
    int tills() const { return sales / (kSaleNumberBlock * 9 / 10) + 1; }
    // The one customer with a long statement (credit sales and payments), about 2,000 entries at full size.
    int statementSales() const;
    // A name for cache folders: "s1", "s0.25", …
    QString key() const;

    static constexpr int kLinesPerPurchase = 10;
    // The program's block of sale numbers per device (device d numbers from d × block + 1).
    static constexpr qint64 kSaleNumberBlock = 100'000;
};

// A table of generated rows: its name and the columns of every row, in order.
struct BigTable
{
    QString name;
    QStringList columns;
};

// Receives the generated rows, table by table declared first, then rows of any
// declared table in an order where every row comes after the rows it points to.
class BigSink
{
public:
    virtual ~BigSink() = default;
    virtual void declare(int table, const BigTable& t) = 0;
    virtual void row(int table, const QVariantList& values) = 0;
};

// The tables, by number. Drugs carry the server's catalogue keys (name_ar included);
// the rest carry the program's columns. Line tables carry no workspace nor stamps.
enum BigTableId {
    kDrugs,
    kItems,
    kBatches,
    kSuppliers,
    kPurchases,
    kPurchaseLines,
    kCustomers,
    kSales,
    kSaleLines,
    kMovements,
    kPayments,
    kExpenses,
    kBigTableCount
};

struct BigOptions
{
    BigScale scale = BigScale::full();
    qint64 workspaceId = 1;
    qint64 firstDrugId = 1;          // catalogue ids are firstDrugId, firstDrugId + 1, …
    QDate anchor = QDate(2026, 6, 30); // the last day of history: the busy day
    quint32 start = 20'260'630u;     // the generator's fixed start value
    qint64 userId = 1;
    // The device number of the first till; the others follow (firstTill + 1, …). Sale k
    // is made by till k % tills() and numbered in its block.
    qint64 firstTill = 1;
};

// Generates the pharmacy into the sink. Stock, balances and totals agree with the rows:
// a batch holds what its purchase brought less what was sold from it, an item the sum of
// its batches, a customer what the credit sales left unpaid less the payments.
void generateBig(const BigOptions& options, BigSink& sink);

// Writes the pharmacy into <folder>/velmora-pharmacy.db (created with the program's own
// schema and indexes), as a first download would leave it: clean rows, the catalogue with
// its search keys, and a saved link, workspace and members so that the program starts at
// the lock screen. One transaction, prepared statements; returns the rows written.
qint64 writeLocalPharmacy(const QString& folder, const BigOptions& options);

// The generator's revision, raised with every change to generateBig that changes the rows
// it makes: the cached pharmacies (the program's file and the development server's copy)
// are named with it, so that one made by an older generator is never reused.
// 1: sales made on tills of their own.
inline constexpr int kBigRevision = 1;

// The part of a cached pharmacy's folder name that tells the rows: scale, fixed start
// value and revision. Revision 1 adds nothing (names made then carry no revision).
QString bigCacheName(const BigOptions& options);

// The folder of the development server's copy of the large pharmacy under cacheRoot. The
// server makes its rows itself (with its own tills and today as the last day).
QString serverPharmacyFolder(const QString& cacheRoot, const BigOptions& options);

// The database of writeLocalPharmacy for this scale under cacheRoot, built on first use
// and reused afterwards (a marker file says it was completed). Returns its folder.
QString cachedLocalPharmacy(const QString& cacheRoot, const BigOptions& options);

// Deterministic row ids of the generated rows (26 characters, as the program's ids).
QString bigId(char kind, qint64 n);

} // namespace bench
