/*
 * Exercises a sync server for pharmacy tills, mostly by passing requests straight to handle() and
 * checking both the reply and the rows the server then holds. The fixture builds two workspaces
 * and three accounts, pairs one device, and keeps its token as the default identity for the call,
 * push and pull helpers. Data goes in through push as parent rows, child lines and deletions, and
 * comes back through pull as pages chained by a cursor and a resume value. The fault and shutdown
 * tests at the end start a real listener on the loopback address instead, because refused
 * connections and altered answers have to be seen from a client.
 */
#include "devserver/dev_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using desk::DevServer;

// Google Test finds this printer by argument-dependent lookup, so it must sit in the global
// namespace beside QString and not in the anonymous namespace below. It makes a failed comparison
// show readable text, converted to UTF-8 and quoted, so that empty strings are visible too.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Encodes an object for two uses: as a POST body, and as the text of the resume query value when a
// pull asks for its next page.
QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Builds a parent row from key and value pairs and stamps it. Unless the caller passes its own
// times, every row carries 2026-12-01 10:00:00, so tests about newer and older versions set
// updated_at explicitly relative to that moment. A key listed twice keeps its last value, because
// insert replaces.
QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> values)
{
    QJsonObject o;
    for (const auto& [k, v] : values)
        o.insert(k, v);
    // The defaults come after the copy and are added only when missing, so a time given by the
    // caller wins.
    if (!o.contains(QStringLiteral("created_at")))
        o.insert(QStringLiteral("created_at"), QStringLiteral("2026-12-01 10:00:00"));
    if (!o.contains(QStringLiteral("updated_at")))
        o.insert(QStringLiteral("updated_at"), QStringLiteral("2026-12-01 10:00:00"));
    return o;
}

// Handles requests in-process, as a paired device of the test pharmacy.
class DevServerTest : public ::testing::Test
{
protected:
    // The order matters: addMember needs the ids returned by addWorkspace and addAccount, and
    // pairing needs the membership. The owner belongs to one workspace here, so pairing without
    // naming a workspace is unambiguous; a test that adds a second membership gets a 409 instead.
    void SetUp() override
    {
        ws = server.addWorkspace(QStringLiteral("test-ph"), QStringLiteral("صيدلية الاختبار"));
        other = server.addWorkspace(QStringLiteral("other-ph"), QStringLiteral("صيدلية أخرى"));
        owner = server.addAccount(QStringLiteral("owner@test.example"), QStringLiteral("Owner"), QStringLiteral("pw-owner"));
        assistant = server.addAccount(QStringLiteral("asst@test.example"), QStringLiteral("Assistant"), QStringLiteral("pw-asst"));
        stranger = server.addAccount(QStringLiteral("stranger@test.example"), QStringLiteral("Stranger"), QStringLiteral("pw-str"));
        server.addMember(ws, owner, QStringLiteral("owner"));
        server.addMember(ws, assistant, QStringLiteral("assistant"));
        server.addMember(other, stranger, QStringLiteral("owner"));
        token = pair(QStringLiteral("owner@test.example"), QStringLiteral("pw-owner"));
        // A fatal failure in SetUp keeps the test body from running, so a broken pairing shows up
        // here once and not as a string of 401 answers later.
        ASSERT_FALSE(token.isEmpty());
    }

    // Sends one request in-process under a device token. An empty `as` falls back to the fixture's
    // token, so this helper cannot send a request without a token; tests that need that call
    // server.handle directly. The body is used for POST alone, and a POST without one still sends
    // an empty JSON object.
    DevServer::Reply call(const QString& method, const QString& path, const QJsonObject& body = {},
                          const QVariantMap& query = {}, const QString& as = {})
    {
        return server.handle(method, path, query, as.isEmpty() ? token : as, method == QStringLiteral("POST") ? json(body) : QByteArray());
    }

    // Pairs a new device and returns its token, or an empty string when the reply has none, as
    // with a refusal. The fixture's own token is left alone, so a test can hold several devices at
    // once. An omitted workspace travels as JSON null.
    QString pair(const QString& email, const QString& password, const QJsonValue& workspace = QJsonValue())
    {
        const auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                     json({{QStringLiteral("email"), email},
                                           {QStringLiteral("password"), password},
                                           {QStringLiteral("workspace"), workspace},
                                           {QStringLiteral("kind"), QStringLiteral("pharmacy")}}));
        return r.body.value(QStringLiteral("token")).toString();
    }

    // Sends one push and returns the whole reply, so callers can read `stored` and `problems`. A
    // push with rejected rows still answers 200, which is why the status check here also holds for
    // tests that expect problems. The check is non-fatal because fatal assertions need a function
    // returning void.
    QJsonObject push(const QJsonObject& tables, const QJsonObject& children = {}, const QJsonArray& deletions = {},
                     const QString& as = {})
    {
        const auto r = call(QStringLiteral("POST"), QStringLiteral("push"),
                            {{QStringLiteral("tables"), tables},
                             {QStringLiteral("children"), children},
                             {QStringLiteral("deletions"), deletions}},
                            {}, as);
        EXPECT_EQ(r.status, 200) << r.body.value(QStringLiteral("message")).toString().toStdString();
        return r.body;
    }

    // Every page of one pull; the pages as received.
    QList<QJsonObject> pull(const QString& since = {})
    {
        // The result holds at least one page, since the first reply is appended before the loop
        // can end; callers rely on that when they take first() or last().
        QList<QJsonObject> pages;
        QVariantMap query;
        if (!since.isEmpty())
            query.insert(QStringLiteral("since"), since);
        // The bound turns a server that keeps handing out a next page into a finite loop instead
        // of a test that hangs.
        for (int guard = 0; guard < 1000; ++guard) {
            const auto r = call(QStringLiteral("GET"), QStringLiteral("changes"), {}, query);
            EXPECT_EQ(r.status, 200);
            pages.append(r.body);
            // A next value that is an object means more pages follow. A missing or null one ends
            // the pull.
            const QJsonValue next = r.body.value(QStringLiteral("next"));
            if (!next.isObject())
                break;
            // The server's next object is sent back unchanged as text. insert replaces the resume
            // value of the previous round, while since stays in the query for the whole pull.
            query.insert(QStringLiteral("resume"), QString::fromUtf8(json(next.toObject())));
        }
        return pages;
    }

    // Google Test builds a new fixture for each test, so rows, notices, page size and failed
    // password counts do not carry over from one test to another. No listener is started on this
    // instance.
    DevServer server;
    // Ids handed out by the server during SetUp; zero until then.
    qint64 ws = 0, other = 0, owner = 0, assistant = 0, stranger = 0;
    // Token of the owner's first device, used by call whenever no other token is given.
    QString token;
};

