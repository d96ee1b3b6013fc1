// Pulled pages applied to the store without a server: rows as their tables store them,
// local changes kept, lines with their parents, the product's job after pulled rows, and
// the workspace's context (settings, members, catalogue, deletions).
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace desk;
using desk::testing::DeskProbe;
using desk::testing::SignedInDesk;

namespace {

QVariantMap item(const QString& id, const QString& name, double stock)
{
    return { { "id", id }, { "workspace_id", 7 }, { "name", name }, { "stock_units", stock },
             { "updated_at", "2026-01-01 10:00:00" }, { "created_at", "2026-01-01 10:00:00" } };
}

DeskProbe probe(SignedInDesk& session) { return DeskProbe(session.desk()); }

} // namespace


TEST(DeskApply, CleanRowsAreReplacedWhole)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    db.exec("INSERT INTO ph_items (id, name, shelf, stock_units, _dirty) VALUES ('a', 'قديم', 'A1', 3, 0)");

    QVariantMap incoming = item("a", "Panadol", 12);
    incoming.insert("rx_only", true);
    incoming.insert("is_active", false);
    incoming.insert("unknown_column", "dropped");
    probe(session)._apply("ph_items", { incoming }, {});

    const Row row = *db.find("ph_items", "a");
    EXPECT_EQ(row.value("name").toString(), "Panadol");
    EXPECT_TRUE(row.value("shelf").isNull()); // absent from the server's row
    EXPECT_EQ(row.value("rx_only").toLongLong(), 1);
    EXPECT_EQ(row.value("is_active").toLongLong(), 0);
    EXPECT_EQ(row.value("_dirty").toLongLong(), 0);
}

TEST(DeskApply, DirtyRowsKeepLocalValuesButTakeServerOwnedColumns)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    db.exec("INSERT INTO ph_items (id, name, stock_units, updated_at, _dirty) VALUES ('a', 'محلي', 3, '2026-02-02 09:00:00', 1)");

    probe(session)._apply("ph_items", { item("a", "من الخادم", 40) }, {});

    const Row row = *db.find("ph_items", "a");
    EXPECT_EQ(row.value("name").toString(), "محلي");
    EXPECT_DOUBLE_EQ(row.value("stock_units").toDouble(), 40);
    EXPECT_EQ(row.value("_dirty").toLongLong(), 1);
    EXPECT_EQ(row.value("updated_at").toString(), "2026-02-02 09:00:00");
}

TEST(DeskApply, LinesOfADirtyParentAreKept)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    db.exec("INSERT INTO ph_sales (id, total, _dirty) VALUES ('dirty', 10, 1), ('clean', 20, 0)");
    db.exec("INSERT INTO ph_sale_lines (id, sale_id, qty_units) VALUES ('l1', 'dirty', 1), ('l2', 'clean', 2), ('l3', 'clean', 3)");

    const QVariantList sales { QVariantMap { { "id", "dirty" }, { "total", 99 } },
                               QVariantMap { { "id", "clean" }, { "total", 21 } } };
    const QVariantMap children { { "ph_sale_lines",
                                   QVariantList { QVariantMap { { "id", "s1" }, { "sale_id", "dirty" }, { "qty_units", 9 } },
                                                  QVariantMap { { "id", "s2" }, { "sale_id", "clean" }, { "qty_units", 5 } } } } };
    probe(session)._apply("ph_sales", sales, children);

    QStringList lines;
    for (const Row& r : db.q("SELECT id FROM ph_sale_lines ORDER BY id"))
        lines << r.value("id").toString();
    EXPECT_EQ(lines, (QStringList { "l1", "s2" }));
    EXPECT_DOUBLE_EQ(db.find("ph_sales", "dirty")->value("total").toDouble(), 10);
    EXPECT_DOUBLE_EQ(db.find("ph_sales", "clean")->value("total").toDouble(), 21);
}

