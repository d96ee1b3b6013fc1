#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/util/clock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>

using namespace desk;

namespace {

class DbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Clock::pin(QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC));
        m_db = LocalDb::open(m_dir.path());
        m_db->setWorkspaceId(7);
    }
    void TearDown() override { Clock::unpin(); }

    QString declaredType(const QString& table, const QString& column)
    {
        for (const Row& r : m_db->q(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            if (s(r.value("name")) == column)
                return s(r.value("type"));
        return {};
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LocalDb> m_db;
};

void rawExec(const QString& path, const char* sql)
{
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &h), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
}

} // namespace

TEST_F(DbTest, OpenCreatesEveryTableAndIndex)
{
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("velmora-pharmacy.db"))));
    EXPECT_EQ(s(m_db->one(QStringLiteral("PRAGMA journal_mode"))->first()), QStringLiteral("wal"));
    QStringList indexes;
    for (const Row& r : m_db->q(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")))
        indexes << s(r.value("name"));
    for (const char* want : { "ph_items_dirty", "ph_expenses_dirty", "ph_sale_lines_fk", "ph_purchase_lines_fk",
             "ix_ph_items__barcode_", "ix_ph_sales__sold_at_", "ix_ph_expenses__spent_on_",
             "ix_ph_payments__supplier_id_", "ix_ph_movements__item_id__batch_id__qty_units_", "ix_drugs__name_",
             "ix_drugs_skey_missing" })
        EXPECT_TRUE(indexes.contains(QString::fromLatin1(want))) << want;
    // Each table's dirty mark, each line table's parent, ten fixed and the catalogue's two;
    // a product's own come when it adds them (addToStore).
    EXPECT_EQ(indexes.size(), 9 + 2 + 10 + 2);
    EXPECT_EQ(declaredType(QStringLiteral("ph_items"), QStringLiteral("stock_units")), QStringLiteral("NUMERIC"));
    EXPECT_EQ(declaredType(QStringLiteral("ph_items"), QStringLiteral("name")), QStringLiteral("TEXT"));
    EXPECT_EQ(declaredType(QStringLiteral("ph_sale_lines"), QStringLiteral("returned_units")), QStringLiteral("NUMERIC"));
    // No clinic table is created.
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'cl_%'")), 0);
}

TEST_F(DbTest, AProductsAdditionsAreMadeOnceAndTheirTextIndexKeptInStep)
{
    const QString ahmad = m_db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("Ahmad Kassem") } });
    StoreAdditions additions { .name = QStringLiteral("test"),
                               .statements = { LocalDb::indexStatement(QStringLiteral("ph_customers (phone)")) },
                               .textIndexes = { { QStringLiteral("ph_customers"), QStringLiteral("name"),
                                                  QStringLiteral("COALESCE(d.name, '')"), { QStringLiteral("name") } } } };
    QSignalSpy announced(m_db.get(), &LocalDb::changed);
    m_db->addToStore(additions);
    EXPECT_EQ(announced.count(), 0); // an index is no change of the rows
    EXPECT_TRUE(m_db->one(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'ix_ph_customers__phone_'")).has_value());
    const auto found = [&](const char* text) {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers_fts WHERE ph_customers_fts MATCH ?"),
                            { QString::fromLatin1(text) });
    };
    // What was there is indexed when the index is made; what comes later once brought up to date.
    EXPECT_EQ(found("Kassem"), 1);
    m_db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("Hala Qabbani") } });
    m_db->update(QStringLiteral("ph_customers"), ahmad, { { QStringLiteral("name"), QStringLiteral("Ahmad Halabi") } });
    m_db->syncSearchIndexes();
    EXPECT_EQ(found("Qabbani"), 1);
    EXPECT_EQ(found("Kassem"), 0);
    EXPECT_EQ(found("Halabi"), 1);
    // Two letters read the index's terms.
    EXPECT_GT(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM temp.ph_customers_fts_terms")), 0);

    // Added again (every Pharmacy starting on the store adds them): nothing is made twice.
    m_db->addToStore(additions);
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers_fts")), 2);
    // A wipe empties the index with its rows.
    m_db->wipe();
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers_fts")), 0);
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers_fts_pending")), 0);
}

