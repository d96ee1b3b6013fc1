// Push and changes: rows stored once, lines with their parents, versions, ledger columns, roles, pages and the cursor.
#include "devserver/tests/dev_server_fixture.h"

TEST_F(DevServerTest, PushSentTwiceStoresEachRowOnce)
{
    const QJsonObject tables{{QStringLiteral("ph_sales"), QJsonArray{sale(QStringLiteral("S1"), 300, 300)}},
                             {QStringLiteral("ph_expenses"),
                              QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 5000}})}}};
    const QJsonObject children{{QStringLiteral("ph_sale_lines"), saleLines(QStringLiteral("S1"), 3)}};
    const QJsonObject first = push(tables, children);
    EXPECT_EQ(first.value(QStringLiteral("stored")).toInt(), 2);
    const qint64 seq = server.currentSeq();

    const QJsonObject second = push(tables, children);
    EXPECT_EQ(second.value(QStringLiteral("stored")).toInt(), 0);
    EXPECT_TRUE(second.value(QStringLiteral("problems")).toArray().isEmpty());
    EXPECT_EQ(server.currentSeq(), seq);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_sales")), 1);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_expenses")), 1);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_sale_lines")), 3);
}

TEST_F(DevServerTest, ChangedLinesReplaceTheParentsLines)
{
    push({{QStringLiteral("ph_sales"), QJsonArray{sale(QStringLiteral("S1"), 300, 300)}}},
         {{QStringLiteral("ph_sale_lines"), saleLines(QStringLiteral("S1"), 3)}});
    QJsonObject updated = sale(QStringLiteral("S1"), 200, 200);
    updated.insert(QStringLiteral("updated_at"), QStringLiteral("2026-12-01 11:00:00"));
    push({{QStringLiteral("ph_sales"), QJsonArray{updated}}}, {{QStringLiteral("ph_sale_lines"), saleLines(QStringLiteral("S1"), 2)}});
    EXPECT_EQ(server.storedLines(ws, QStringLiteral("ph_sale_lines"), QStringLiteral("S1")).size(), 2);
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_sales"), QStringLiteral("S1")).value(QStringLiteral("total")).toDouble(), 200);
}

TEST_F(DevServerTest, AnOlderVersionDoesNotOverwriteANewerOne)
{
    QJsonObject newer = row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 7000},
                             {QStringLiteral("updated_at"), QStringLiteral("2026-12-02 09:00:00")}});
    push({{QStringLiteral("ph_expenses"), QJsonArray{newer}}});
    const QString cursor = pull().first().value(QStringLiteral("cursor")).toString();
    push({{QStringLiteral("ph_expenses"),
           QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 1000}})}}});
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E1")).value(QStringLiteral("amount")).toDouble(), 7000);
    // The device that sent the stale version gets the stored one back.
    const QJsonArray back = pull(cursor).first().value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_expenses")).toArray();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].toObject().value(QStringLiteral("amount")).toDouble(), 7000);
}

TEST_F(DevServerTest, ServerOwnedColumnsFollowTheLedgerAcrossDevices)
{
    const QString second = pair(QStringLiteral("owner@test.example"), QStringLiteral("pw-owner"));
    push({{QStringLiteral("ph_items"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("I1")}, {QStringLiteral("pack_units"), 10},
                                                        {QStringLiteral("stock_units"), 999}})}},
          {QStringLiteral("ph_batches"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("B1")}, {QStringLiteral("item_id"), QStringLiteral("I1")},
                                                          {QStringLiteral("qty_units"), 999}})}},
          {QStringLiteral("ph_movements"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("M1")}, {QStringLiteral("item_id"), QStringLiteral("I1")},
                                                            {QStringLiteral("batch_id"), QStringLiteral("B1")}, {QStringLiteral("qty_units"), 100}})}}});
    // The second till sells 30 units from the same batch.
    push({{QStringLiteral("ph_movements"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("M2")}, {QStringLiteral("item_id"), QStringLiteral("I1")},
                                                            {QStringLiteral("batch_id"), QStringLiteral("B1")}, {QStringLiteral("qty_units"), -30}})}}},
         {}, {}, second);
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_batches"), QStringLiteral("B1")).value(QStringLiteral("qty_units")).toDouble(), 70);
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_items"), QStringLiteral("I1")).value(QStringLiteral("stock_units")).toDouble(), 70);

    // Customer: two credit sales open 3,000 and 2,000, one payment of 1,000; an overpaid sale counts 0.
    push({{QStringLiteral("ph_customers"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("C1")}, {QStringLiteral("balance"), 0}})}},
          {QStringLiteral("ph_sales"), QJsonArray{sale(QStringLiteral("S1"), 5000, 2000, QStringLiteral("C1")),
                                                  sale(QStringLiteral("S2"), 2000, 0, QStringLiteral("C1")),
                                                  sale(QStringLiteral("S3"), 1000, 1500, QStringLiteral("C1"))}},
          {QStringLiteral("ph_payments"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("P1")}, {QStringLiteral("customer_id"), QStringLiteral("C1")},
                                                           {QStringLiteral("amount"), 1000}})}}});
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_customers"), QStringLiteral("C1")).value(QStringLiteral("balance")).toDouble(), 4000);

    // Supplier: invoice 10,000 with discount 500 and 2,000 paid.
    push({{QStringLiteral("ph_suppliers"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("U1")}, {QStringLiteral("name"), QStringLiteral("مورد")}})}},
          {QStringLiteral("ph_purchases"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("PU1")}, {QStringLiteral("supplier_id"), QStringLiteral("U1")},
                                                            {QStringLiteral("total"), 10000}, {QStringLiteral("discount"), 500},
                                                            {QStringLiteral("paid"), 2000}})}}});
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_suppliers"), QStringLiteral("U1")).value(QStringLiteral("balance")).toDouble(), 7500);
}