// What derives from pulled rows is brought in line by the product inside the very
// transaction that wrote them: it sees every row the page wrote (changed here or not)
// and the rows the server deleted as they were; when it fails, nothing of the page stays.
TEST(DeskApply, ThePulledRowsJobSeesWhatEachTransactionWrote)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    db.exec("INSERT INTO ph_items (id, name, stock_units, _dirty) VALUES ('mine', 'محلي', 3, 1)");
    db.exec("INSERT INTO ph_customers (id, name, _dirty) VALUES ('gone', 'أ', 0), ('kept', 'ب', 1)");
    QList<PulledRows> seen;
    QStringList stockSeen;
    session->setPulledRowsJob("first", [&](Tx& tx, const PulledRows& rows) {
        seen << rows;
        for (const QString& id : rows.ids.value("ph_items"))
            stockSeen << QString::number(tx.scalar("SELECT stock_units FROM ph_items WHERE id = ?", { id }));
    });
    // One job per owner: a second registration replaces the first.
    int replaced = 0;
    session->setPulledRowsJob("first", [&](Tx& tx, const PulledRows& rows) {
        ++replaced;
        seen << rows;
        for (const QString& id : rows.ids.value("ph_items"))
            stockSeen << QString::number(tx.scalar("SELECT stock_units FROM ph_items WHERE id = ?", { id }));
    });

    const QJsonObject page {
        { "rows", QJsonObject { { "ph_items", QJsonArray { QJsonObject::fromVariantMap(item("new", "Panadol", 12)),
                                                           QJsonObject::fromVariantMap(item("mine", "من الخادم", 40)),
                                                           QJsonObject { { "name", "بلا رقم" } } } },
                                { "ph_suppliers", QJsonArray { QJsonObject { { "id", "s" }, { "name", "مستودع" } } } } } },
        { "deletions", QJsonArray { QJsonObject { { "table_name", "ph_customers" }, { "row_id", "gone" } },
                                    QJsonObject { { "table_name", "ph_customers" }, { "row_id", "kept" } },
                                    QJsonObject { { "table_name", "ph_customers" }, { "row_id", "never" } } } },
    };
    const QByteArray raw = QJsonDocument(page).toJson(QJsonDocument::Compact);
    probe(session)._applyPage(page, raw, true);
    EXPECT_EQ(replaced, 3);
    ASSERT_EQ(seen.size(), 3);
    // The deletions first (with the context), each table of the page in its own transaction.
    EXPECT_TRUE(seen[0].ids.isEmpty());
    ASSERT_EQ(seen[0].deleted.value("ph_customers").size(), 1);
    EXPECT_EQ(seen[0].deleted.value("ph_customers").first().value("name").toString(), "أ");
    EXPECT_EQ(seen[1].ids.size() + seen[2].ids.size(), 2);
    QHash<QString, QStringList> tables = seen[1].ids;
    tables.insert(seen[2].ids);
    EXPECT_EQ(tables, (QHash<QString, QStringList> { { "ph_items", { "new", "mine" } }, { "ph_suppliers", { "s" } } }));
    EXPECT_EQ(stockSeen, (QStringList { "12", "40" })); // as written, before the commit
    for (const PulledRows& r : seen)
        EXPECT_FALSE(r.all);

    session->setPulledRowsJob("first", [](Tx&, const PulledRows&) { throw std::runtime_error("the product failed"); });
    EXPECT_THROW(probe(session)._apply("ph_items", { item("late", "Brufen", 5) }, {}), std::runtime_error);
    EXPECT_FALSE(db.find("ph_items", "late"));
    // A job left empty is no job.
    session->setPulledRowsJob("first", {});
    probe(session)._apply("ph_items", { item("late", "Brufen", 5) }, {});
    EXPECT_TRUE(db.find("ph_items", "late"));
}

TEST(DeskApply, PagesLargerThanOneStatementCanBindWork)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    db.exec("INSERT INTO ph_customers (id, name, _dirty) VALUES ('c1999', 'محلي', 1)");
    QVariantList rows;
    for (int k = 0; k < 2000; ++k)
        rows << QVariantMap { { "id", QStringLiteral("c%1").arg(k) }, { "name", QStringLiteral("زبون %1").arg(k) } };
    probe(session)._apply("ph_customers", rows, {});
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ph_customers"), 2000);
    EXPECT_EQ(db.find("ph_customers", "c1999")->value("name").toString(), "محلي");
}

