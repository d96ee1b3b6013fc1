// The receipt of a stored sale: what saleDoc reads from the rows for each kind of sale,
// and the printed document that printSale sends.
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/core/tests/trade_fixture.h"

#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/print/tests/pdf_reading.h"
#include "pharmacy/ui/receipt/receipt.h"

namespace pharmacy::test {
namespace {

using Totals = QList<std::pair<QString, QString>>;

Totals totalsOf(const desk::PrintDoc& doc)
{
    Totals out;
    for (const desk::PrintTotal& t : doc.totals)
        out.append({ t.label, t.value });
    return out;
}

class ReceiptTest : public TradeFixture
{
protected:
    // Paracetamol: 20 units a pack in strips of 10, 3,000 a pack.
    Row stocked(const Row& overrides = {})
    {
        Row values { { QStringLiteral("name"), QStringLiteral("بانادول") },
                     { QStringLiteral("strength"), QStringLiteral("500 ملغ") },
                     { QStringLiteral("pack_units"), 20 },
                     { QStringLiteral("strip_units"), 10 },
                     { QStringLiteral("sell_price"), 3000 } };
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            values.insert(it.key(), it.value());
        const Row it = addItem(values);
        addBatch(desk::s(it["id"]), dayOffset(200), 400);
        return it;
    }
};

TEST_F(ReceiptTest, ACashSalePaidInFullHasTheTitleLinesAndTwoTotals)
{
    const Row it = stocked();
    const QString id = ph->sell({ line(it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const desk::PrintDoc doc = saleDoc(*ph, id);

    EXPECT_EQ(doc.title, QStringLiteral("فاتورة"));
    EXPECT_EQ(doc.number, QString::number(desk::i(sale(id)["number"])));
    EXPECT_EQ(doc.barcode, doc.number);
    EXPECT_EQ(doc.date, desk::parseUtc(sale(id)["sold_at"]));
    EXPECT_EQ(doc.date.toString(QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("2026-03-10 12:00"));
    EXPECT_TRUE(doc.subtitle.isEmpty());
    EXPECT_TRUE(doc.note.isEmpty());
    ASSERT_EQ(doc.lines.size(), 1);
    EXPECT_EQ(doc.lines[0].name, QStringLiteral("بانادول 500 ملغ"));
    EXPECT_EQ(doc.lines[0].detail, QStringLiteral("علبتان × 3,000"));
    EXPECT_EQ(doc.lines[0].amount, QStringLiteral("6,000"));
    EXPECT_EQ(totalsOf(doc), (Totals { { QStringLiteral("المدفوع (نقداً)"), QStringLiteral("6,000 ل.س") },
                                      { QStringLiteral("الإجمالي"), QStringLiteral("6,000 ل.س") } }));
}

TEST_F(ReceiptTest, ACustomersSaleNamesTheCustomerAndANoteIsKept)
{
    const Row it = stocked();
    const QString customer = addCustomer(QStringLiteral("سامي الحلبي"));
    const QString id = ph->sell({ line(it, 1) }, customer, QStringLiteral("cash"), std::nullopt, 0);
    db().update(QStringLiteral("ph_sales"), id, { { QStringLiteral("notes"), QStringLiteral("وصفة د. ليلى") } });
    const desk::PrintDoc doc = saleDoc(*ph, id);
    EXPECT_EQ(doc.subtitle, QStringLiteral("الزبون: سامي الحلبي"));
    EXPECT_EQ(doc.note, QStringLiteral("وصفة د. ليلى"));

    // A customer row that is gone leaves the line out.
    pharmacy::testing::removeRows(db(), QStringLiteral("ph_customers"), QStringLiteral("id = ?"), { customer });
    EXPECT_TRUE(saleDoc(*ph, id).subtitle.isEmpty());
}

TEST_F(ReceiptTest, ACreditSaleOwesTheRemainderUntilAReturnCoversIt)
{
    const Row it = stocked();
    const QString customer = addCustomer(QStringLiteral("سامي الحلبي"));
    const QString id = ph->sell({ line(it, 3) }, customer, QStringLiteral("cash"), 6000, 500);
    EXPECT_EQ(totalsOf(saleDoc(*ph, id)), (Totals { { QStringLiteral("الحسم"), QStringLiteral("500 ل.س") },
                                                   { QStringLiteral("المدفوع (نقداً)"), QStringLiteral("6,000 ل.س") },
                                                   { QStringLiteral("على الحساب"), QStringLiteral("2,500 ل.س") },
                                                   { QStringLiteral("الإجمالي"), QStringLiteral("8,500 ل.س") } }));

    // One pack back: the refund goes against what was owed.
    const QString lineId = desk::s(saleLines(id).value(0)["id"]);
    ph->returnItems(id, { { lineId, 20 } });
    const double returned = desk::n(sale(id)["returned"]);
    ASSERT_GE(returned, 2500);
    const Totals after = totalsOf(saleDoc(*ph, id));
    EXPECT_EQ(after, (Totals { { QStringLiteral("الحسم"), QStringLiteral("500 ل.س") },
                               { QStringLiteral("مرتجع"), desk::Money::fmt(returned) },
                               { QStringLiteral("المدفوع (نقداً)"), QStringLiteral("6,000 ل.س") },
                               { QStringLiteral("الإجمالي"), desk::Money::fmt(8500 - returned) } }));
}

TEST_F(ReceiptTest, StripsPrintTheirLabelAndThePriceOfOneStrip)
{
    const Row it = stocked();
    const QString id = ph->sell({ line(it, 2, QStringLiteral("strip"), 1500) }, {}, QStringLiteral("cash"),
                                std::nullopt, 0);
    const desk::PrintDoc doc = saleDoc(*ph, id);
    ASSERT_EQ(doc.lines.size(), 1);
    EXPECT_EQ(doc.lines[0].detail, QStringLiteral("شريطان × 1,500"));
    EXPECT_EQ(doc.lines[0].amount, QStringLiteral("3,000"));
}

TEST_F(ReceiptTest, EachQuantityTakesTheFormOfItsNumberInItsUnit)
{
    // One sale line per count where Arabic changes its form: one and two are words, 3-10
    // takes the plural, 11 on the singular again.
    const Row it = stocked();
    const QString id = ph->sell({ line(it, 1), line(it, 3, QStringLiteral("strip"), 1500), line(it, 11, QStringLiteral("unit"), 150) },
                                {}, QStringLiteral("cash"), std::nullopt, 0);
    const desk::PrintDoc doc = saleDoc(*ph, id);
    QStringList details;
    for (const desk::PrintLine& l : doc.lines)
        details << l.detail;
    details.sort();
    QStringList expected { QStringLiteral("علبة واحدة × 3,000"), QStringLiteral("3 شرائط × 1,500"), QStringLiteral("11 حبة × 150") };
    expected.sort();
    EXPECT_EQ(details, expected);
}

TEST_F(ReceiptTest, AMissingItemPrintsWithoutNameAndADeletedOneKeepsIt)
{
    const Row kept = stocked({ { QStringLiteral("name"), QStringLiteral("فنتولين") }, { QStringLiteral("strength"), "" } });
    const Row gone = stocked({ { QStringLiteral("name"), QStringLiteral("أوغمنتين") } });
    const QString id = ph->sell({ line(kept, 1), line(gone, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    db().update(QStringLiteral("ph_items"), desk::s(kept["id"]), { { QStringLiteral("deleted_at"), desk::nowUtc() } });
    pharmacy::testing::removeRows(db(), QStringLiteral("ph_items"), QStringLiteral("id = ?"), { gone["id"] });

    const desk::PrintDoc doc = saleDoc(*ph, id);
    QStringList names;
    for (const desk::PrintLine& l : doc.lines)
        names << l.name;
    EXPECT_TRUE(names.contains(QStringLiteral("فنتولين")));
    EXPECT_TRUE(names.contains(QString()));
    EXPECT_EQ(doc.lines.size(), 2);
}

TEST_F(ReceiptTest, PaymentMethodsPrintTheirLabelAndAnUnknownCodeItself)
{
    session().setAccount({ { QStringLiteral("payment_methods"), QVariantMap { { QStringLiteral("wallet"), QStringLiteral("محفظة") } } } });
    const Row it = stocked();
    const QString id = ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    struct Case
    {
        QString code;
        QString label;
    };
    for (const Case& c : { Case { QStringLiteral("card"), QStringLiteral("بطاقة") },
                           Case { QStringLiteral("wallet"), QStringLiteral("محفظة") },
                           Case { QStringLiteral("voucher"), QStringLiteral("voucher") } }) {
        db().update(QStringLiteral("ph_sales"), id, { { QStringLiteral("method"), c.code } });
        EXPECT_EQ(saleDoc(*ph, id).totals.value(0).label, QStringLiteral("المدفوع (") + c.label + QLatin1Char(')'));
    }
}

TEST_F(ReceiptTest, ASaleInTheSecondCurrencyShowsWhatWasPaidInItAndTheRate)
{
    const Row it = stocked();
    const QString id = ph->sell({ line(it, 5) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    db().update(QStringLiteral("ph_sales"), id,
                { { QStringLiteral("currency"), QStringLiteral("USD") },
                  { QStringLiteral("rate"), 14000 },
                  { QStringLiteral("paid_foreign"), 1.5 } });
    EXPECT_EQ(totalsOf(saleDoc(*ph, id)), (Totals { { QStringLiteral("المدفوع (نقداً)"), QStringLiteral("15,000 ل.س") },
                                                   { QStringLiteral("دُفع $ (السعر 14,000)"), QStringLiteral("1.50 $") },
                                                   { QStringLiteral("الإجمالي"), QStringLiteral("15,000 ل.س") } }));

    // Nothing paid in it, or the main currency itself: no such row.
    for (const Row& change : { Row { { QStringLiteral("paid_foreign"), 0 } },
                               Row { { QStringLiteral("paid_foreign"), 2 }, { QStringLiteral("currency"), QStringLiteral("SYP") } } }) {
        db().update(QStringLiteral("ph_sales"), id, change);
        EXPECT_EQ(saleDoc(*ph, id).totals.size(), 2);
    }
}

TEST_F(ReceiptTest, ASaleThatIsGoneIsRefused)
{
    EXPECT_TRUE(refused(QStringLiteral("لم تعد هذه الفاتورة موجودة."), [&] { saleDoc(*ph, QStringLiteral("nope")); }));
}

// Three packs print "3 علب", read back from the printed document.
TEST(PrintSale, ThreePacksPrintAsThreeInThePlural)
{
    desk::PinnedClock clock(fixedNow());
    desk::testing::SignedInDesk d;
    Pharmacy ph(d.desk());
    const QString item = ph.saveItem({ { QStringLiteral("name"), QStringLiteral("بروفين") },
                                       { QStringLiteral("pack_units"), 20 },
                                       { QStringLiteral("sell_price"), 3000 } });
    ph.addStock(d.db().find(QStringLiteral("ph_items"), item).value(), {}, {}, 100, 1000);
    const Row row = d.db().find(QStringLiteral("ph_items"), item).value();
    const QString id = ph.sell({ Pharmacy::CartLine { row, QStringLiteral("pack"), 3, 3000 } }, {}, QStringLiteral("cash"),
                               std::nullopt, 0);
    printSale(ph, id);
    ASSERT_EQ(d.platform().dialogJobs.size(), 1);
    const QString text = desk::testing::squeezed(desk::testing::pdfToText(d.platform().dialogJobs[0].pdf));
    EXPECT_TRUE(text.contains(desk::testing::squeezed(QStringLiteral("3 علب × 3,000")))) << text.toStdString();
    EXPECT_FALSE(text.contains(desk::testing::squeezed(QStringLiteral("3 علبة")))) << text.toStdString();
}

// printSale over a session with printing services: the document reaches the print dialog.
TEST(PrintSale, TheReceiptGoesToThePrintDialogAsTheSaleReads)
{
    desk::PinnedClock clock(fixedNow());
    desk::testing::SignedInDesk d;
    Pharmacy ph(d.desk());
    const QString item = ph.saveItem({ { QStringLiteral("name"), QStringLiteral("بانادول") },
                                       { QStringLiteral("strength"), QStringLiteral("500 ملغ") },
                                       { QStringLiteral("pack_units"), 20 },
                                       { QStringLiteral("strip_units"), 10 },
                                       { QStringLiteral("sell_price"), 3000 } });
    ph.addStock(d.db().find(QStringLiteral("ph_items"), item).value(), {}, {}, 100, 1000);
    const Row row = d.db().find(QStringLiteral("ph_items"), item).value();
    const QString id = ph.sell({ Pharmacy::CartLine { row, QStringLiteral("strip"), 2, 1500 } }, {}, QStringLiteral("cash"),
                               std::nullopt, 0);

    printSale(ph, id);
    ASSERT_EQ(d.platform().dialogJobs.size(), 1);
    EXPECT_EQ(d.platform().dialogJobs[0].jobName, QStringLiteral("فاتورة"));
    const QString text = desk::testing::squeezed(desk::testing::pdfToText(d.platform().dialogJobs[0].pdf));
    for (const QString& part : { QStringLiteral("صيدلية الشفاء"), QStringLiteral("بانادول 500 ملغ"),
                                 QStringLiteral("شريطان × 1,500"), QStringLiteral("المدفوع (نقداً)"),
                                 QStringLiteral("3,000 ل.س") })
        EXPECT_TRUE(text.contains(desk::testing::squeezed(part))) << part.toStdString();
    // The number at the foot as a barcode a scanner reads, which finds the sale again.
    const QStringList scanned = desk::testing::readCode128(desk::testing::pdfImage(d.platform().dialogJobs[0].pdf));
    ASSERT_EQ(scanned.size(), 1);
    EXPECT_EQ(scanned.first(), QString::number(desk::i(d.db().find(QStringLiteral("ph_sales"), id)->value(QStringLiteral("number")))));
    const desk::Rows found = ph.searchSales(scanned.first());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(desk::s(found.first().value(QStringLiteral("id"))), id);
}

} // namespace
} // namespace pharmacy::test
