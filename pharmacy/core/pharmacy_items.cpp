#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/search_memory.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/counts.h"

#include <QTimer>
#include <cmath>

namespace pharmacy {

using desk::DrugSearch;

namespace {

// A form may send a key with a null value, and such a key must get the default just like one left
// out.
bool absentOrNull(const Row& values, const QString& key)
{
    return !values.contains(key) || values.value(key).isNull();
}

} // namespace

Pharmacy::Pharmacy(desk::Desk& desk)
    : m_desk(desk)
    , m_memory(memory::Copies::of(desk.db()))
    , m_reportDays(std::make_unique<QTimer>())
{
    // Whatever made this session (the program's entry, a tool, a test), its store has the
    // pharmacy's indexes, its own tables and triggers (prepareStore), and its pulls keep the
    // figures in line with the ledger.
    desk.db().addToStore(storeAdditions());
    prepareStore(desk.db());
    attach(desk);
    // The summary of the days the store's writes noted is made again once the store has
    // been quiet for a moment (a download or a run of sales first ends), a few days at a
    // time so that the window never waits long.
    m_reportDays->setSingleShot(true);
    QTimer* timer = m_reportDays.get();
    QObject::connect(&desk.db(), &desk::LocalDb::changed, timer, [timer] { timer->start(kReportDaysDelayMs); });
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
        try {
            if (refreshReportDays(kReportDaysSliceMs) > 0 || !refreshSearchMemory(kReportDaysSliceMs))
                timer->start(0);
        } catch (const std::exception& e) {
            // The reports read the noted days from the rows meanwhile; tried again at the next change.
            qWarning("The reports' summary of days was not brought up to date: %s", e.what());
        }
    });
    timer->start(kReportDaysDelayMs);
}

Pharmacy::~Pharmacy() = default;

void Pharmacy::_need(const QString& permission, const QString& what) const
{
    if (!m_desk.can(permission))
        throw desk::UserError(what + QStringLiteral(" من صلاحيات الصيدلي المسؤول."));
}

QVariant Pharmacy::currentUserId() const
{
    const QVariant id = m_desk.userId();
    return desk::s(id).isEmpty() ? QVariant() : id;
}

QVariant Pharmacy::currentRate() const
{
    const double rate = m_desk.rate();
    return rate > 0 ? QVariant(rate) : QVariant();
}

// ---- Items ----

QString Pharmacy::saveItem(const Row& values, const QString& id)
{
    _need(QStringLiteral("items"), QStringLiteral("إضافة الأصناف وتعديلها"));
    return _saveItem(values, id);
}

// An empty id means a new item, any other id an update of that item. A given tx makes the write
// part of the caller's transaction.
QString Pharmacy::_saveItem(const Row& values, const QString& id, desk::Tx* tx)
{
    Row v = values;
    const QString nameKey = QStringLiteral("name");
    const QString genericKey = QStringLiteral("generic_name");
    // A save that carries neither name leaves the stored search_key as it is.
    if (v.contains(nameKey) || v.contains(genericKey)) {
        v.insert(QStringLiteral("search_key"),
                 (DrugSearch::skeleton(desk::s(v.value(nameKey))) + QLatin1Char(' ')
                  + DrugSearch::skeleton(desk::s(v.value(genericKey))))
                     .trimmed());
    }
    desk::LocalDb& db = m_desk.db();
    // Stock is derived from the ledger: a row handed back by a screen must not
    // overwrite it with the figure it was loaded with. Nor may its id turn the new-item
    // path into a replacement of the stored row (stock, is_active and the rest).
    v.remove(QStringLiteral("id"));
    if (const auto* table = desk::Schema::table(QStringLiteral("ph_items")))
        for (const QString& owned : table->serverOwned)
            v.remove(owned);
    if (!id.isEmpty()) {
        db.update(QStringLiteral("ph_items"), id, v, tx);
        return id;
    }
    // These come after the owned columns are stripped, so a new item starts active and with zero
    // stock whatever the caller passed.
    v.insert(QStringLiteral("is_active"), 1);
    v.insert(QStringLiteral("stock_units"), 0);
    if (absentOrNull(v, QStringLiteral("rx_only")))
        v.insert(QStringLiteral("rx_only"), 0);
    if (absentOrNull(v, QStringLiteral("is_listed")))
        v.insert(QStringLiteral("is_listed"), 0);
    return db.insert(QStringLiteral("ph_items"), v, tx);
}

void Pharmacy::setItemActive(const QString& itemId, bool active)
{
    _need(QStringLiteral("items"), QStringLiteral("إيقاف الأصناف وإعادتها"));
    m_desk.db().tx([&](desk::Tx& tx) {
        const auto item = tx.find(QStringLiteral("ph_items"), itemId);
        if (!item || !item->value(QStringLiteral("deleted_at")).isNull())
            throw desk::UserError(QStringLiteral("هذا الصنف لم يعد موجوداً."));
        // Null counts as active.
        const QVariant was = item->value(QStringLiteral("is_active"));
        if ((was.isNull() || desk::b(was)) == active)
            return;
        // A stamped, synced change of the row alone: its batches, movements and documents stay.
        tx.update(QStringLiteral("ph_items"), itemId, { { QStringLiteral("is_active"), active ? 1 : 0 } });
    });
}