namespace {
// Every row of the table with each value's stored type, in id order.
QStringList storedRows(LocalDb& db, const QString& table)
{
    QStringList out;
    for (const Row& r : db.q(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table))) {
        QStringList cells;
        for (auto it = r.cbegin(); it != r.cend(); ++it)
            cells << it.key() + QLatin1Char('=') + QString::fromLatin1(it.value().typeName()) + QLatin1Char(':')
                    + it.value().toString();
        out << cells.join(QLatin1Char(' '));
    }
    return out;
}
} // namespace

// A page is applied straight from its JSON: the rows stored are those its rows and lines
// give as maps, value for value and type for type.
TEST(DeskApply, APageFromJsonIsStoredAsItsRowsAsMaps)
{
    const QByteArray raw = QStringLiteral(R"({
        "rows": {
          "ph_sales": [
            {"id": "s1", "total": 12.5, "paid": 12, "created_at": "2026-03-01T08:30:00Z",
             "sold_at": "2026-03-01T10:30:00+02:00", "notes": null, "unknown": "x", "customer_id": "c1"},
            {"id": "s2", "total": 3, "notes": "نقداً", "updated_at": "2026-03-01 09:00:00"},
            {"id": "dirty", "total": 99},
            {"total": 5}
          ],
          "ph_items": [
            {"id": "i1", "name": "Panadol", "rx_only": true, "is_active": false, "details": {"b": "ب", "a": [1, 2.5]},
             "image_path": ["x", 1, null], "created_at": "Tuesday", "pack_units": 20, "sell_price": 1500.75},
            {"id": 42, "name": "رقم", "stock_units": 3.0},
            {"id": "i3", "barcode": 6210000000001, "shelf": 2.0, "strength": -0.5, "generic_name": 1e3,
             "manufacturer": 12345678901234567890, "search_key": "", "min_stock": -7, "updated_at": 5}
          ]
        },
        "children": {
          "ph_sale_lines": [
            {"id": 7, "sale_id": "s1", "qty": 2, "unit_price": 1.25, "extra": {"x": 1}},
            {"id": "l2", "sale_id": "s2", "qty_units": 3.0},
            {"id": "l3", "sale_id": "dirty", "qty": 1},
            {"id": "l4", "sale_id": "nowhere"},
            {"sale_id": "s2"}
          ]
        }
    })").toUtf8();
    const QJsonObject page = QJsonDocument::fromJson(raw).object();
    ASSERT_FALSE(page.isEmpty());
    auto prepare = [](LocalDb& db) {
        db.exec("INSERT INTO ph_sales (id, total, _dirty) VALUES ('dirty', 10, 1), ('s2', 1, 0)");
        db.exec("INSERT INTO ph_sale_lines (id, sale_id, qty_units) VALUES ('d1', 'dirty', 1), ('old', 's2', 2)");
    };

    SignedInDesk fromJson;
    prepare(fromJson.db());
    EXPECT_FALSE(probe(fromJson)._applyPage(page, raw, false).has_value());

    SignedInDesk fromMaps;
    prepare(fromMaps.db());
    const QJsonObject rows = page.value("rows").toObject();
    const QVariantMap children = page.value("children").toObject().toVariantMap();
    probe(fromMaps)._apply("ph_items", rows.value("ph_items").toArray().toVariantList(), children);
    probe(fromMaps)._apply("ph_sales", rows.value("ph_sales").toArray().toVariantList(), children);

    for (const char* table : { "ph_items", "ph_sales", "ph_sale_lines" }) {
        SCOPED_TRACE(table);
        EXPECT_EQ(storedRows(fromJson.db(), table), storedRows(fromMaps.db(), table));
    }

    LocalDb& db = fromJson.db();
    const Row s1 = *db.find("ph_sales", "s1");
    EXPECT_EQ(s1.value("created_at").toString(), "2026-03-01 08:30:00");
    EXPECT_EQ(s1.value("sold_at").toString(), "2026-03-01 08:30:00");
    EXPECT_TRUE(s1.value("notes").isNull());
    EXPECT_EQ(s1.value("_dirty").toLongLong(), 0);
    EXPECT_DOUBLE_EQ(db.find("ph_sales", "dirty")->value("total").toDouble(), 10);
    const Row i1 = *db.find("ph_items", "i1");
    EXPECT_EQ(i1.value("rx_only").toLongLong(), 1);
    EXPECT_EQ(i1.value("is_active").toLongLong(), 0);
    EXPECT_EQ(i1.value("details").toString(), R"({"a":[1,2.5],"b":"ب"})");
    EXPECT_EQ(i1.value("image_path").toString(), R"(["x",1,null])");
    EXPECT_EQ(i1.value("created_at").toString(), "Tuesday");
    EXPECT_EQ(db.find("ph_items", "42")->value("name").toString(), "رقم");
    QStringList lines;
    for (const Row& r : db.q("SELECT id || '@' || sale_id AS l FROM ph_sale_lines ORDER BY id"))
        lines << r.value("l").toString();
    EXPECT_EQ(lines, (QStringList { "7@s1", "d1@dirty", "l2@s2" }));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ph_sales"), 3);
}

