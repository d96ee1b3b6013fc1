// The searches' copies in memory replay SQLite's LIKE: the same answer as SQLite for
// patterns and texts of every kind (wildcards anywhere, letters in either case, Arabic,
// letters outside the BMP, NUL characters), and a copy is taken for current only at the
// version of its table.
#include "pharmacy_fixture.h"

#include "pharmacy/core/search_memory.h"

#include <QRandomGenerator>

namespace pharmacy::test {
namespace {

using LikeMemory = PharmacyFixture;

TEST_F(LikeMemory, AnswersAsSQLiteDoes)
{
    // Short texts and patterns over an alphabet that meets every branch of the matcher.
    const QStringList pieces = { "a", "A", "b", "B", "z", "%", "_", " ", "é", "É", "ب", "أ", "٥", "5", "𝒜", "ẞ", "ss",
                                 QString(QChar(0)), "\\", "'", "ab", "%a", "a%", "_b" };
    QRandomGenerator rng(31);
    const auto make = [&](int most) {
        QString out;
        for (int k = rng.bounded(most + 1); k > 0; --k)
            out += pieces[rng.bounded(int(pieces.size()))];
        return out;
    };
    int matched = 0;
    for (int k = 0; k < 20000; ++k) {
        const QString text = make(7);
        const QString pattern = k % 5 == 0 ? QLatin1Char('%') + make(3) + QLatin1Char('%') : make(5);
        const bool sqlite = db().scalar(QStringLiteral("SELECT ? LIKE ?"), { text, pattern }) != 0;
        const memory::Like like(pattern);
        QByteArray folded = memory::foldAscii(text.toUtf8());
        folded.truncate(folded.indexOf('\0') >= 0 ? folded.indexOf('\0') : folded.size());
        ASSERT_EQ(like.matchesFolded(folded.constData(), folded.size()), sqlite)
            << "\"" << text.toStdString() << "\" LIKE \"" << pattern.toStdString() << "\"";
        matched += sqlite;
    }
    EXPECT_GT(matched, 2000); // both answers met often
}

TEST_F(LikeMemory, ACopyIsCurrentOnlyAtItsTablesVersion)
{
    addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") } });
    addDrug({ { QStringLiteral("name"), QStringLiteral("Panadol Extra") } });
    ASSERT_TRUE(ph->loadSearchMemory());
    EXPECT_GT(ph->searchMemoryBytes(), 0);
    // A write of a column that is not searched keeps the copies; a searched one does not.
    db().exec(QStringLiteral("UPDATE ph_items SET sell_price = 5, stock_units = 0"));
    db().exec(QStringLiteral("UPDATE drugs SET price = 7"));
    const qint64 items = memory::versionOf(db(), "items");
    const qint64 drugs = memory::versionOf(db(), "drugs");
    db().exec(QStringLiteral("UPDATE ph_items SET stock_units = 3"));
    EXPECT_EQ(memory::versionOf(db(), "items"), items + 1);
    db().exec(QStringLiteral("UPDATE drugs SET skey = 'x'"));
    EXPECT_EQ(memory::versionOf(db(), "drugs"), drugs + 1);
    db().exec(QStringLiteral("UPDATE ph_items SET stock_units = 9"));
    EXPECT_EQ(memory::versionOf(db(), "items"), items + 1); // still in stock: the same order
    // A store without the versions (not prepared by the pharmacy) is searched by SQL.
    db().exec(QStringLiteral("DROP TABLE ph_search_versions"));
    EXPECT_EQ(memory::versionOf(db(), "items"), -1);
    EXPECT_FALSE(ph->loadSearchMemory());
    EXPECT_EQ(ids(ph->searchItems(QStringLiteral("pan"), 12)), plainItems(db(), QStringLiteral("pan"), 12));
}

// The navigation makes a fresh Pharmacy at each announcement: they share the copies of
// their store, read once, and keep them only while one of them lives.
TEST_F(LikeMemory, PharmaciesOverOneStoreShareItsCopies)
{
    addItem({ { QStringLiteral("name"), QStringLiteral("Panadol") } });
    addDrug({ { QStringLiteral("name"), QStringLiteral("Panadol Extra") } });
    ASSERT_TRUE(ph->loadSearchMemory());
    const qint64 bytes = ph->searchMemoryBytes();
    auto next = std::make_unique<Pharmacy>(session());
    EXPECT_EQ(next->searchMemoryBytes(), bytes);
    EXPECT_EQ(ids(next->searchItems(QStringLiteral("pan"), 12)), plainItems(db(), QStringLiteral("pan"), 12));
    // Once every Pharmacy has gone, the next one reads them again.
    ph.reset();
    next.reset();
    Pharmacy later(session());
    EXPECT_EQ(later.searchMemoryBytes(), 0);
    EXPECT_TRUE(later.loadSearchMemory());
    EXPECT_EQ(later.searchMemoryBytes(), bytes);
}

} // namespace
} // namespace pharmacy::test
