#include "trade_fixture.h"

#include <sqlite3.h>

namespace pharmacy::test {
namespace {

// A sale that the store cannot keep (the disk full, the file held by another program
// for longer than the store waits) is refused with a sentence saying what happened and
// what to do; nothing of it is written, and the same sale goes through once the cause
// is gone.
class StoreFailure : public TradeFixture
{
protected:
    void SetUp() override
    {
        TradeFixture::SetUp();
        // Enough lines that the sale's rows need pages the store does not have yet.
        for (int k = 0; k < 40; ++k) {
            const Row item = addItem();
            addBatch(desk::s(item["id"]), {}, 50);
            cart << line(item, 1);
        }
    }

    // The sentence of the refusal, or "sold" when the sale went through.
    QString sell()
    {
        try {
            ph->sell(cart, {}, QStringLiteral("cash"), std::nullopt, 0);
            return QStringLiteral("sold");
        } catch (const desk::UserError& e) {
            return e.message();
        }
    }

    QList<CartLine> cart;
};

TEST_F(StoreFailure, AFullDiskRefusesTheSaleUntilThereIsRoom)
{
    // SQLite's page limit: the file may not grow, and SQLite fails exactly where a full
    // disk fails it (the same code, the same rollback).
    db().exec(QStringLiteral("PRAGMA max_page_count = %1").arg(qint64(db().scalar(QStringLiteral("PRAGMA page_count")))));
    const QString before = snapshot();
    EXPECT_EQ(sell(), QStringLiteral("لا توجد مساحة كافية على القرص لحفظ العملية. أفرغ بعض المساحة ثم أعد المحاولة."));
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(desk::s(db().one(QStringLiteral("PRAGMA integrity_check"))->value(QStringLiteral("integrity_check"))),
              QStringLiteral("ok"));

    db().exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    EXPECT_EQ(sell(), QStringLiteral("sold"));
    EXPECT_EQ(rows(QStringLiteral("ph_sales")), 1);
    EXPECT_EQ(rows(QStringLiteral("ph_sale_lines")), 40);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(StoreFailure, AFileHeldByAnotherProgramRefusesTheSaleUntilItIsLetGo)
{
    db().exec(QStringLiteral("PRAGMA busy_timeout = 50")); // the program waits 5 s
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db().path().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString before = snapshot();
    EXPECT_EQ(sell(), desk::DbError::userText(SQLITE_BUSY));
    EXPECT_TRUE(sell().startsWith(QStringLiteral("ملف بيانات البرنامج مشغول ببرنامج آخر")));
    EXPECT_EQ(snapshot(), before);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(sell(), QStringLiteral("sold"));
    EXPECT_TRUE(ledgerConsistent());
}

} // namespace
} // namespace pharmacy::test