// Builds a sale whose open amount is total minus paid: 5000 with 2000 paid leaves 3000 on the
// customer's account. The customer key is left out entirely for a cash sale, rather than sent as
// an empty string.
QJsonObject sale(const QString& id, double total, double paid, const QString& customer = {})
{
    QJsonObject s = row({{QStringLiteral("id"), id}, {QStringLiteral("number"), 1}, {QStringLiteral("total"), total},
                         {QStringLiteral("paid"), paid}, {QStringLiteral("subtotal"), total},
                         {QStringLiteral("sold_at"), QStringLiteral("2026-12-01 10:00:00")}});
    if (!customer.isEmpty())
        s.insert(QStringLiteral("customer_id"), customer);
    return s;
}

// Builds n lines tied to their sale by sale_id. The ids follow from the sale and the position, so
// S1 with n = 3 gives S1-L0, S1-L1 and S1-L2. A second call gives the same ids again, and a
// smaller n gives a prefix of the same set.
QJsonArray saleLines(const QString& saleId, int n)
{
    QJsonArray lines;
    for (int k = 0; k < n; ++k)
        lines.append(QJsonObject{{QStringLiteral("id"), saleId + QStringLiteral("-L%1").arg(k)},
                                 {QStringLiteral("sale_id"), saleId},
                                 {QStringLiteral("item_id"), QStringLiteral("ITEM")},
                                 {QStringLiteral("qty_units"), 1},
                                 {QStringLiteral("total"), 100}});
    return lines;
}

} // namespace

// Models a device that repeats a push because it did not hear the answer. The repeat must be
// harmless: no duplicates, no reported problems and no new change number.
TEST_F(DevServerTest, PushSentTwiceStoresEachRowOnce)
{
    const QJsonObject tables{{QStringLiteral("ph_sales"), QJsonArray{sale(QStringLiteral("S1"), 300, 300)}},
                             {QStringLiteral("ph_expenses"),
                              QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 5000}})}}};
    const QJsonObject children{{QStringLiteral("ph_sale_lines"), saleLines(QStringLiteral("S1"), 3)}};
    const QJsonObject first = push(tables, children);
    // The count covers parent rows: one sale and one expense make 2, and the three sale lines are
    // not included.
    EXPECT_EQ(first.value(QStringLiteral("stored")).toInt(), 2);
    const qint64 seq = server.currentSeq();

    const QJsonObject second = push(tables, children);
    EXPECT_EQ(second.value(QStringLiteral("stored")).toInt(), 0);
    // An identical row with an equal updated_at is not reported as stale, so a retry does not look
    // like a conflict to the device.
    EXPECT_TRUE(second.value(QStringLiteral("problems")).toArray().isEmpty());
    // An unchanged sequence means the repeat gives other devices nothing new to fetch.
    EXPECT_EQ(server.currentSeq(), seq);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_sales")), 1);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_expenses")), 1);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_sale_lines")), 3);
}

// Lines have no version of their own here; they travel with their parent. When a newer parent is
// accepted, the lines sent with it replace the stored set, so going from three to two drops S1-L2
// instead of leaving it behind.
TEST_F(DevServerTest, ChangedLinesReplaceTheParentsLines)
{
    push({{QStringLiteral("ph_sales"), QJsonArray{sale(QStringLiteral("S1"), 300, 300)}}},
         {{QStringLiteral("ph_sale_lines"), saleLines(QStringLiteral("S1"), 3)}});
    QJsonObject updated = sale(QStringLiteral("S1"), 200, 200);
    // The time must be later than the default 10:00:00, or the second version would not count as
    // newer than the first.
    updated.insert(QStringLiteral("updated_at"), QStringLiteral("2026-12-01 11:00:00"));
    push({{QStringLiteral("ph_sales"), QJsonArray{updated}}}, {{QStringLiteral("ph_sale_lines"), saleLines(QStringLiteral("S1"), 2)}});
    EXPECT_EQ(server.storedLines(ws, QStringLiteral("ph_sale_lines"), QStringLiteral("S1")).size(), 2);
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_sales"), QStringLiteral("S1")).value(QStringLiteral("total")).toDouble(), 200);
}

// Conflicts are settled by updated_at and not by order of arrival: the version of 2 December stays
// although the one of 1 December arrives later.
TEST_F(DevServerTest, AnOlderVersionDoesNotOverwriteANewerOne)
{
    QJsonObject newer = row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 7000},
                             {QStringLiteral("updated_at"), QStringLiteral("2026-12-02 09:00:00")}});
    push({{QStringLiteral("ph_expenses"), QJsonArray{newer}}});
    // Taken after the newer row was stored, so this cursor already covers it. The row can show up
    // in the later pull only if the stale push caused it to be sent again.
    const QString cursor = pull().first().value(QStringLiteral("cursor")).toString();
    push({{QStringLiteral("ph_expenses"),
           QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 1000}})}}});
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E1")).value(QStringLiteral("amount")).toDouble(), 7000);
    // The device that sent the stale version gets the stored one back.
    const QJsonArray back = pull(cursor).first().value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_expenses")).toArray();
    // Without this resend, the device holding 1000 would keep its old amount, since its cursor is
    // already past the stored version.
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].toObject().value(QStringLiteral("amount")).toDouble(), 7000);
}