// A first download builds the secondary indexes of the tables it fills at its end; one
// cut by a crash leaves them missing, and the next start must make every one again.
TEST_F(DbTest, OpenMakesAgainEveryIndexAFirstDownloadDrops)
{
    auto indexes = [](LocalDb& db) {
        QStringList out;
        for (const Row& r : db.q(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                                                "NULL AND substr(tbl_name, 1, 3) = 'ph_' ORDER BY name")))
            out << s(r.value("name")) + QStringLiteral(": ") + s(r.value("sql"));
        return out;
    };
    const QStringList made = indexes(*m_db);
    ASSERT_FALSE(made.isEmpty());
    for (const Row& r : m_db->q(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                               "AND substr(tbl_name, 1, 3) = 'ph_'")))
        m_db->exec(QStringLiteral("DROP INDEX \"%1\"").arg(s(r.value("name"))));
    ASSERT_TRUE(indexes(*m_db).isEmpty());
    m_db.reset();
    m_db = LocalDb::open(m_dir.path());
    EXPECT_EQ(indexes(*m_db), made);
}

TEST(DbMigration, OlderFileGainsColumnsAndKeepsData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora-pharmacy.db"));
    // A file from an older build: fewer columns, no skey on drugs, no dirty marks on items.
    rawExec(path,
        "CREATE TABLE ph_items (id TEXT PRIMARY KEY, workspace_id TEXT, name TEXT, sell_price NUMERIC);"
        "INSERT INTO ph_items VALUES ('a1', '3', 'Panadol', 1500);"
        "CREATE TABLE drugs (id TEXT PRIMARY KEY, name TEXT, generic_name TEXT, strength TEXT, form TEXT, "
        "form_label TEXT, manufacturer TEXT, barcode TEXT, pack_units NUMERIC, strip_units NUMERIC, price NUMERIC, "
        "rx_only NUMERIC, search TEXT);"
        "INSERT INTO drugs (id, name, generic_name) VALUES ('d1', 'Panadol', 'Paracetamol');"
        "CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT);"
        "INSERT INTO kv VALUES ('last_email', 'a@b.c');");

    auto db = LocalDb::open(dir.path());
    const auto item = db->find(QStringLiteral("ph_items"), QStringLiteral("a1"));
    ASSERT_TRUE(item);
    EXPECT_EQ(s(item->value("name")), QStringLiteral("Panadol"));
    EXPECT_EQ(n(item->value("sell_price")), 1500);
    EXPECT_TRUE(item->contains(QStringLiteral("search_key")));
    EXPECT_TRUE(item->contains(QStringLiteral("stock_units")));
    EXPECT_EQ(i(item->value("_dirty")), 0);
    EXPECT_EQ(s(db->get(QStringLiteral("last_email"))), QStringLiteral("a@b.c"));

    QString stockType;
    for (const Row& r : db->q(QStringLiteral("PRAGMA table_info(ph_items)")))
        if (s(r.value("name")) == QLatin1String("stock_units"))
            stockType = s(r.value("type"));
    EXPECT_EQ(stockType, QStringLiteral("NUMERIC"));

    // The catalogue key backfill filled the old drug row.
    EXPECT_EQ(s(db->one(QStringLiteral("SELECT skey FROM drugs WHERE id = 'd1'"))->value("skey")),
        QStringLiteral("bndl brstml"));

    // A second start changes nothing.
    db.reset();
    db = LocalDb::open(dir.path());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items")), 1);
}