TEST_F(DevServerTest, RowsTheUsersRoleMayNotWriteAreReported)
{
    const QJsonObject answer = push({{QStringLiteral("ph_expenses"),
                                      QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 100},
                                                      {QStringLiteral("user_id"), assistant}}),
                                                 row({{QStringLiteral("id"), QStringLiteral("E2")}, {QStringLiteral("amount"), 100},
                                                      {QStringLiteral("user_id"), owner}})}}});
    const QJsonArray problems = answer.value(QStringLiteral("problems")).toArray();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].toObject().value(QStringLiteral("table")).toString(), QStringLiteral("ph_expenses"));
    EXPECT_EQ(problems[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("E1"));
    EXPECT_EQ(problems[0].toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("not_allowed"));
    EXPECT_TRUE(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E1")).isEmpty());
    EXPECT_FALSE(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E2")).isEmpty());

    server.addMember(ws, assistant, QStringLiteral("assistant"), {QStringLiteral("expenses")});
    EXPECT_TRUE(push({{QStringLiteral("ph_expenses"),
                       QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 100},
                                       {QStringLiteral("user_id"), assistant}})}}})
                    .value(QStringLiteral("problems")).toArray().isEmpty());
}

TEST_F(DevServerTest, APageNeverSplitsAParentFromItsLines)
{
    server.setPageSize(5);
    QJsonArray sales, lines, expenses;
    for (int k = 0; k < 6; ++k) {
        const QString id = QStringLiteral("S%1").arg(k);
        sales.append(sale(id, 300, 300));
        for (const auto& l : saleLines(id, k == 3 ? 7 : 3)) // S3 alone is larger than a page
            lines.append(l);
    }
    for (int k = 0; k < 10; ++k)
        expenses.append(row({{QStringLiteral("id"), QStringLiteral("E%1").arg(k)}, {QStringLiteral("amount"), 10}}));
    push({{QStringLiteral("ph_sales"), sales}, {QStringLiteral("ph_expenses"), expenses}},
         {{QStringLiteral("ph_sale_lines"), lines}});

    const auto pages = pull();
    EXPECT_GT(pages.size(), 4);
    QSet<QString> seenSales, seenExpenses;
    for (const auto& page : pages) {
        const QJsonArray pageSales = page.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_sales")).toArray();
        const QJsonArray pageLines = page.value(QStringLiteral("children")).toObject().value(QStringLiteral("ph_sale_lines")).toArray();
        const QJsonArray pageExpenses = page.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_expenses")).toArray();
        int size = int(pageSales.size() + pageLines.size() + pageExpenses.size());
        EXPECT_TRUE(size <= 5 || pageSales.size() == 1) << "page of " << size;
        QMap<QString, int> linesPerSale;
        for (const auto& l : pageLines)
            ++linesPerSale[l.toObject().value(QStringLiteral("sale_id")).toString()];
        for (const auto& s : pageSales) {
            const QString id = s.toObject().value(QStringLiteral("id")).toString();
            EXPECT_EQ(linesPerSale.value(id), id == QStringLiteral("S3") ? 7 : 3) << id.toStdString();
            EXPECT_FALSE(seenSales.contains(id));
            seenSales.insert(id);
        }
        EXPECT_EQ(linesPerSale.size(), pageSales.size()); // no line without its parent on the page
        for (const auto& e : pageExpenses)
            seenExpenses.insert(e.toObject().value(QStringLiteral("id")).toString());
        if (&page != &pages.first()) {
            EXPECT_FALSE(page.contains(QStringLiteral("members"))); // the context comes with the first page only
        }
    }
    EXPECT_EQ(seenSales.size(), 6);
    EXPECT_EQ(seenExpenses.size(), 10);
    EXPECT_FALSE(pages.last().value(QStringLiteral("next")).isObject());
}