// Stock and balances are worked out by the server from movements, sales, payments and purchases.
// Values a device sends in those columns do not count, because two tills working at once would
// otherwise overwrite each other's totals.
TEST_F(DevServerTest, ServerOwnedColumnsFollowTheLedgerAcrossDevices)
{
    // A second device of the same account. Pairing it leaves the first token valid, which the
    // later pushes without an explicit token depend on.
    const QString second = pair(QStringLiteral("owner@test.example"), QStringLiteral("pw-owner"));
    // The 999 in both the item and the batch is a decoy that must not survive. The single movement
    // of 100 units is what sets the stock.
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
    // 100 in and 30 out leave 70, and the item and its batch agree because both are summed from
    // the same two movements.
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_batches"), QStringLiteral("B1")).value(QStringLiteral("qty_units")).toDouble(), 70);
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_items"), QStringLiteral("I1")).value(QStringLiteral("stock_units")).toDouble(), 70);

    // Customer: two credit sales open 3,000 and 2,000, one payment of 1,000; an overpaid sale counts 0.
    push({{QStringLiteral("ph_customers"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("C1")}, {QStringLiteral("balance"), 0}})}},
          {QStringLiteral("ph_sales"), QJsonArray{sale(QStringLiteral("S1"), 5000, 2000, QStringLiteral("C1")),
                                                  sale(QStringLiteral("S2"), 2000, 0, QStringLiteral("C1")),
                                                  sale(QStringLiteral("S3"), 1000, 1500, QStringLiteral("C1"))}},
          {QStringLiteral("ph_payments"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("P1")}, {QStringLiteral("customer_id"), QStringLiteral("C1")},
                                                           {QStringLiteral("amount"), 1000}})}}});
    // 3000 + 2000 + 0 - 1000 = 4000. The open amount is floored at zero per sale; if the overpaid
    // S3 counted as -500, this would be 3500.
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_customers"), QStringLiteral("C1")).value(QStringLiteral("balance")).toDouble(), 4000);

    // Supplier: invoice 10,000 with discount 500 and 2,000 paid.
    push({{QStringLiteral("ph_suppliers"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("U1")}, {QStringLiteral("name"), QStringLiteral("مورد")}})}},
          {QStringLiteral("ph_purchases"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("PU1")}, {QStringLiteral("supplier_id"), QStringLiteral("U1")},
                                                            {QStringLiteral("total"), 10000}, {QStringLiteral("discount"), 500},
                                                            {QStringLiteral("paid"), 2000}})}}});
    // 10000 - 500 - 2000 = 7500. The supplier was pushed without a balance, so the figure comes
    // wholly from the purchase.
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_suppliers"), QStringLiteral("U1")).value(QStringLiteral("balance")).toDouble(), 7500);
}

// The right to write is judged by the user_id on each row, not by who paired the device. The push
// goes out under the owner's token, yet the row in the assistant's name is turned down.
TEST_F(DevServerTest, RowsTheUsersRoleMayNotWriteAreReported)
{
    const QJsonObject answer = push({{QStringLiteral("ph_expenses"),
                                      QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 100},
                                                      {QStringLiteral("user_id"), assistant}}),
                                                 row({{QStringLiteral("id"), QStringLiteral("E2")}, {QStringLiteral("amount"), 100},
                                                      {QStringLiteral("user_id"), owner}})}}});
    const QJsonArray problems = answer.value(QStringLiteral("problems")).toArray();
    // Rejection works row by row: E1 is reported and left out while E2 from the same push is
    // stored.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].toObject().value(QStringLiteral("table")).toString(), QStringLiteral("ph_expenses"));
    EXPECT_EQ(problems[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("E1"));
    EXPECT_EQ(problems[0].toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("not_allowed"));
    EXPECT_TRUE(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E1")).isEmpty());
    EXPECT_FALSE(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E2")).isEmpty());

    // Calling addMember again for an existing member updates the grant. With expenses added, the
    // same E1 that was refused above is accepted, so a refusal leaves nothing behind that blocks a
    // later attempt.
    server.addMember(ws, assistant, QStringLiteral("assistant"), {QStringLiteral("expenses")});
    EXPECT_TRUE(push({{QStringLiteral("ph_expenses"),
                       QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 100},
                                       {QStringLiteral("user_id"), assistant}})}}})
                    .value(QStringLiteral("problems")).toArray().isEmpty());
}

// A device that received a sale without all its lines would hold a wrong receipt until the next
// page, so a sale and its lines form one unit when pages are cut. The price is that a single large
// unit may exceed the page size.
TEST_F(DevServerTest, APageNeverSplitsAParentFromItsLines)
{
    // With a limit of 5, a normal sale takes 4 places (1 parent and 3 lines), so two never fit
    // together. S3 takes 8 and has to travel on an oversized page.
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
    // At most one sale fits on a page, so the six sales alone need six pages; more than four is a
    // loose lower bound.
    EXPECT_GT(pages.size(), 4);
    QSet<QString> seenSales, seenExpenses;
    for (const auto& page : pages) {
        const QJsonArray pageSales = page.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_sales")).toArray();
        const QJsonArray pageLines = page.value(QStringLiteral("children")).toObject().value(QStringLiteral("ph_sale_lines")).toArray();
        const QJsonArray pageExpenses = page.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_expenses")).toArray();
        int size = int(pageSales.size() + pageLines.size() + pageExpenses.size());
        // A page over the limit is accepted only when it holds exactly one sale, which is the S3
        // case.
        EXPECT_TRUE(size <= 5 || pageSales.size() == 1) << "page of " << size;
        // Counts lines by the sale they name. The lookup below uses value(), which returns 0 for a
        // missing sale without inserting it, so the size comparison after the loop still counts
        // only sales that had lines.
        QMap<QString, int> linesPerSale;
        for (const auto& l : pageLines)
            ++linesPerSale[l.toObject().value(QStringLiteral("sale_id")).toString()];
        for (const auto& s : pageSales) {
            const QString id = s.toObject().value(QStringLiteral("id")).toString();
            EXPECT_EQ(linesPerSale.value(id), id == QStringLiteral("S3") ? 7 : 3) << id.toStdString();
            // The set spans all pages, so this catches a sale sent twice in one pull.
            EXPECT_FALSE(seenSales.contains(id));
            seenSales.insert(id);
        }
        EXPECT_EQ(linesPerSale.size(), pageSales.size()); // no line without its parent on the page
        for (const auto& e : pageExpenses)
            seenExpenses.insert(e.toObject().value(QStringLiteral("id")).toString());
        // Comparing addresses identifies the first page. It works because the loop binds by
        // reference and the list is const, so neither the loop nor first() copies the elements.
        if (&page != &pages.first()) {
            EXPECT_FALSE(page.contains(QStringLiteral("members"))); // the context comes with the first page only
        }
    }
    EXPECT_EQ(seenSales.size(), 6);
    EXPECT_EQ(seenExpenses.size(), 10);
    EXPECT_FALSE(pages.last().value(QStringLiteral("next")).isObject());
}