TEST_F(DbTest, InsertStampsCleansAndMarksDirty)
{
    QSignalSpy spy(m_db.get(), &LocalDb::changed);
    const QString id = m_db->insert(QStringLiteral("ph_customers"),
        { { "name", QStringLiteral("سامر") }, { "not_a_column", 5 }, { "created_at", QStringLiteral("2020-01-01 00:00:00") },
            { "updated_at", QStringLiteral("1999-01-01 00:00:00") } });
    EXPECT_EQ(id.size(), 26);
    EXPECT_EQ(spy.count(), 1);
    const auto row = m_db->find(QStringLiteral("ph_customers"), id);
    ASSERT_TRUE(row);
    EXPECT_EQ(s(row->value("workspace_id")), QStringLiteral("7"));
    EXPECT_EQ(s(row->value("created_at")), QStringLiteral("2020-01-01 00:00:00"));
    EXPECT_EQ(s(row->value("updated_at")), QStringLiteral("2026-12-15 10:00:00"));
    EXPECT_EQ(i(row->value("_dirty")), 1);
    EXPECT_FALSE(row->contains(QStringLiteral("not_a_column")));
}

TEST_F(DbTest, InsertWithExistingIdReplacesWholeRow)
{
    m_db->insert(QStringLiteral("ph_customers"), { { "id", "c1" }, { "name", "A" }, { "phone", "0999" } });
    m_db->insert(QStringLiteral("ph_customers"), { { "id", "c1" }, { "name", "B" } });
    const auto row = m_db->find(QStringLiteral("ph_customers"), QStringLiteral("c1"));
    EXPECT_EQ(s(row->value("name")), QStringLiteral("B"));
    EXPECT_TRUE(row->value("phone").isNull());
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers")), 1);
}

TEST_F(DbTest, InsertLineRowIsPlain)
{
    const QString id = m_db->insert(QStringLiteral("ph_sale_lines"),
        { { "sale_id", "s1" }, { "item_id", "i1" }, { "qty", 2 }, { "created_at", "x" } });
    EXPECT_EQ(id.size(), 26);
    const auto row = m_db->one(QStringLiteral("SELECT * FROM ph_sale_lines WHERE id = ?"), { id });
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->contains(QStringLiteral("workspace_id")));
    EXPECT_FALSE(row->contains(QStringLiteral("_dirty")));
    EXPECT_FALSE(row->contains(QStringLiteral("created_at")));
    EXPECT_EQ(n(row->value("qty")), 2);
}

TEST_F(DbTest, UpdateAlwaysMarksAndStamps)
{
    const QString id = m_db->insert(QStringLiteral("ph_items"), { { "name", "X" }, { "barcode", "123" } });
    m_db->exec(QStringLiteral("UPDATE ph_items SET _dirty = 0 WHERE id = ?"), { id });
    Clock::advance(5000);
    m_db->update(QStringLiteral("ph_items"), id, { { "name", "X" }, { "barcode", QVariant() } });
    const auto row = m_db->find(QStringLiteral("ph_items"), id);
    EXPECT_EQ(i(row->value("_dirty")), 1);
    EXPECT_EQ(s(row->value("updated_at")), QStringLiteral("2026-12-15 10:00:05"));
    EXPECT_TRUE(row->value("barcode").isNull());
    EXPECT_EQ(s(row->value("name")), QStringLiteral("X"));
}

