#include "desk/core/db/schema.h"

#include <gtest/gtest.h>

using desk::Schema;

TEST(Schema, PharmacyListInOrder)
{
    const auto& list = Schema::forKind(QStringLiteral("pharmacy"));
    ASSERT_EQ(list.size(), 9);
    EXPECT_EQ(list.first().name, QStringLiteral("ph_suppliers"));
    EXPECT_EQ(list.last().name, QStringLiteral("ph_expenses"));
    EXPECT_TRUE(Schema::forKind(QStringLiteral("unknown")).isEmpty());
}

TEST(Schema, ColumnsOfTablesAndLines)
{
    EXPECT_EQ(Schema::columnsOf(QStringLiteral("ph_sale_lines")).size(), 10);
    EXPECT_EQ(Schema::columnsOf(QStringLiteral("ph_sales")).size(), 21);
    EXPECT_TRUE(Schema::columnsOf(QStringLiteral("no_such_table")).isEmpty());
    EXPECT_EQ(Schema::columnsOf(QStringLiteral("ph_purchase_lines")).first(), QStringLiteral("id"));
}

TEST(Schema, ClinicTablesReachableByName)
{
    const auto* t = Schema::table(QStringLiteral("cl_patients"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->serverOwned, QStringList { QStringLiteral("balance") });
    EXPECT_EQ(Schema::table(QStringLiteral("nope")), nullptr);
    EXPECT_EQ(Schema::parentOf(QStringLiteral("ph_sale_lines")),
        std::make_pair(QStringLiteral("ph_sales"), QStringLiteral("sale_id")));
}

TEST(Schema, ServerOwnedAndLabels)
{
    EXPECT_EQ(Schema::table(QStringLiteral("ph_items"))->serverOwned, QStringList { QStringLiteral("stock_units") });
    EXPECT_EQ(Schema::table(QStringLiteral("ph_customers"))->serverOwned.size(), 4);
    EXPECT_EQ(Schema::label(QStringLiteral("ph_batches")), QStringLiteral("الطبخات والصلاحية"));
    EXPECT_EQ(Schema::label(QStringLiteral("cl_perio_charts")), QStringLiteral("cl_perio_charts"));
    EXPECT_EQ(Schema::numericColumns().size(), 49);
}