// The cursor is what a device stores to ask for changes since its last pull. It must stay put when
// nothing changed, grow when something did, and not fall back, or devices would fetch old rows
// again or miss new ones.
TEST_F(DevServerTest, TheCursorOnlyMovesForward)
{
    const QString c1 = pull().first().value(QStringLiteral("cursor")).toString();
    ASSERT_FALSE(c1.isEmpty());
    const QJsonObject again = pull(c1).first();
    // An idle pull returns the cursor it was given, along with no rows and no drugs, so polling
    // repeatedly costs nothing in data.
    EXPECT_EQ(again.value(QStringLiteral("cursor")).toString(), c1);
    EXPECT_TRUE(again.value(QStringLiteral("rows")).toObject().isEmpty());
    EXPECT_TRUE(again.value(QStringLiteral("drugs")).toArray().isEmpty());

    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 10}})}}});
    const QJsonObject after = pull(c1).first();
    const QString c2 = after.value(QStringLiteral("cursor")).toString();
    // Compared as numbers because text order would put "10" before "9".
    EXPECT_GT(c2.toLongLong(), c1.toLongLong());
    EXPECT_EQ(after.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_expenses")).toArray().size(), 1);

    // A cursor 1000 ahead of the server's own position is handed back as it is, not lowered to the
    // current one.
    const QString future = QString::number(c2.toLongLong() + 1000);
    EXPECT_EQ(pull(future).first().value(QStringLiteral("cursor")).toString(), future);
}

// Covers what the opening page adds to the rows: workspace, account, members and drugs. It then
// checks that a deletion reaches a device as an entry of its own, since a removed row can no
// longer be sent.
TEST_F(DevServerTest, FirstPageCarriesTheContextAndDeltas)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Panadol")},
                                        {QStringLiteral("generic_name"), QStringLiteral("Paracetamol")},
                                        {QStringLiteral("rx_only"), false}});
    // Deactivation keeps the member in the list with is_active false, so devices learn of the
    // change instead of just seeing someone disappear.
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
    // Taken before the row is created and deleted, so both events fall after it.
    const QString cursor = first.value(QStringLiteral("cursor")).toString();

    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 10}})}}});
    // A deletion names its table and row id and travels in its own array, next to an empty set of
    // tables.
    push({}, {}, QJsonArray{QJsonObject{{QStringLiteral("table_name"), QStringLiteral("ph_expenses")},
                                        {QStringLiteral("row_id"), QStringLiteral("E1")}}});
    EXPECT_TRUE(server.storedRow(ws, QStringLiteral("ph_expenses"), QStringLiteral("E1")).isEmpty());
    const QJsonArray deletions = pull(cursor).first().value(QStringLiteral("deletions")).toArray();
    // The deletion is reported even though this device never received E1, because the server goes
    // by the cursor and not by what the device holds.
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions[0].toObject().value(QStringLiteral("table_name")).toString(), QStringLiteral("ph_expenses"));
    EXPECT_EQ(deletions[0].toObject().value(QStringLiteral("row_id")).toString(), QStringLiteral("E1"));
}

// The workspace comes from the device token; nothing in the push body names one. The same call
// under the stranger's token therefore lands in the other workspace and stays invisible to the
// fixture's device.
TEST_F(DevServerTest, WorkspacesKeepTheirRowsApart)
{
    const QString foreign = pair(QStringLiteral("stranger@test.example"), QStringLiteral("pw-str"));
    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E1")}, {QStringLiteral("amount"), 10}})}}},
         {}, {}, foreign);
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_expenses")), 0);
    EXPECT_EQ(server.rowCount(other, QStringLiteral("ph_expenses")), 1);
    EXPECT_TRUE(pull().first().value(QStringLiteral("rows")).toObject().isEmpty());
}

// Unpairing takes effect at once. call keeps sending the old token afterwards, so each of these
// routes is tried with a token that was valid a moment ago.
TEST_F(DevServerTest, UnpairThenEverySignedRequestIs401)
{
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("unpair")).status, 200);
    for (const auto& [method, path] : QList<QPair<QString, QString>>{
             {QStringLiteral("GET"), QStringLiteral("changes")},
             {QStringLiteral("POST"), QStringLiteral("push")},
             {QStringLiteral("GET"), QStringLiteral("notices")},
             {QStringLiteral("POST"), QStringLiteral("verify")},
             {QStringLiteral("GET"), QStringLiteral("network/orders")}})
        EXPECT_EQ(call(method, path).status, 401) << path.toStdString();
    // Goes to handle directly, because call would fill in the fixture's token.
    EXPECT_EQ(server.handle(QStringLiteral("GET"), QStringLiteral("changes"), {}, {}, {}).status, 401);
    // Requests that need no link still answer.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("contact")).status, 200);
}

// Covers choosing between several pharmacies when pairing, then checking a person's password on a
// device that is already paired.
TEST_F(DevServerTest, PairingAndVerification)
{
    const qint64 noor = server.addWorkspace(QStringLiteral("noor"), QStringLiteral("صيدلية النور"));
    // The second membership makes the owner ambiguous, so pairing without a workspace now answers
    // 409 with the choices instead of picking one.
    server.addMember(noor, owner, QStringLiteral("owner"));
    // The address has a leading space and capitals. Reaching 409 shows that it was matched to the
    // owner all the same and that the password was accepted.
    auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                           json({{QStringLiteral("email"), QStringLiteral(" OWNER@test.example")},
                                 {QStringLiteral("password"), QStringLiteral("pw-owner")}}));
    EXPECT_EQ(r.status, 409);
    const QJsonArray list = r.body.value(QStringLiteral("pharmacies")).toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_FALSE(list[0].toObject().value(QStringLiteral("slug")).toString().isEmpty());
    EXPECT_FALSE(list[0].toObject().value(QStringLiteral("name")).toString().isEmpty());

    // Naming the slug settles the choice, and the reply returns the id of that workspace.
    r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                      json({{QStringLiteral("email"), QStringLiteral("owner@test.example")},
                            {QStringLiteral("password"), QStringLiteral("pw-owner")},
                            {QStringLiteral("workspace"), QStringLiteral("noor")}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.value(QStringLiteral("workspace")).toObject().value(QStringLiteral("id")).toInteger(), noor);
    EXPECT_EQ(r.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(), QStringLiteral("owner@test.example"));
    EXPECT_TRUE(r.body.contains(QStringLiteral("device_id")));

    // One verify attempt and its expected answer; an empty reason stands for success, where the
    // reply carries none.
    struct Case { QString email; QString password; int status; QString reason; };
    // A wrong password and an unknown address give the same reason, so the answer does not tell
    // which accounts exist. Only with the right password does a person from elsewhere get
    // not_member. Membership is checked against the workspace of the fixture's token.
    for (const Case& c : {Case{QStringLiteral("asst@test.example"), QStringLiteral("pw-asst"), 200, {}},
                          Case{QStringLiteral("asst@test.example"), QStringLiteral("wrong"), 422, QStringLiteral("invalid")},
                          Case{QStringLiteral("nobody@test.example"), QStringLiteral("x"), 422, QStringLiteral("invalid")},
                          Case{QStringLiteral("stranger@test.example"), QStringLiteral("pw-str"), 422, QStringLiteral("not_member")}}) {
        const auto v = call(QStringLiteral("POST"), QStringLiteral("verify"),
                            {{QStringLiteral("email"), c.email}, {QStringLiteral("password"), c.password}});
        EXPECT_EQ(v.status, c.status) << c.email.toStdString();
        EXPECT_EQ(v.body.value(QStringLiteral("reason")).toString(), c.reason);
    }
    // A deactivated member is answered like someone who never belonged, even with the right
    // password.
    server.setMemberActive(ws, assistant, false);
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("verify"),
                   {{QStringLiteral("email"), QStringLiteral("asst@test.example")}, {QStringLiteral("password"), QStringLiteral("pw-asst")}})
                  .body.value(QStringLiteral("reason")).toString(),
              QStringLiteral("not_member"));
}