TEST_F(DbTest, PlainExecLeavesMarksAlone)
{
    const QString id = m_db->insert(QStringLiteral("ph_items"), { { "name", "X" } });
    m_db->exec(QStringLiteral("UPDATE ph_items SET _dirty = 0 WHERE id = ?"), { id });
    const QString stamp = s(m_db->find(QStringLiteral("ph_items"), id)->value("updated_at"));
    Clock::advance(60'000);
    EXPECT_EQ(m_db->exec(QStringLiteral("UPDATE ph_items SET stock_units = 40 WHERE id = ?"), { id }), 1);
    const auto row = m_db->find(QStringLiteral("ph_items"), id);
    EXPECT_EQ(i(row->value("_dirty")), 0);
    EXPECT_EQ(s(row->value("updated_at")), stamp);
}

TEST_F(DbTest, TransactionCommitsOnceOrLeavesNoTrace)
{
    QSignalSpy spy(m_db.get(), &LocalDb::changed);
    const QString id = m_db->tx([&](Tx& t) {
        const QString a = t.insert(QStringLiteral("ph_sales"), { { "number", 1 } });
        t.insert(QStringLiteral("ph_sale_lines"), { { "sale_id", a } });
        t.update(QStringLiteral("ph_sales"), a, { { "total", 100 } });
        return a;
    });
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(n(m_db->find(QStringLiteral("ph_sales"), id)->value("total")), 100);

    spy.clear();
    EXPECT_THROW(m_db->tx([&](Tx& t) {
        t.insert(QStringLiteral("ph_sales"), { { "number", 2 } });
        t.insert(QStringLiteral("ph_sale_lines"), { { "sale_id", "x" } });
        throw std::runtime_error("refused");
    }),
        std::runtime_error);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_sales")), 1);
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_sale_lines")), 1);
    EXPECT_FALSE(m_db->inTransaction());

    // A failing statement also rolls back, and the store stays usable.
    EXPECT_THROW(m_db->tx([&](Tx& t) {
        t.insert(QStringLiteral("ph_sales"), { { "number", 3 } });
        t.exec(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
    }),
        DbError);
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_sales")), 1);
    m_db->insert(QStringLiteral("ph_sales"), { { "number", 4 } });
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_sales")), 2);
}

TEST_F(DbTest, NestedTransactionJoinsTheOuterOne)
{
    QSignalSpy spy(m_db.get(), &LocalDb::changed);
    EXPECT_THROW(m_db->tx([&](Tx& t) {
        t.insert(QStringLiteral("ph_expenses"), { { "amount", 1 } });
        m_db->tx([&](Tx& inner) { inner.insert(QStringLiteral("ph_expenses"), { { "amount", 2 } }); });
        throw std::runtime_error("late failure");
    }),
        std::runtime_error);
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_expenses")), 0);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(DbTest, AFailingListenerNeverTurnsACommitIntoAnError)
{
    int calls = 0;
    const auto throwing = QObject::connect(m_db.get(), &LocalDb::changed, [&] {
        ++calls;
        throw std::runtime_error("listener failed");
    });

    // The transaction committed: the caller gets its result, not an error.
    QString id;
    EXPECT_NO_THROW(id = m_db->tx([&](Tx& t) { return t.insert(QStringLiteral("ph_sales"), { { "number", 1 } }); }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(m_db->find(QStringLiteral("ph_sales"), id).has_value());
    EXPECT_FALSE(m_db->inTransaction());
    EXPECT_NO_THROW(m_db->tx([&](Tx& t) { t.insert(QStringLiteral("ph_sales"), { { "number", 2 } }); }));
    // A write outside a transaction is stored before it is announced, too.
    EXPECT_NO_THROW(m_db->insert(QStringLiteral("ph_sales"), { { "number", 3 } }));
    EXPECT_NO_THROW(m_db->touch());
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_sales")), 3);

    // The depth stayed right: a nested transaction still joins the outer one.
    QObject::disconnect(throwing);
    QSignalSpy spy(m_db.get(), &LocalDb::changed);
    EXPECT_NO_THROW(m_db->tx([&](Tx& t) {
        t.insert(QStringLiteral("ph_sales"), { { "number", 4 } });
        m_db->tx([&](Tx& inner) { inner.insert(QStringLiteral("ph_sales"), { { "number", 5 } }); });
    }));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(m_db->inTransaction());
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_sales")), 5);
}

TEST_F(DbTest, QueriesAndKeyValue)
{
    EXPECT_FALSE(m_db->find(QStringLiteral("ph_items"), QString()));
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT 1 WHERE 0")), 0);
    EXPECT_FALSE(m_db->one(QStringLiteral("SELECT 1 WHERE 0")));
    // Arguments are bound, never pasted: a quote is just text.
    m_db->insert(QStringLiteral("ph_items"), { { "name", "O'Brien" } });
    EXPECT_EQ(m_db->q(QStringLiteral("SELECT * FROM ph_items WHERE name = ?"), { "O'Brien" }).size(), 1);

    EXPECT_TRUE(m_db->get(QStringLiteral("missing")).isNull());
    m_db->put(QStringLiteral("missing"), QVariant()); // deleting an absent key is harmless
    m_db->put(QStringLiteral("k"), QStringLiteral("v1"));
    m_db->put(QStringLiteral("k"), QStringLiteral("v2"));
    EXPECT_EQ(s(m_db->get(QStringLiteral("k"))), QStringLiteral("v2"));
    m_db->putJson(QStringLiteral("members"), QVariantMap { { "list", QVariantList { QVariantMap { { "id", 1 } } } } });
    const auto members = m_db->getJson(QStringLiteral("members"));
    ASSERT_TRUE(members);
    EXPECT_EQ(members->value("list").toList().size(), 1);
    EXPECT_FALSE(m_db->getJson(QStringLiteral("nothing")));
    m_db->putJson(QStringLiteral("members"), std::nullopt);
    EXPECT_TRUE(m_db->get(QStringLiteral("members")).isNull());
    // A value that is no JSON object counts as absent; the text stays for whoever looks at it.
    for (const char* damaged : { "[1,2]", "{\"list\": [1,", "", "null", "\"text\"", "\x01\xff" }) {
        m_db->put(QStringLiteral("bad"), QString::fromLatin1(damaged));
        EXPECT_FALSE(m_db->getJson(QStringLiteral("bad"))) << damaged;
    }
    EXPECT_EQ(s(m_db->get(QStringLiteral("bad"))), QString::fromLatin1("\x01\xff"));
}

TEST_F(DbTest, PendingCountsRowsAndDeletions)
{
    const QString id = m_db->insert(QStringLiteral("ph_items"), { { "name", "A" } });
    m_db->update(QStringLiteral("ph_items"), id, { { "name", "B" } });
    m_db->update(QStringLiteral("ph_items"), id, { { "name", "C" } });
    m_db->insert(QStringLiteral("ph_sale_lines"), { { "sale_id", "s" } }); // lines carry no mark
    m_db->insert(QStringLiteral("ph_customers"), { { "name", "Z" } });
    m_db->exec(QStringLiteral("INSERT INTO _deletions VALUES ('ph_items', 'gone')"));
    EXPECT_EQ(m_db->pending(), 3);
}

TEST_F(DbTest, WipeEmptiesButKeepsTablesAndIndexes)
{
    m_db->insert(QStringLiteral("ph_sales"), { { "number", 1 } });
    m_db->insert(QStringLiteral("ph_sale_lines"), { { "sale_id", "s" } });
    m_db->exec(QStringLiteral("INSERT INTO drugs (id, name) VALUES ('d', 'x')"));
    m_db->exec(QStringLiteral("INSERT INTO _deletions VALUES ('ph_items', 'gone')"));
    m_db->put(QStringLiteral("link"), QStringLiteral("{}"));
    const double objects = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    QSignalSpy spy(m_db.get(), &LocalDb::changed);
    m_db->wipe();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(m_db->get(QStringLiteral("link")).isNull());
    for (const char* t : { "ph_sales", "ph_sale_lines", "drugs", "_deletions", "kv" })
        EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))), 0) << t;
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")), objects);
    EXPECT_EQ(m_db->pending(), 0);
}

TEST_F(DbTest, VacuumIntoPathWithApostrophe)
{
    const QString target = m_dir.filePath(QStringLiteral("copy o'clock.db"));
    m_db->insert(QStringLiteral("ph_items"), { { "name", "A" } });
    m_db->vacuumInto(target);
    ASSERT_TRUE(QFile::exists(target));
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(target.toUtf8().constData(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM ph_items", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(h);
}

// ---- failures a user can meet ----------------------------------------------------

namespace {

// A complete sentence for the user: Arabic words, no SQLite words, ends with a full stop.
::testing::AssertionResult userSentence(const QString& text)
{
    for (const QChar c : text)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return ::testing::AssertionFailure() << "Latin letters in: " << text.toStdString();
    if (text.size() < 20 || !text.endsWith(QLatin1Char('.')))
        return ::testing::AssertionFailure() << "not a sentence: " << text.toStdString();
    return ::testing::AssertionSuccess();
}

// The failure of `action`, which must fail with a DbError.
std::optional<DbError> failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// Every kind of failure reads as its own sentence; the reader's connection, read only
// by design, reads a refused write as a fault, not as a read-only file.
TEST(DbErrorText, EveryKindOfFailureHasItsSentence)
{
    const struct
    {
        int code;
        bool reading;
        const char* begins;
    } cases[] = {
        { SQLITE_FULL, false, "لا توجد مساحة كافية على القرص لحفظ العملية. أفرغ بعض المساحة ثم أعد المحاولة." },
        { SQLITE_IOERR_WRITE, false, "تعذّرت القراءة من القرص أو الكتابة عليه." },
        { SQLITE_IOERR_SHORT_READ, true, "تعذّرت القراءة من القرص أو الكتابة عليه." },
        { SQLITE_READONLY, false, "ملف بيانات البرنامج للقراءة فقط" },
        { SQLITE_READONLY_DBMOVED, false, "لم يعد ملف بيانات البرنامج أو مجلده في مكانه" },
        { SQLITE_CANTOPEN, false, "تعذّر فتح ملف بيانات البرنامج" },
        { SQLITE_BUSY, false, "ملف بيانات البرنامج مشغول ببرنامج آخر" },
        { SQLITE_BUSY_SNAPSHOT, true, "ملف بيانات البرنامج مشغول ببرنامج آخر" },
        { SQLITE_LOCKED, false, "ملف بيانات البرنامج مشغول ببرنامج آخر" },
        { SQLITE_CORRUPT, false, "ملف بيانات البرنامج تالف." },
        { SQLITE_NOTADB, true, "ملف بيانات البرنامج تالف." },
        { SQLITE_NOMEM, false, "لا تكفي ذاكرة الجهاز" },
        { SQLITE_CONSTRAINT_TRIGGER, false, "تعذّر تنفيذ العملية على قاعدة بيانات الجهاز" },
        { SQLITE_ERROR, false, "تعذّر تنفيذ العملية على قاعدة بيانات الجهاز" },
        { SQLITE_ERROR, true, "تعذّرت قراءة البيانات من قاعدة بيانات الجهاز" },
        { SQLITE_READONLY, true, "تعذّرت قراءة البيانات من قاعدة بيانات الجهاز" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QString text = DbError::userText(c.code, c.reading);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.begins))) << text.toStdString();
        EXPECT_TRUE(userSentence(text));
    }
    const DbError e(SQLITE_FULL, QStringLiteral("database or disk is full in \"COMMIT\""));
    EXPECT_EQ(QString::fromUtf8(e.what()), DbError::userText(SQLITE_FULL));
    EXPECT_EQ(e.message(), DbError::userText(SQLITE_FULL));
    EXPECT_EQ(e.technical(), "database or disk is full in \"COMMIT\"");
}

// A full disk (the store may not grow: SQLite's page limit, which fails exactly where a
// full disk does, as the file must grow), a lock another program holds beyond the wait:
// each refusal says so, leaves nothing half-written, and the next try succeeds once the
// cause is gone.
TEST_F(DbTest, AFullDiskOrAHeldLockRefusesSafelyAndPassesOnce)
{
    m_db->insert(QStringLiteral("ph_customers"), { { "name", "قبل" } });
    const auto write = [&] {
        m_db->tx([&](Tx& t) {
            for (int k = 0; k < 200; ++k)
                t.insert(QStringLiteral("ph_customers"), { { "name", QStringLiteral("زبون %1 ").arg(k).repeated(8) } });
        });
    };

    const qint64 pages = qint64(m_db->scalar(QStringLiteral("PRAGMA page_count")));
    m_db->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    const std::optional<DbError> full = failureOf(write);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->code() & 0xff, SQLITE_FULL);
    EXPECT_EQ(full->message(), QStringLiteral("لا توجد مساحة كافية على القرص لحفظ العملية. أفرغ بعض المساحة ثم أعد المحاولة."));
    EXPECT_TRUE(full->technical().contains(QStringLiteral("full"))) << full->technical().toStdString();
    EXPECT_FALSE(m_db->inTransaction());
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers")), 1);
    m_db->exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    write();
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers")), 201);

    // Another program writes the file and keeps it for longer than the store waits.
    m_db->exec(QStringLiteral("PRAGMA busy_timeout = 50"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_db->path().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::optional<DbError> busy = failureOf(write);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->code() & 0xff, SQLITE_BUSY);
    EXPECT_TRUE(busy->message().startsWith(QStringLiteral("ملف بيانات البرنامج مشغول ببرنامج آخر"))) << busy->message().toStdString();
    EXPECT_FALSE(m_db->inTransaction());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    write();
    EXPECT_EQ(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers")), 401);
}

// A read-only copy of the file, a damaged file, the folder removed under a running
// program: each says what happened. Writing into a file no longer in its folder would
// lose the write when the program ends: it is refused.
TEST_F(DbTest, AReadOnlyCopyADamagedFileAndAFolderGoneSayWhatHappened)
{
    m_db->insert(QStringLiteral("ph_customers"), { { "name", "أ" } });
    m_db->checkpoint();

    QTemporaryDir copies;
    const QString copy = copies.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(copy));
    const QString copied = QDir(copy).filePath(QString::fromLatin1(LocalDb::kFileName));
    ASSERT_TRUE(QFile::copy(m_db->path(), copied));
    // A read-only connection fails as a read-only file does (a superuser writes files
    // whatever their mode says, so the mode alone would prove nothing here).
    const auto readOnly = LocalDb::openForReading(copied);
    EXPECT_EQ(readOnly->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers")), 1);
    const std::optional<DbError> refused
        = failureOf([&] { readOnly->exec(QStringLiteral("INSERT INTO ph_customers (id, name) VALUES ('x', 'ب')")); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code() & 0xff, SQLITE_READONLY);
    EXPECT_TRUE(refused->message().startsWith(QStringLiteral("ملف بيانات البرنامج للقراءة فقط"))) << refused->message().toStdString();

    // Not a database at all (overwritten by something else).
    const QString damaged = copies.filePath(QStringLiteral("damaged"));
    ASSERT_TRUE(QDir().mkpath(damaged));
    QFile garbage(QDir(damaged).filePath(QString::fromLatin1(LocalDb::kFileName)));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    const std::optional<DbError> notADb = failureOf([&] { LocalDb::open(damaged); });
    ASSERT_TRUE(notADb);
    EXPECT_EQ(notADb->code() & 0xff, SQLITE_NOTADB);
    EXPECT_EQ(notADb->message(), DbError::userText(SQLITE_NOTADB));

    // The folder removed while the program runs.
    const QString gone = copies.filePath(QStringLiteral("gone"));
    auto store = LocalDb::open(gone);
    store->insert(QStringLiteral("ph_customers"), { { "name", "أ" } });
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const std::optional<DbError> moved
        = failureOf([&] { store->tx([](Tx& t) { t.insert(QStringLiteral("ph_customers"), { { "name", "ب" } }); }); });
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->code(), SQLITE_READONLY_DBMOVED);
    EXPECT_TRUE(moved->message().startsWith(QStringLiteral("لم يعد ملف بيانات البرنامج أو مجلده في مكانه"))) << moved->message().toStdString();
    EXPECT_FALSE(store->inTransaction());
    EXPECT_THROW(store->insert(QStringLiteral("ph_customers"), { { "name", "ج" } }), DbError);
    EXPECT_EQ(store->scalar(QStringLiteral("SELECT COUNT(*) FROM ph_customers")), 1);
}