TEST(DeskApply, ApplyingAnnouncesNothing)
{
    SignedInDesk session;
    int announced = 0;
    QObject::connect(&session.db(), &LocalDb::changed, [&] { ++announced; });
    probe(session)._apply("ph_customers", { QVariantMap { { "id", "c" }, { "name", "x" } } }, {});
    EXPECT_EQ(announced, 0);
}

TEST(DeskContext, CatalogueMembersAndDeletions)
{
    SignedInDesk session("assistant");
    LocalDb& db = session.db();
    db.exec("INSERT INTO ph_customers (id, name, _dirty) VALUES ('gone', 'أ', 0), ('kept', 'ب', 1)");
    const QJsonObject page {
        { "workspace", QJsonObject { { "id", 9 }, { "name", "صيدلية الأمل" }, { "currency", "USD" } } },
        { "account", QJsonObject { { "second_currency", "SYP" }, { "rate", 14000 } } },
        { "members", QJsonArray { QJsonObject { { "id", 1 }, { "name", "أحمد" }, { "role", "assistant" }, { "is_active", true } } } },
        { "drugs", QJsonArray { QJsonObject { { "id", 5 }, { "trade_name", "Panadol" }, { "generic_name", "Paracetamol" },
                                              { "rx_only", true }, { "barcode", "622" } } } },
        { "deletions", QJsonArray { QJsonObject { { "table_name", "ph_customers" }, { "row_id", "gone" } },
                                    QJsonObject { { "table_name", "ph_customers" }, { "row_id", "kept" } },
                                    QJsonObject { { "table_name", "kv" }, { "row_id", "link" } } } },
    };
    probe(session)._context(page);
    EXPECT_EQ(session->currency(), "USD");
    EXPECT_EQ(db.workspaceId(), 9);
    EXPECT_DOUBLE_EQ(session->rate(), 14000);
    EXPECT_EQ(db.getJson("members")->value("list").toList().size(), 1);
    EXPECT_EQ(session->stage(), Stage::ready);
    const Row drug = *db.one("SELECT * FROM drugs WHERE id = '5'");
    EXPECT_EQ(drug.value("name").toString(), "Panadol");
    EXPECT_EQ(drug.value("rx_only").toLongLong(), 1);
    EXPECT_TRUE(drug.value("search").toString().contains("paracetamol"));
    EXPECT_FALSE(drug.value("skey").toString().isEmpty());
    EXPECT_FALSE(db.find("ph_customers", "gone"));
    EXPECT_TRUE(db.find("ph_customers", "kept"));
}