// Guessing is cut off by the eleventh attempt at the latest. Only the last status is kept, so the
// test does not pin the exact attempt at which throttling starts.
TEST_F(DevServerTest, RepeatedWrongPasswordsAreThrottled)
{
    int last = 0;
    for (int k = 0; k < 11; ++k)
        last = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                             json({{QStringLiteral("email"), QStringLiteral("owner@test.example")},
                                   {QStringLiteral("password"), QStringLiteral("guess")}})).status;
    EXPECT_EQ(last, 429);
}

// Unread counts belong to one workspace: the notice added to the other one is missing from both
// the count and the list.
TEST_F(DevServerTest, NoticesAndMarkingRead)
{
    const qint64 n1 = server.addNotice(ws, QStringLiteral("عرض"), QStringLiteral("نص"), QStringLiteral("offer"));
    server.addNotice(ws, QStringLiteral("طلبية"), {}, QStringLiteral("order"));
    server.addNotice(other, QStringLiteral("ليست لنا"), {});
    auto r = call(QStringLiteral("GET"), QStringLiteral("notices"));
    EXPECT_EQ(r.body.value(QStringLiteral("unread")).toInt(), 2);
    EXPECT_EQ(r.body.value(QStringLiteral("notices")).toArray().size(), 2);
    // With an id, sent as a string, a single notice is marked and the count falls from 2 to 1. The
    // request further down has no id and clears the rest.
    call(QStringLiteral("POST"), QStringLiteral("notices/read"), {{QStringLiteral("id"), QString::number(n1)}});
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("notices")).body.value(QStringLiteral("unread")).toInt(), 1);
    call(QStringLiteral("POST"), QStringLiteral("notices/read"));
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("notices")).body.value(QStringLiteral("unread")).toInt(), 0);
}

// Follows an order from the warehouse's offer to stock on the pharmacy's shelf. Receiving it is
// the step that writes rows, and they reach the device through an ordinary pull like any other
// change.
TEST_F(DevServerTest, AReceivedOrderArrivesAsAPurchaseWithStock)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Augmentin")},
                                        {QStringLiteral("generic_name"), QStringLiteral("Amoxicillin")},
                                        {QStringLiteral("strength"), QStringLiteral("1 g")},
                                        {QStringLiteral("barcode"), QStringLiteral("6210000000017")},
                                        {QStringLiteral("pack_units"), 10}});
    const qint64 wh = server.addWarehouse(QStringLiteral("مستودع"), QStringLiteral("دمشق"), 33.5, 36.3);
    // The figures used below are a price of 1000 per pack, one bonus pack for every 10 ordered, a
    // minimum of 5 packs and an expiry date that ends up on the batch.
    const qint64 product = server.addWarehouseProduct(wh, drug, 1000, 1300, 10, 1, 5, true, QStringLiteral("2028-06-30"));

    // Matching a shortage by barcode.
    auto r = call(QStringLiteral("POST"), QStringLiteral("network/warehouses/%1/match").arg(wh),
                  {{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("key"), QStringLiteral("I9")},
                                                                    {QStringLiteral("barcode"), QStringLiteral("6210000000017")}},
                                                        QJsonObject{{QStringLiteral("key"), QStringLiteral("I8")},
                                                                    {QStringLiteral("name"), QStringLiteral("Unknown")}}}}});
    EXPECT_EQ(r.body.value(QStringLiteral("matches")).toObject().value(QStringLiteral("I9")).toObject().value(QStringLiteral("id")).toInteger(), product);
    // A shortage without a match is left out of the answer instead of appearing with an empty
    // value, so callers test for the key.
    EXPECT_FALSE(r.body.value(QStringLiteral("matches")).toObject().contains(QStringLiteral("I8")));

    // Packs are keyed by product id, and JSON object keys must be strings.
    const QString pid = QString::number(product);
    r = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
             {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{pid, 3}}}});
    // 3 packs are below the minimum of 5, so the order is refused with a message that can be shown
    // to the user as it stands.
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body.value(QStringLiteral("message")).toString(), QStringLiteral("أقل طلب من Augmentin هو 5 علبة."));

    r = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
             {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{pid, 25}}}, {QStringLiteral("note"), QStringLiteral(" سريعاً ")}});
    ASSERT_EQ(r.status, 200);
    const QJsonObject order = r.body.value(QStringLiteral("order")).toObject();
    const qint64 orderId = order.value(QStringLiteral("id")).toInteger();
    EXPECT_GT(order.value(QStringLiteral("number")).toInteger(), 0);
    EXPECT_EQ(order.value(QStringLiteral("status")).toString(), QStringLiteral("sent"));
    // 25 packs at 1000 each; bonus packs are not charged.
    EXPECT_EQ(order.value(QStringLiteral("total")).toDouble(), 25000);
    // 25 / 10 gives 2 full tens, hence 2 bonus packs; the remaining 5 earn nothing.
    EXPECT_EQ(order.value(QStringLiteral("lines")).toArray()[0].toObject().value(QStringLiteral("bonus_packs")).toInt(), 2);

    // An order that is merely sent cannot be received, so stock cannot be booked before the goods
    // were delivered.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId)).status, 422);
    // Taken before the receipt, so the pull at the end brings just what receiving created. It has
    // to stay ahead of the receive call that succeeds.
    const QString cursor = pull().first().value(QStringLiteral("cursor")).toString();
    server.advanceOrder(orderId); // seen
    server.advanceOrder(orderId); // confirmed
    // Cancelling is open while the order is sent, as CancelWhileSent shows, and closed once it is
    // confirmed.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/cancel").arg(orderId)).status, 422);
    server.advanceOrder(orderId); // preparing
    // The fourth step. Each advanceOrder call moves the order one stage, so the number of calls
    // decides the status.
    EXPECT_EQ(server.advanceOrder(orderId).value(QStringLiteral("status")).toString(), QStringLiteral("delivered"));

    r = call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("network/orders")).body.value(QStringLiteral("orders")).toArray()[0]
                  .toObject().value(QStringLiteral("status")).toString(), QStringLiteral("received"));
    // A second receipt is refused; otherwise the 270 units and the supplier's balance would be
    // booked twice.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId)).status, 422);

    const QJsonObject page = pull(cursor).first();
    const QJsonObject rows = page.value(QStringLiteral("rows")).toObject();
    // The purchase, its line, the item, the batch, the movement and the supplier are all read from
    // the first page, so they must fit within the default page size.
    ASSERT_EQ(rows.value(QStringLiteral("ph_purchases")).toArray().size(), 1);
    const QJsonObject purchase = rows.value(QStringLiteral("ph_purchases")).toArray()[0].toObject();
    EXPECT_EQ(purchase.value(QStringLiteral("total")).toDouble(), 25000);
    EXPECT_EQ(page.value(QStringLiteral("children")).toObject().value(QStringLiteral("ph_purchase_lines")).toArray().size(), 1);
    const QJsonObject item = rows.value(QStringLiteral("ph_items")).toArray()[0].toObject();
    EXPECT_EQ(item.value(QStringLiteral("stock_units")).toDouble(), 270); // (25 + 2 bonus) × 10
    // Batch and item show the same 270 because the receipt also writes a purchase movement, from
    // which stock is derived.
    EXPECT_EQ(rows.value(QStringLiteral("ph_batches")).toArray()[0].toObject().value(QStringLiteral("qty_units")).toDouble(), 270);
    EXPECT_EQ(rows.value(QStringLiteral("ph_batches")).toArray()[0].toObject().value(QStringLiteral("expires_on")).toString(),
              QStringLiteral("2028-06-30"));
    EXPECT_EQ(rows.value(QStringLiteral("ph_movements")).toArray()[0].toObject().value(QStringLiteral("type")).toString(),
              QStringLiteral("purchase"));
    // Nothing was paid on receipt, so the whole 25000 is owed to the warehouse, which appears here
    // as a supplier.
    EXPECT_EQ(rows.value(QStringLiteral("ph_suppliers")).toArray()[0].toObject().value(QStringLiteral("balance")).toDouble(), 25000);
}