TEST_F(DevServerTest, TheCursorOnlyMovesForward)
{
    const QString c1 = pull().first().value(QStringLiteral("cursor")).toString();
    ASSERT_FALSE(c1.isEmpty());
    const QJsonObject again = pull(c1).first();
    EXPECT_EQ(again.value(QStringLiteral("cursor")).toString(), c1);
    EXPECT_TRUE(again.value(QStringLiteral("rows")).toObject().isEmpty());
    EXPECT_TRUE(again.value(QStringLiteral("drugs")).toArray().isEmpty());

    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 10}})}}});
    const QJsonObject after = pull(c1).first();
    const QString c2 = after.value(QStringLiteral("cursor")).toString();
    EXPECT_GT(c2.toLongLong(), c1.toLongLong());
    EXPECT_EQ(after.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_expenses")).toArray().size(), 1);

    const QString future = QString::number(c2.toLongLong() + 1000);
    EXPECT_EQ(pull(future).first().value(QStringLiteral("cursor")).toString(), future);
}

TEST_F(DevServerTest, FirstPageCarriesTheContextAndDeltas)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Panadol")},
                                        {QStringLiteral("generic_name"), QStringLiteral("Paracetamol")},
                                        {QStringLiteral("rx_only"), false}});
    server.setMemberActive(ws, assistant, false);
    const QJsonObject first = pull().first();
    EXPECT_EQ(first.value(QStringLiteral("workspace")).toObject().value(QStringLiteral("id")).toInteger(), ws);
    EXPECT_TRUE(first.value(QStringLiteral("account")).isObject());
    const QJsonArray members = first.value(QStringLiteral("members")).toArray();
    ASSERT_EQ(members.size(), 2);
    for (const auto& m : members)
        if (m.toObject().value(QStringLiteral("id")).toInteger() == assistant) {
            EXPECT_FALSE(m.toObject().value(QStringLiteral("is_active")).toBool());
        }
    const QJsonArray drugs = first.value(QStringLiteral("drugs")).toArray();
    ASSERT_EQ(drugs.size(), 1);
    EXPECT_EQ(drugs[0].toObject().value(QStringLiteral("id")).toInteger(), drug);
    const QString cursor = first.value(QStringLiteral("cursor")).toString();

    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 10}})}}});
    push({}, {}, QJsonArray{QJsonObject{{QStringLiteral("table_name"), QStringLiteral("ph_expenses")},
                                        {QStringLiteral("row_id"), QStringLiteral("E1")}}});
    EXPECT_TRUE(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E1")).isEmpty());
    const QJsonArray deletions = pull(cursor).first().value(QStringLiteral("deletions")).toArray();
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions[0].toObject().value(QStringLiteral("table_name")).toString(), QStringLiteral("ph_expenses"));
    EXPECT_EQ(deletions[0].toObject().value(QStringLiteral("row_id")).toString(), QStringLiteral("E1"));
}

TEST_F(DevServerTest, WorkspacesKeepTheirRowsApart)
{
    const QString foreign = pair(QStringLiteral("stranger@test.example"), QStringLiteral("pw-str"));
    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 10}})}}},
         {}, {}, foreign);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_expenses")), 0);
    EXPECT_EQ(server.rowCount(other, QStringLiteral("ph_expenses")), 1);
    EXPECT_TRUE(pull().first().value(QStringLiteral("rows")).toObject().isEmpty());
}

// Every pushed row the server does not store as sent comes back in `problems`,
// so that no device loses an edit without hearing of it.
TEST_F(DevServerTest, EveryRowNotTakenIsReported)
{
    push({{QStringLiteral("ph_customers"),
           QJsonArray{row({{QStringLiteral("id"), QStringLiteral("C1")}, {QStringLiteral("name"), QStringLiteral("newer")},
                           {QStringLiteral("updated_at"), QStringLiteral("2026-12-02 09:00:00")}})}}});
    const QJsonObject answer = push(
        {{QStringLiteral("ph_customers"),
          QJsonArray{row({{QStringLiteral("id"), QStringLiteral("C1")}, {QStringLiteral("name"), QStringLiteral("older")},
                          {QStringLiteral("updated_at"), QStringLiteral("2026-12-02 08:00:00")}}),
                     row({{QStringLiteral("name"), QStringLiteral("no id")}}),
                     row({{QStringLiteral("id"), QStringLiteral("C2")}, {QStringLiteral("name"), QStringLiteral("taken")}})}},
         {QStringLiteral("cl_patients"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("P1")}})}}});
    QStringList reported;
    for (const QJsonValue& p : answer.value(QStringLiteral("problems")).toArray()) {
        const QJsonObject o = p.toObject();
        reported << o.value(QStringLiteral("table")).toString() + QLatin1Char('/') + o.value(QStringLiteral("id")).toString()
                        + QLatin1Char('/') + o.value(QStringLiteral("reason")).toString();
    }
    reported.sort();
    EXPECT_EQ(reported, (QStringList{QStringLiteral("cl_patients/P1/unknown_table"), QStringLiteral("ph_customers//no_id"),
                                     QStringLiteral("ph_customers/C1/stale")}));
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_customers"), QStringLiteral("C1")).value(QStringLiteral("name")).toString(),
              QStringLiteral("newer"));
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_customers"), QStringLiteral("C2")).value(QStringLiteral("name")).toString(),
              QStringLiteral("taken"));
}