// A catalogue entry is stored with every column (those it lacks empty) and the search
// keys of its texts: normalize of its name, generic name, maker, form and barcode joined,
// and the skeletons of its two names, unless the server sends the key.
TEST(DeskContext, CatalogueEntriesAreStoredWithTheKeysOfTheirTexts)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    const QJsonArray drugs {
        QJsonObject { { "id", 1 }, { "trade_name", "  PANADOL Extra " }, { "name", "ignored" }, { "generic_name", "Paracetamol" },
                      { "manufacturer", "GSK" }, { "form_label", "أقراص" }, { "barcode", "٦٢٢١٠٠" }, { "price", 1500.5 },
                      { "pack_units", 24 }, { "rx_only", false } },
        QJsonObject { { "id", "2" }, { "name", "بَنـادول" }, { "generic_name", "باراسيتامول" }, { "form_label", "شراب" } },
        QJsonObject { { "id", 3 }, { "name", "Brufen" }, { "generic_name", "Ibuprofen" }, { "search_key", "brfn ibrfn" } },
        QJsonObject { { "id", 4 }, { "name", "Café Straße" }, { "generic_name", "" } },
        QJsonObject { { "name", "بلا رقم" } },
    };
    probe(session)._context(QJsonObject { { "drugs", drugs } });
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM drugs"), 4);
    for (const QJsonValue& v : drugs) {
        const QJsonObject d = v.toObject();
        if (!d.contains("id"))
            continue;
        const QString name = d.contains("trade_name") ? d.value("trade_name").toString() : d.value("name").toString();
        const QString generic = d.value("generic_name").toString();
        SCOPED_TRACE(name.toStdString());
        const Row row = *db.one("SELECT * FROM drugs WHERE id = ?", { d.value("id").toVariant().toString() });
        EXPECT_EQ(row.value("name").toString(), name);
        EXPECT_EQ(row.value("search").toString(),
                  DrugSearch::normalize(QStringList { name, generic, d.value("manufacturer").toString(),
                                                      d.value("form_label").toString(), d.value("barcode").toString() }
                                            .join(QLatin1Char(' '))));
        const QString key = d.contains("search_key")
            ? d.value("search_key").toString()
            : (DrugSearch::skeleton(name) + QLatin1Char(' ') + DrugSearch::skeleton(generic)).trimmed();
        EXPECT_EQ(row.value("skey").toString(), key);
    }
    const Row panadol = *db.one("SELECT * FROM drugs WHERE id = '1'");
    EXPECT_EQ(panadol.value("search").toString(), "panadol extra paracetamol gsk اقراص 622100");
    EXPECT_EQ(panadol.value("rx_only").toLongLong(), 0);
    EXPECT_DOUBLE_EQ(panadol.value("price").toDouble(), 1500.5);
    EXPECT_EQ(panadol.value("pack_units").toLongLong(), 24);
    const Row syrup = *db.one("SELECT * FROM drugs WHERE id = '2'");
    EXPECT_TRUE(syrup.value("manufacturer").isNull());
    EXPECT_TRUE(syrup.value("price").isNull());

    // The counter's catalogue index holds the entries at once (the first keystroke after a
    // download has nothing left to index), a replaced entry with its new texts only.
    probe(session)._context(QJsonObject { { "drugs", QJsonArray { QJsonObject { { "id", 3 }, { "name", "Ketofen" } } } } });
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM drugs_fts_pending"), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM drugs_fts"), 4);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM drugs d JOIN drugs_fts f ON f.rowid = d.rowid "
                        "WHERE f.search = char(1) || d.search || char(2) AND f.skey IS ' ' || d.skey "
                        "AND f.barcode IS d.barcode || char(2)"),
              4);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM drugs_fts WHERE drugs_fts MATCH 'brufen'"), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM drugs_fts WHERE drugs_fts MATCH 'ketofen'"), 1);
}

TEST(DeskContext, MissingMembersLockNobodyOut)
{
    SignedInDesk session("assistant");
    probe(session)._context(QJsonObject {});
    EXPECT_TRUE(session->members().isEmpty());
    EXPECT_EQ(session->stage(), Stage::ready);
}

TEST(DeskContext, DeactivatedUserIsLockedOutAndForgotten)
{
    SignedInDesk session("assistant");
    session.db().putJson(DeskProbe::_pwKey("ahmad@example.com"), QVariantMap { { "salt", "x" } });
    probe(session)._context(QJsonObject { { "workspace", QJsonObject { { "id", 7 }, { "name", "صيدلية الشفاء" } } },
                                    { "members", QJsonArray { QJsonObject { { "id", 1 }, { "role", "assistant" }, { "is_active", false } } } } });
    EXPECT_EQ(session->stage(), Stage::locked);
    EXPECT_EQ(session->takeLockMessage(), "أُوقف دخولك إلى صيدلية الشفاء. راجع الصيدلي المسؤول.");
    EXPECT_FALSE(session.db().getJson(DeskProbe::_pwKey("ahmad@example.com")));
}