// The counterpart to the refused cancel above: the order is never advanced, so it is still in the
// sent state when the cancel arrives.
TEST_F(DevServerTest, CancelWhileSent)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Brufen")}});
    const qint64 wh = server.addWarehouse(QStringLiteral("مستودع"), QStringLiteral("حمص"), 34.7, 36.7);
    const qint64 product = server.addWarehouseProduct(wh, drug, 500, 700);
    const auto r = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
                        {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{QString::number(product), 2}}}});
    const qint64 id = r.body.value(QStringLiteral("order")).toObject().value(QStringLiteral("id")).toInteger();
    const auto c = call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/cancel").arg(id));
    EXPECT_EQ(c.status, 200);
    // Checks the Arabic label shown to users, which comes from the server along with the status.
    EXPECT_EQ(c.body.value(QStringLiteral("order")).toObject().value(QStringLiteral("status_label")).toString(), QStringLiteral("أُلغيت"));
}

// Checks that the demo option yields a server usable straight away, going through the same
// requests a device would make. Counts that may grow with the seed data have lower bounds, while
// accounts, members and warehouses are exact.
TEST(DevServerDemo, SeedsPharmaciesCatalogueAndWarehouses)
{
    desk::DevServerOptions options;
    options.demo = true;
    DevServer server(options);
    EXPECT_EQ(server.demoAccounts().size(), 4);
    const auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                 QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("chain@velmora.test")},
                                                           {QStringLiteral("password"), options.demoPassword}}).toJson());
    // The account belongs to more than one pharmacy, so pairing without naming one asks for a
    // choice, as in PairingAndVerification.
    EXPECT_EQ(r.status, 409);
    const auto p = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                 QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("assistant@velmora.test")},
                                                           {QStringLiteral("password"), options.demoPassword}}).toJson());
    ASSERT_EQ(p.status, 200);
    const QString token = p.body.value(QStringLiteral("token")).toString();
    const auto page = server.handle(QStringLiteral("GET"), QStringLiteral("changes"), {}, token, {});
    EXPECT_GE(page.body.value(QStringLiteral("drugs")).toArray().size(), 300);
    EXPECT_EQ(page.body.value(QStringLiteral("members")).toArray().size(), 3);
    const auto wh = server.handle(QStringLiteral("GET"), QStringLiteral("network/warehouses"), {}, token, {});
    EXPECT_EQ(wh.body.value(QStringLiteral("warehouses")).toArray().size(), 2);
    const auto notices = server.handle(QStringLiteral("GET"), QStringLiteral("notices"), {}, token, {});
    EXPECT_GE(notices.body.value(QStringLiteral("unread")).toInt(), 1);
}

