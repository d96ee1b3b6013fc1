#include "fuzz/fuzz_store.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace velmora::fuzz {

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Rows written as the store holds them, with their dirty marks.
const char* const kRows[] = {
    ("INSERT INTO ph_items (id, workspace_id, name, pack_units, sell_price, stock_units, is_active, created_at, updated_at, _dirty) "
    "VALUES ('item-clean', 7, 'Panadol', 10, 1000, 30, 1, '2026-03-01 08:00:00', '2026-03-01 08:00:00', 0), "
    "('item-dirty', 7, 'Brufen local', 20, 2500, 20, 1, '2026-03-01 08:00:00', '2026-03-02 09:00:00', 1)"),
    ("INSERT INTO ph_batches (id, workspace_id, item_id, batch_no, expires_on, unit_cost, qty_units, created_at, updated_at, _dirty) "
    "VALUES ('batch-1', 7, 'item-clean', 'B1', '2027-01-31', 50, 30, '2026-03-01 08:00:00', '2026-03-01 08:00:00', 0), "
    "('batch-2', 7, 'item-dirty', 'B2', '2027-05-31', 80, 20, '2026-03-01 08:00:00', '2026-03-02 09:00:00', 1)"),
    ("INSERT INTO ph_customers (id, workspace_id, name, balance, credit_limit, created_at, updated_at, _dirty) "
    "VALUES ('cust-1', 7, 'أبو سامر', 2000, 50000, '2026-03-01 08:00:00', '2026-03-01 08:00:00', 0), "
    "('cust-2', 7, 'أم علي', 0, 0, '2026-03-01 08:00:00', '2026-03-02 09:00:00', 1)"),
    ("INSERT INTO ph_sales (id, workspace_id, number, customer_id, subtotal, discount, total, paid, cost, returned, sold_at, "
    "created_at, updated_at, method, currency, device_id, _dirty) VALUES "
    "('sale-clean', 7, 400001, 'cust-1', 3000, 0, 3000, 1000, 150, 0, '2026-03-01 09:00:00', '2026-03-01 09:00:00', "
    "'2026-03-01 09:00:00', 'cash', 'SYP', 4, 0), "
    "('sale-dirty', 7, 400002, NULL, 2500, 0, 2500, 2500, 80, 0, '2026-03-02 09:00:00', '2026-03-02 09:00:00', "
    "'2026-03-02 09:00:00', 'cash', 'SYP', 4, 1)"),
    ("INSERT INTO ph_sale_lines (id, sale_id, item_id, unit, qty, qty_units, returned_units, unit_price, total, cost) VALUES "
    "('line-c1', 'sale-clean', 'item-clean', 'pack', 3, 30, 0, 1000, 3000, 150), "
    "('line-d1', 'sale-dirty', 'item-dirty', 'pack', 1, 20, 0, 2500, 2500, 80)"),
    ("INSERT INTO ph_purchases (id, workspace_id, supplier_id, reference, purchased_on, total, discount, paid, created_at, "
    "updated_at, _dirty) VALUES ('pur-1', 7, NULL, 'F-1', '2026-03-01', 5000, 0, 5000, '2026-03-01 08:00:00', "
    "'2026-03-01 08:00:00', 0)"),
    ("INSERT INTO ph_purchase_lines (id, purchase_id, item_id, batch_id, packs, bonus_packs, pack_cost, total) VALUES "
    "('pl-1', 'pur-1', 'item-clean', 'batch-1', 3, 0, 500, 1500)"),
};

QVariantMap owner()
{
    return { { QStringLiteral("id"), 1 }, { QStringLiteral("name"), QStringLiteral("منى") },
             { QStringLiteral("email"), QStringLiteral("mona@noor.test") } };
}

} // namespace

FuzzStore::FuzzStore()
{
    initApplication();
    require(folder().isValid(), "a temporary folder");
    m_desk = std::make_unique<desk::Desk>(desk::LocalDb::open(folder().path()));
}

desk::LocalDb& FuzzStore::db() { return m_desk->db(); }

FuzzStore& FuzzStore::fresh()
{
    static FuzzStore store;
    store.reset();
    return store;
}

void FuzzStore::reset()
{
    desk::LocalDb& store = db();
    if (store.inTransaction())
        fail("a transaction was left open");
    store.exec(QStringLiteral("BEGIN"));
    for (const desk::TableDef& t : desk::Schema::forKind(QStringLiteral("pharmacy"))) {
        for (const auto& [line, fk] : t.children)
            store.exec(QStringLiteral("DELETE FROM %1").arg(line));
        store.exec(QStringLiteral("DELETE FROM %1").arg(t.name));
    }
    store.exec(QStringLiteral("DELETE FROM kv"));
    store.exec(QStringLiteral("DELETE FROM drugs"));
    store.exec(QStringLiteral("DELETE FROM _deletions"));
    for (const char* sql : kRows)
        store.exec(QString::fromUtf8(sql));
    store.exec(QStringLiteral("COMMIT"));

    desk::Desk& d = *m_desk;
    d.setWorkspace({ { QStringLiteral("id"), 7 }, { QStringLiteral("name"), QStringLiteral("صيدلية النور") },
                     { QStringLiteral("currency"), QStringLiteral("SYP") } });
    d.setAccount({});
    d.setMembers({ QVariantMap { { QStringLiteral("id"), 1 }, { QStringLiteral("name"), QStringLiteral("منى") },
                                 { QStringLiteral("role"), QStringLiteral("owner") }, { QStringLiteral("is_active"), true } } });
    d.setUser(owner());
    d.setDeviceId(QStringLiteral("4"));
    d.setStage(desk::Stage::ready);
    d.clearLog();
}

QString FuzzStore::unsentSnapshot()
{
    QString out;
    for (const desk::TableDef& t : desk::Schema::forKind(QStringLiteral("pharmacy"))) {
        QStringList kept;
        for (const QString& c : t.columns) {
            if (!t.serverOwned.contains(c))
                kept << c;
        }
        for (const desk::Row& r : db().q(QStringLiteral("SELECT %1, _dirty FROM %2 WHERE _dirty > 0 ORDER BY id")
                                             .arg(kept.join(QStringLiteral(", ")), t.name))) {
            for (auto it = r.cbegin(); it != r.cend(); ++it)
                out += it.key() + QLatin1Char('=') + desk::s(it.value()) + QLatin1Char(';');
            out += QLatin1Char('\n');
        }
        for (const auto& [line, fk] : t.children) {
            for (const desk::Row& r : db().q(QStringLiteral("SELECT * FROM %1 WHERE %2 IN (SELECT id FROM %3 WHERE _dirty > 0) "
                                                            "ORDER BY id")
                                                 .arg(line, fk, t.name))) {
                for (auto it = r.cbegin(); it != r.cend(); ++it)
                    out += it.key() + QLatin1Char('=') + desk::s(it.value()) + QLatin1Char(';');
                out += QLatin1Char('\n');
            }
        }
    }
    return out;
}

qint64 FuzzStore::orphans()
{
    qint64 count = 0;
    for (const desk::TableDef& t : desk::Schema::forKind(QStringLiteral("pharmacy"))) {
        count += qint64(db().scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id IS NULL OR id = ''").arg(t.name)));
        for (const auto& [line, fk] : t.children) {
            count += qint64(db().scalar(
                QStringLiteral("SELECT COUNT(*) FROM %1 l WHERE l.id IS NULL OR l.id = '' OR NOT EXISTS "
                               "(SELECT 1 FROM %2 p WHERE p.id = l.%3)")
                    .arg(line, t.name, fk)));
        }
    }
    return count;
}

} // namespace velmora::fuzz