// Instants are compared as text (till periods, history, reports), so every
// instant of a pulled row is stored in the program's own form, whatever form
// the server wrote it in; anything that is no instant is kept as it came.
TEST(DeskApply, InstantsAreStoredInTheProgramsOwnForm)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    const QVariantList sales {
        QVariantMap { { "id", "iso" },
                      { "sold_at", "2026-03-01T23:30:00Z" },
                      { "created_at", "2026-03-01T23:30:00.250Z" },
                      { "updated_at", "2026-03-02T01:45:10+02:00" },
                      { "notes", "T-shirt" } },
        QVariantMap { { "id", "own" }, { "sold_at", "2026-03-01 23:40:00" }, { "updated_at", "2026-03-01 23:40:00" } },
        QVariantMap { { "id", "odd" }, { "sold_at", "Tuesday" } },
    };
    probe(session)._apply("ph_sales", sales, {});

    const Row iso = *db.find("ph_sales", "iso");
    EXPECT_EQ(iso.value("sold_at").toString(), "2026-03-01 23:30:00");
    EXPECT_EQ(iso.value("created_at").toString(), "2026-03-01 23:30:00");
    EXPECT_EQ(iso.value("updated_at").toString(), "2026-03-01 23:45:10");
    EXPECT_EQ(iso.value("notes").toString(), "T-shirt");
    EXPECT_EQ(db.find("ph_sales", "own")->value("sold_at").toString(), "2026-03-01 23:40:00");
    EXPECT_EQ(db.find("ph_sales", "odd")->value("sold_at").toString(), "Tuesday");
    // Text comparison now orders both rows of the same evening correctly.
    QStringList late;
    for (const Row& r : db.q("SELECT id FROM ph_sales WHERE sold_at >= '2026-03-01 23:35:00' AND sold_at <= '2026-03-01 23:59:59'"))
        late << r.value("id").toString();
    EXPECT_EQ(late, QStringList { "own" });
}

// A sale or purchase deleted elsewhere takes its lines along; a locally changed
// one stays, with its lines, for its push.
TEST(DeskContext, PulledDeletionOfAParentRemovesItsLines)
{
    SignedInDesk session;
    LocalDb& db = session.db();
    db.exec("INSERT INTO ph_sales (id, _dirty) VALUES ('gone', 0), ('kept', 1), ('other', 0)");
    db.exec("INSERT INTO ph_sale_lines (id, sale_id) VALUES ('g1', 'gone'), ('g2', 'gone'), ('k1', 'kept'), ('o1', 'other')");
    db.exec("INSERT INTO ph_purchases (id, _dirty) VALUES ('p', 0)");
    db.exec("INSERT INTO ph_purchase_lines (id, purchase_id) VALUES ('pl', 'p')");
    probe(session)._context(QJsonObject {
        { "deletions", QJsonArray { QJsonObject { { "table_name", "ph_sales" }, { "row_id", "gone" } },
                                    QJsonObject { { "table_name", "ph_sales" }, { "row_id", "kept" } },
                                    QJsonObject { { "table_name", "ph_purchases" }, { "row_id", "p" } } } } });
    QStringList lines;
    for (const Row& r : db.q("SELECT id FROM ph_sale_lines ORDER BY id"))
        lines << r.value("id").toString();
    EXPECT_EQ(lines, (QStringList { "k1", "o1" }));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ph_purchase_lines"), 0);
    EXPECT_TRUE(db.find("ph_sales", "kept"));
}

// The server's order of the payment methods is read from the page's text;
// parsed JSON objects keep their keys sorted.
TEST(DeskContext, PaymentMethodsKeepTheServersOrder)
{
    SignedInDesk session;
    const QByteArray raw = R"({"cursor":"5","account":{"rate":1,"payment_methods":{"wallet":"محفظة","cash":"نقداً",)"
                           R"("card":"بطاقة \"فيزا\"","b\u0061nk":{"x":"{"}},"receipt_note":"شكراً"},)"
                           R"("rows":{"ph_sales":[{"id":"s","payment_methods":{"a":1}}]}})";
    probe(session)._context(QJsonDocument::fromJson(raw).object(), raw);
    QStringList keys;
    for (const auto& [key, label] : session->paymentMethods())
        keys << key;
    EXPECT_EQ(keys, (QStringList { "wallet", "cash", "card", "bank" }));
    // The stored account keeps the order for the next start.
    EXPECT_EQ(session.db().getJson("account")->value("payment_methods_order").toStringList(),
              (QStringList { "wallet", "cash", "card", "bank" }));
}