namespace {

// Returns the HTTP status, or -1 when no response arrived at all. That keeps a refused connection
// apart from an error the server answered with. A new client is made per call, so no open
// connection is reused across a change of fault.
int statusOf(int port, const char* path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    const auto result = client.Get(path);
    return result ? result->status : -1;
}

// Destroys the server on a helper thread and reports whether that ended; a
// hung shutdown becomes a failure instead of a test run that never returns.
bool destroyEnds(std::unique_ptr<DevServer> server)
{
    // Shared with the helper thread because that thread may outlive this function: after a timeout
    // the caller goes on while the promise is still needed.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    // The lambda is mutable so that it can reset the server it owns. The thread is detached
    // because joining it would wait for the very hang this function is meant to report.
    std::thread([server = std::move(server), ended]() mutable {
        server.reset();
        ended->set_value();
    }).detach();
    // A future taken from a promise does not block when it is destroyed, so returning after 60
    // seconds really does return.
    return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

} // namespace

// Refusal must look like a server that is down, not like one answering with an error, and it must
// end without a new port, since clients hold on to the address they were given.
TEST(DevServerRefusal, RefusesThenAnswersAgainOnTheSamePort)
{
    auto server = std::make_unique<DevServer>();
    const int port = server->start();
    // Proves that the listener works first, so that the -1 below can be put down to the fault.
    ASSERT_EQ(statusOf(port, "/api/desktop/latest"), 200);
    server->setFault(DevServer::Fault::Refuse);
    EXPECT_EQ(statusOf(port, "/api/desktop/latest"), -1);
    server->setFault(DevServer::Fault::Refuse); // a second refusal while refusing
    EXPECT_EQ(statusOf(port, "/api/desktop/latest"), -1);
    server->clearFaults();
    // The port must survive the restart of the listener, or clients set up with the old one would
    // stay cut off.
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(statusOf(port, "/api/desktop/latest"), 200);
    EXPECT_TRUE(destroyEnds(std::move(server)));
}

// The listener restarted by clearFaults may not have begun accepting when the
// server is destroyed right after; the shutdown must still end.
TEST(DevServerRefusal, DestroyedRightAfterTheRefusalEnds)
{
    // Whether the listener is already accepting depends on thread timing, so one round proves
    // little and many are run. The fatal assertion stops at the first hang, because each further
    // one could cost another 60 seconds.
    for (int round = 0; round < 200; ++round) {
        auto server = std::make_unique<DevServer>();
        server->start();
        server->setFault(DevServer::Fault::Refuse);
        server->clearFaults();
        ASSERT_TRUE(destroyEnds(std::move(server))) << "round " << round;
    }
    for (int round = 0; round < 50; ++round) {
        auto server = std::make_unique<DevServer>();
        server->start(); // destroyed before its listener ran at all
        ASSERT_TRUE(destroyEnds(std::move(server))) << "round " << round;
    }
}

TEST(DevServerFaults, AFaultCanLetRequestsThroughFirst)
{
    DevServer server;
    const int port = server.start();
    // Answer with 502, once, after letting two requests pass. Four requests therefore see 200,
    // 200, 502 and 200, the last showing that the fault wears off by itself.
    server.setFault(DevServer::Fault::ServerError, 502, 1, 2);
    QList<int> statuses;
    for (int k = 0; k < 4; ++k)
        statuses << statusOf(port, "/api/desktop/latest");
    EXPECT_EQ(statuses, (QList<int> { 200, 200, 502, 200 }));
}

// Every pushed row the server does not store as sent comes back in `problems`,
// so that no device loses an edit without hearing of it.
TEST_F(DevServerTest, EveryRowNotTakenIsReported)
{
    // Stored first so that the version in the next push, an hour older, meets a newer one.
    push({{QStringLiteral("ph_customers"),
           QJsonArray{row({{QStringLiteral("id"), QStringLiteral("C1")}, {QStringLiteral("name"), QStringLiteral("newer")},
                           {QStringLiteral("updated_at"), QStringLiteral("2026-12-02 09:00:00")}})}}});
    // One push with four outcomes: C1 is stale, one row has no id, C2 is fine and cl_patients is
    // not a table this server takes. The good row must be stored despite the other three.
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
        // Joined into one string so that table, id and reason are compared together. A row without
        // an id leaves a gap, as in ph_customers//no_id.
        reported << o.value(QStringLiteral("table")).toString() + QLatin1Char('/') + o.value(QStringLiteral("id")).toString()
                        + QLatin1Char('/') + o.value(QStringLiteral("reason")).toString();
    }
    // Sorting frees the test from the order in which problems are listed. The slash sorts before
    // letters, so the row without an id comes ahead of C1.
    reported.sort();
    EXPECT_EQ(reported, (QStringList{QStringLiteral("cl_patients/P1/unknown_table"), QStringLiteral("ph_customers//no_id"),
                                     QStringLiteral("ph_customers/C1/stale")}));
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_customers"), QStringLiteral("C1")).value(QStringLiteral("name")).toString(),
              QStringLiteral("newer"));
    EXPECT_EQ(server.storedRow(ws, QStringLiteral("ph_customers"), QStringLiteral("C2")).value(QStringLiteral("name")).toString(),
              QStringLiteral("taken"));
}

namespace {

// A signed HTTP client of a device of the server's only workspace.
struct SignedClient
{
    // Creates the workspace, its owner and the pairing through direct calls, leaving HTTP for the
    // requests under test. The server must already be listening on the given port; the tests
    // ensure that by passing server.start() as the argument.
    SignedClient(DevServer& server, int port)
        : http("127.0.0.1", port)
    {
        const qint64 ws = server.addWorkspace(QStringLiteral("http-ph"), QStringLiteral("صيدلية"));
        server.addMember(ws, server.addAccount(QStringLiteral("o@http.example"), QStringLiteral("O"), QStringLiteral("pw")),
                         QStringLiteral("owner"));
        const auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                     json({{QStringLiteral("email"), QStringLiteral("o@http.example")},
                                           {QStringLiteral("password"), QStringLiteral("pw")}}));
        token = r.body.value(QStringLiteral("token")).toString().toStdString();
        http.set_connection_timeout(5);
    }
    // The result is false when no response came back, so callers check it before reading status or
    // body.
    httplib::Result get(const std::string& path) { return http.Get(path, {{"Authorization", "Bearer " + token}}); }
    httplib::Result post(const std::string& path, const QJsonObject& body)
    {
        return http.Post(path, {{"Authorization", "Bearer " + token}}, json(body).toStdString(), "application/json");
    }
    httplib::Client http;
    std::string token;
};

} // namespace