void Pharmacy::priceItemFromDrug(const QString& itemId, double sellPrice, double costPrice)
{
    if (!m_desk.can(QStringLiteral("items")) && !m_desk.can(QStringLiteral("purchases")))
        throw desk::UserError(QStringLiteral("إضافة الأصناف من صلاحيات الصيدلي المسؤول."));
    m_desk.db().update(QStringLiteral("ph_items"), itemId,
                       { { QStringLiteral("sell_price"), sellPrice }, { QStringLiteral("cost_price"), costPrice } });
}

Row Pharmacy::itemFromDrug(const Row& drug)
{
    // Either permission is enough, since receiving a purchase can bring in a new drug. This is why
    // the save below goes through _saveItem: saveItem would demand "items".
    if (!m_desk.can(QStringLiteral("items")) && !m_desk.can(QStringLiteral("purchases")))
        throw desk::UserError(QStringLiteral("إضافة الأصناف من صلاحيات الصيدلي المسؤول."));

    const QVariant drugId = drug.value(QStringLiteral("id"));
    // The lookup and the insert share one transaction, so adopting the same drug twice returns the
    // first item, with its own prices and edits untouched.
    return m_desk.db().tx([&](desk::Tx& tx) -> Row {
        if (auto existing = tx.one(
                QStringLiteral("SELECT * FROM ph_items WHERE deleted_at IS NULL AND drug_id = ?"), { drugId }))
            return *existing;

        const qint64 pack = desk::i(drug.value(QStringLiteral("pack_units")));
        const qint64 strip = desk::i(drug.value(QStringLiteral("strip_units")));
        Row values;
        values.insert(QStringLiteral("drug_id"), drugId);
        for (const char* key : { "name", "generic_name", "strength", "form", "manufacturer", "barcode" })
            values.insert(QString::fromLatin1(key), drug.value(QString::fromLatin1(key)));
        values.insert(QStringLiteral("pack_units"), pack < 1 ? 1 : pack);
        // A strip size below 1 is stored as null, which the unit functions read as no strips.
        values.insert(QStringLiteral("strip_units"), strip < 1 ? QVariant() : QVariant(strip));
        values.insert(QStringLiteral("sell_price"), drug.value(QStringLiteral("price")));
        values.insert(QStringLiteral("cost_price"), 0);
        values.insert(QStringLiteral("rx_only"), desk::i(drug.value(QStringLiteral("rx_only"))));
        const QString id = _saveItem(values, {}, &tx);
        // Read back inside the transaction, so the caller gets the stored row with its id and
        // defaults.
        return tx.find(QStringLiteral("ph_items"), id).value_or(Row());
    });
}

// ---- Sale units ----

int Pharmacy::packUnits(const Row& item)
{
    const qint64 p = desk::i(item.value(QStringLiteral("pack_units")));
    return p < 1 ? 1 : static_cast<int>(p);
}

int Pharmacy::unitsPer(const Row& item, const QString& unit)
{
    if (unit == QLatin1String("unit"))
        return 1;
    // Without a strip size a strip counts as a whole pack. Unknown unit codes also fall through to
    // the pack.
    if (unit == QLatin1String("strip")) {
        const qint64 strip = desk::i(item.value(QStringLiteral("strip_units")));
        return strip > 0 ? static_cast<int>(strip) : packUnits(item);
    }
    return packUnits(item);
}

QString Pharmacy::unitLabel(const QString& unit)
{
    if (unit == QLatin1String("strip"))
        return QStringLiteral("شريط");
    if (unit == QLatin1String("unit"))
        return QStringLiteral("حبة");
    return QStringLiteral("علبة");
}

// A pack of 30 with strips of 10 offers pack, strip and unit. A strip as large as the pack adds
// nothing and is dropped, and a pack of 1 offers just the pack.
Labels Pharmacy::saleUnits(const Row& item)
{
    const int pack = packUnits(item);
    const qint64 strip = desk::i(item.value(QStringLiteral("strip_units")));
    Labels out { { QStringLiteral("pack"), unitLabel(QStringLiteral("pack")) } };
    if (strip > 0 && strip < pack)
        out.append({ QStringLiteral("strip"), unitLabel(QStringLiteral("strip")) });
    if (pack > 1)
        out.append({ QStringLiteral("unit"), unitLabel(QStringLiteral("unit")) });
    return out;
}

double Pharmacy::priceFor(const Row& item, const QString& unit)
{
    const double p = desk::n(item.value(QStringLiteral("sell_price")));
    // The pack price is returned exactly as entered, without rounding.
    if (unit == QLatin1String("pack"))
        return p;
    const double x = p / packUnits(item) * unitsPer(item, unit);
    const double r = desk::Money::round(x);
    // Leaves before the division by x below; written as a negation, it also catches a value that
    // is not a number.
    if (!(x > 0))
        return r;
    // Whole money only where it changes the price by at most 2 %.
    if (r > 0 && std::abs(r - x) / x <= 0.02)
        return r;
    return std::round(x * 100) / 100;
}

QString Pharmacy::stockLabel(const Row& item, qint64 units)
{
    if (units < 1)
        return QStringLiteral("نفد");
    const int pack = packUnits(item);
    if (pack == 1)
        return counted(units, Noun::Pack);
    const qint64 packs = units / pack;
    const qint64 rest = units % pack;
    if (rest == 0)
        return counted(packs, Noun::Pack);
    if (packs == 0)
        return counted(rest, Noun::Unit);
    return counted(packs, Noun::Pack) + QStringLiteral(" و ") + counted(rest, Noun::Unit);
}

} // namespace pharmacy
