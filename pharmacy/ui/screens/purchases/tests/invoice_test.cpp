// An invoice's page, opened from the purchases list, and goods given back to its supplier
// from it: the page, the dialog, the books and the supplier's statement.
#include "pharmacy/ui/screens/purchases/purchase_invoice_screen.h"
#include "pharmacy/ui/screens/purchases/purchases_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/purchases.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using desk::Row;
using desk::Rows;
using namespace pharmacy;
using namespace pharmacy::testing;

namespace {

class Invoice : public pharmacy::testing::PageTest
{
protected:
    Invoice()
        : PageTest(QSize(1366, 820))
    {
    }
    void SetUp() override
    {
        PageTest::SetUp();
        supplier = fx.db().insert("ph_suppliers", { { "name", "مستودع الشفاء" }, { "balance", 0 } });
        itemId = ph->_saveItem({ { "name", "Augmentin" }, { "strength", "1 g" }, { "pack_units", 10 }, { "cost_price", 600 } });
        // 10 packs at 600 and 2 free: 120 units at 50; 6,000 less 500, 2,000 paid: 3,500 owed.
        purchaseId = ph->receive({ { .item = *fx.db().find("ph_items", itemId), .packs = 10, .bonus = 2, .cost = 600,
                                     .batch = "L-1", .expiry = "2028-04-28" } },
                                 "F-9", supplier, 500, 2000);
        batchId = desk::s(purchaseInvoice(*ph, purchaseId).lines.first().value("batch_id"));
    }
    desk::DeskShell* shell()
    {
        if (!m_shell) {
            auto ph = this->ph;
            m_shell = new desk::DeskShell(fx.desk(),
                                          { { .label = QStringLiteral("المشتريات"),
                                              .page = [ph](desk::DeskShell&) { return new PurchasesScreen(ph); } } },
                                          {}, &window);
            m_shell->resize(window.size());
            m_shell->show();
        }
        return m_shell;
    }
    // The invoice's page, opened by a click on its row of the list.
    PurchaseInvoiceScreen* openFromTheList()
    {
        auto* list = qobject_cast<PurchasesScreen*>(shell()->currentPage());
        EXPECT_NE(list, nullptr);
        if (!list || !eventually([&] { return list->list() && list->list()->rowCount() == 1; }))
            return nullptr;
        QTest::mouseClick(list->list()->view()->viewport(), Qt::LeftButton, {}, list->list()->rowRect(0).center());
        auto* page = qobject_cast<PurchaseInvoiceScreen*>(shell()->currentPage());
        if (page) {
            EXPECT_TRUE(eventually([&] { return page->data().has_value(); }));
        }
        return page;
    }
    QString card(QWidget* page, const char* name)
    {
        auto* c = page->findChild<desk::StatCard*>(QString::fromLatin1(name));
        return c ? c->value() : QStringLiteral("<none>");
    }
    desk::FormDialog* dialog() { return window.findChild<desk::FormDialog*>(); }

    QString supplier, itemId, purchaseId, batchId;
    desk::DeskShell* m_shell = nullptr;
};

TEST_F(Invoice, ARowOfTheListOpensTheInvoiceWithItsLinesTotalsAndWhatTheBatchHolds)
{
    PurchaseInvoiceScreen* page = openFromTheList();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "فاتورة شراء F-9");
    EXPECT_EQ(page->subtitle(), "مستودع الشفاء · 2026/03/10");
    EXPECT_TRUE(page->hasBack());
    EXPECT_EQ(card(page, "invoiceTotal"), desk::Money::fmt(5500));
    EXPECT_EQ(card(page, "invoicePaid"), desk::Money::fmt(2000));
    EXPECT_EQ(card(page, "invoiceOwed"), desk::Money::fmt(3500));
    EXPECT_EQ(page->findChild<desk::StatCard*>("invoiceOwed")->color(), desk::color::danger);