// The fault spoils the answer and not the work: the row is stored, but the device gets "{}"
// without counts or problems. A device that then repeats the push is covered by
// PushSentTwiceStoresEachRowOnce.
TEST(DevServerFaults, AnEmptyPushAnswerStillStoresThePush)
{
    DevServer server;
    SignedClient client(server, server.start());
    server.setFault(DevServer::Fault::EmptyPushAnswer, 0, 1);
    const auto r = client.post("/api/desktop/push",
                               {{QStringLiteral("tables"),
                                 QJsonObject{{QStringLiteral("ph_customers"),
                                              QJsonArray{row({{QStringLiteral("id"), QStringLiteral("C1")}})}}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");
    // The workspace is looked up by its slug because the client keeps its id to itself.
    EXPECT_EQ(server.rowCount(server.workspaceId(QStringLiteral("http-ph")), QStringLiteral("ph_customers")), 1);
}

// Drops the cursor from pages after the first, for clients that must cope with a later page
// lacking one. The rows themselves still arrive.
TEST(DevServerFaults, LaterPagesWithoutCursor)
{
    DevServer server;
    SignedClient client(server, server.start());
    QJsonArray rows;
    for (int k = 0; k < 5; ++k)
        rows.append(row({{QStringLiteral("id"), QStringLiteral("C%1").arg(k)}}));
    ASSERT_EQ(client.post("/api/desktop/push", {{QStringLiteral("tables"), QJsonObject{{QStringLiteral("ph_customers"), rows}}}})->status,
              200);
    // Lowered after the push so that the five customers split into pages of 2, 2 and 1. That
    // guarantees a later page to ask for, and the second one is full with 2 rows.
    server.setPageSize(2);
    // With a count of -1 the fault is still in force when the second request comes.
    server.setFault(DevServer::Fault::NoCursor, 0, -1);
    auto first = client.get("/api/desktop/changes");
    ASSERT_TRUE(first);
    const QJsonObject page = QJsonDocument::fromJson(QByteArray::fromStdString(first->body)).object();
    EXPECT_TRUE(page.contains(QStringLiteral("cursor"))); // the first page keeps it
    const QByteArray resume = json(page.value(QStringLiteral("next")).toObject());
    // Passed as parameters and not pasted into the path, so the client escapes the braces and
    // quotes of the JSON.
    httplib::Params params{{"resume", resume.toStdString()}};
    auto later = client.http.Get("/api/desktop/changes", params, {{"Authorization", "Bearer " + client.token}});
    ASSERT_TRUE(later);
    const QJsonObject second = QJsonDocument::fromJson(QByteArray::fromStdString(later->body)).object();
    EXPECT_FALSE(second.contains(QStringLiteral("cursor")));
    EXPECT_EQ(second.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_customers")).toArray().size(), 2);
}

// Every signed route, asked with no token, a made-up one, a revoked one and another
// pharmacy's: the first three are refused as unlinked; the other pharmacy's device
// reaches nothing of this one (its orders are unknown to it, its rows unseen).
TEST_F(DevServerTest, EverySignedRouteRefusesOtherDevices)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Augmentin")}, {QStringLiteral("pack_units"), 10}});
    const qint64 wh = server.addWarehouse(QStringLiteral("مستودع"), QStringLiteral("دمشق"), 33.5, 36.3);
    // The minimum is 1 here, so the order of 2 packs below goes through.
    const qint64 product = server.addWarehouseProduct(wh, drug, 1000, 1300, 10, 1, 1, true, QStringLiteral("2028-06-30"));
    // A real order gives the cancel and receive routes an id that exists, so a refusal there is
    // about the device and not about an unknown order.
    const auto made = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
                           {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{QString::number(product), 2}}}});
    ASSERT_EQ(made.status, 200);
    const qint64 orderId = made.body.value(QStringLiteral("order")).toObject().value(QStringLiteral("id")).toInteger();
    // The id doubles as a marker that is searched for in the other pharmacy's reply further down.
    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E-mine")}, {QStringLiteral("amount"), 10}})}}});

    const QList<QPair<QString, QString>> routes = {
        {QStringLiteral("POST"), QStringLiteral("verify")},
        {QStringLiteral("POST"), QStringLiteral("push")},
        {QStringLiteral("GET"), QStringLiteral("changes")},
        {QStringLiteral("GET"), QStringLiteral("notices")},
        {QStringLiteral("POST"), QStringLiteral("notices/read")},
        {QStringLiteral("GET"), QStringLiteral("network/warehouses")},
        {QStringLiteral("GET"), QStringLiteral("network/warehouses/%1/catalog").arg(wh)},
        {QStringLiteral("POST"), QStringLiteral("network/warehouses/%1/match").arg(wh)},
        {QStringLiteral("GET"), QStringLiteral("network/orders")},
        {QStringLiteral("POST"), QStringLiteral("network/orders")},
        {QStringLiteral("POST"), QStringLiteral("network/orders/%1/cancel").arg(orderId)},
        {QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId)},
        {QStringLiteral("POST"), QStringLiteral("unpair")},
    };
    // The revoked token belongs to a separate device, so unpairing it leaves the fixture's own
    // token working for the checks at the end.
    const QString revoked = pair(QStringLiteral("asst@test.example"), QStringLiteral("pw-asst"));
    ASSERT_FALSE(revoked.isEmpty());
    ASSERT_EQ(call(QStringLiteral("POST"), QStringLiteral("unpair"), {}, {}, revoked).status, 200);
    // Keeps the shape of a real token. The added character makes it differ even if the original
    // already began with four zeros.
    const QString madeUp = QString(token).replace(0, 4, QStringLiteral("0000")) + QStringLiteral("x");
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(path.toStdString());
        // Uses handle directly, since call replaces an empty token with the fixture's.
        EXPECT_EQ(server.handle(method, path, {}, {}, {}).status, 401) << "no token";
        EXPECT_EQ(call(method, path, {}, {}, madeUp).status, 401) << "a made-up token";
        EXPECT_EQ(call(method, path, {}, {}, revoked).status, 401) << "a revoked token";
    }

    const QString foreign = pair(QStringLiteral("stranger@test.example"), QStringLiteral("pw-str"));
    ASSERT_FALSE(foreign.isEmpty());
    // The other pharmacy gets 404 and not a refusal, so it cannot tell an order that belongs to
    // someone else from one that does not exist.
    for (const char* action : {"cancel", "receive"})
        EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/%2").arg(orderId).arg(QLatin1String(action)), {}, {}, foreign)
                      .status, 404) << action;
    EXPECT_TRUE(call(QStringLiteral("GET"), QStringLiteral("network/orders"), {}, {}, foreign)
                    .body.value(QStringLiteral("orders")).toArray().isEmpty());
    const auto theirs = call(QStringLiteral("GET"), QStringLiteral("changes"), {}, {}, foreign);
    // Searches the whole reply as text, so the row would be noticed in any part of it and not just
    // among the expenses.
    EXPECT_FALSE(QJsonDocument(theirs.body).toJson().contains("E-mine"));
    // And this pharmacy's own device still works, its order untouched.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("network/orders")).body.value(QStringLiteral("orders")).toArray()[0]
                  .toObject().value(QStringLiteral("status")).toString(), QStringLiteral("sent"));
}