    const PurchaseInvoice& d = *page->data();
    ASSERT_EQ(d.lines.size(), 1);
    const Row& line = d.lines[0];
    EXPECT_EQ(desk::s(line.value("name")), "Augmentin");
    EXPECT_EQ(desk::s(line.value("batch_no")), "L-1");
    EXPECT_EQ(desk::s(line.value("expires_on")), "2028-04-28");
    EXPECT_EQ(desk::i(line.value("packs")), 10);
    EXPECT_EQ(desk::i(line.value("bonus_packs")), 2);
    EXPECT_EQ(desk::i(line.value("held")), 120);
    EXPECT_EQ(desk::i(line.value("returned")), 0);
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("invoiceLine")).size(), 1);
    EXPECT_NE(page->findChild<QPushButton*>(QStringLiteral("returnLine")), nullptr);

    // Sold since: the line shows what its batch holds now.
    ph->sell({ { .item = *fx.db().find("ph_items", itemId), .unit = "pack", .qty = 2, .price = 1000 } }, {}, "cash", std::nullopt, 0);
    ASSERT_TRUE(eventually([&] { return desk::i(page->data()->lines[0].value("held")) == 100; }));
}

TEST_F(Invoice, GoodsGoBackToTheSupplierFromTheInvoiceAndTheStatementShowsThem)
{
    PurchaseInvoiceScreen* page = openFromTheList();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("returnLine")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return dialog() && dialog()->isVisible(); }));
    desk::FormDialog* d = dialog();
    EXPECT_EQ(d->windowTitle(), "إرجاع إلى المورد — Augmentin");
    EXPECT_EQ(desk::s(d->findChild<desk::Dropdown*>("returnSupplier")->value()), supplier);
    EXPECT_TRUE(d->findChild<QLabel*>("returnBatch")->text().contains("طبخة L-1 · تنتهي 2028/04/28 · في المخزون: 12 علبة"));

    // More than the batch holds, or no reason: refused in the dialog, nothing written.
    retype(d->findChild<desk::Field*>("returnPacks")->lineEdit(), "13");
    d->save();
    EXPECT_EQ(d->error(), "اختر سبب الإرجاع.");
    d->findChild<desk::Dropdown*>("returnReason")->setValue("damaged");
    d->save();
    EXPECT_EQ(d->error(), "لا تحوي هذه الطبخة إلا 12 علبة: لا يُرجع منها أكثر من ذلك.");
    EXPECT_EQ(rowCount(fx.db(), "ph_payments"), 0);

    retype(d->findChild<desk::Field*>("returnPacks")->lineEdit(), "3");
    EXPECT_EQ(d->findChild<QLabel*>("returnWorth")->text(), "يُخصم من حساب المورد: " + desk::Money::fmt(1500));
    d->save();
    ASSERT_TRUE(eventually([&] { return !dialog() || !dialog()->isVisible(); }));
    EXPECT_EQ(desk::currentToast(page)->property("message").toString(), "أُرجعت البضاعة إلى المورد وخُصمت قيمتها من حسابه.");

    // The page follows: the batch holds 9 packs, 3 went back.
    ASSERT_TRUE(eventually([&] { return desk::i(page->data()->lines[0].value("held")) == 90; }));
    EXPECT_EQ(desk::i(page->data()->lines[0].value("returned")), 30);
    // The invoice itself is as received; the supplier's account fell by the goods' cost.
    EXPECT_EQ(card(page, "invoiceOwed"), desk::Money::fmt(3500));
    EXPECT_DOUBLE_EQ(desk::n(fx.db().find("ph_suppliers", supplier)->value("balance")), 2000);

    const Statement st = statement(*ph, *fx.db().find("ph_suppliers", supplier), true);
    ASSERT_FALSE(st.entries.isEmpty());
    EXPECT_DOUBLE_EQ(st.entries.first().running, 2000);
    bool listed = false;
    for (const StatementEntry& e : st.entries)
        if (e.settlement == 1500 && e.label.contains("مرتجع للمورد") && e.label.contains("Augmentin طبخة L-1"))
            listed = true;
    EXPECT_TRUE(listed);
}

TEST_F(Invoice, WithoutThePurchasesPermissionNothingGoesBack)
{
    fx.setRole("assistant", QStringList { "discount" });
    auto* page = new PurchaseInvoiceScreen(ph, purchaseId, &window);
    page->show();
    ASSERT_TRUE(eventually([&] { return page->data().has_value(); }));
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("returnLine")), nullptr);
}

TEST_F(Invoice, AnInvoiceThatIsGoneSaysSo)
{
    auto* page = new PurchaseInvoiceScreen(ph, "nothing", &window);
    page->show();
    ASSERT_TRUE(eventually([&] { return page->data().has_value(); }));
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("invoiceGone")), nullptr);
    EXPECT_EQ(page->title(), "فاتورة شراء");
}

} // namespace
