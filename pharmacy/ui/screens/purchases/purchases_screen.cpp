#include "pharmacy/ui/screens/purchases/purchases_screen.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/purchases.h"
#include "pharmacy/ui/screens/purchases/new_purchase_screen.h"
#include "pharmacy/ui/screens/purchases/purchase_invoice_screen.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Cell;
using desk::Row;
using desk::Rows;

namespace {

desk::DeskPage::Options frame()
{
    auto* add = desk::iconButton(QStringLiteral("استلام فاتورة"), desk::Icon::Plus, desk::ButtonKind::Primary);
    add->setObjectName(QStringLiteral("newPurchase"));
    return { .title = QStringLiteral("المشتريات"),
             .subtitle = QStringLiteral("فواتير المستودعات والشركات: تدخل المخزون وحساب المورد معاً"),
             .actions = { add },
             .body = new QWidget };
}

Cell dash() { return desk::cellText(QStringLiteral("—")).withColor(desk::color::faint); }

} // namespace

QList<Cell> purchaseCells(const Row& p)
{
    const QDateTime day = desk::parseDate(p.value(QStringLiteral("purchased_on")));
    const QString supplier = desk::s(p.value(QStringLiteral("supplier"))).trimmed();
    const QString reference = desk::s(p.value(QStringLiteral("reference"))).trimmed();
    const double total = amountOf(p.value(QStringLiteral("total"))) - amountOf(p.value(QStringLiteral("discount")));
    const double remaining = total - amountOf(p.value(QStringLiteral("paid")));
    return { day.isValid() ? desk::cellText(day.toString(QStringLiteral("yyyy/MM/dd"))) : dash(),
             desk::cellText(supplier.isEmpty() ? QStringLiteral("بدون مورد") : supplier, true),
             reference.isEmpty() ? dash() : desk::cellText(reference),
             desk::cellText(QString::number(desk::i(p.value(QStringLiteral("lines"))))),
             desk::money(total, true),
             remaining > Pharmacy::kPaidTolerance ? desk::money(remaining, true, desk::color::danger)
                               : desk::pillCell(QStringLiteral("مدفوعة"), desk::color::success) };
}

PurchasesScreen::PurchasesScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage(frame(), parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("purchasesScreen"));
    connect(findChild<QPushButton*>(QStringLiteral("newPurchase")), &QPushButton::clicked, this, &PurchasesScreen::openNew);
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    m_live = new desk::Live<Rows>(
        &m_ph->desk().db(), [this]() { return listPurchases(*m_ph); },
        [this](const Rows& rows, QWidget* current) { return build(rows, current); }, {}, body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

QWidget* PurchasesScreen::build(const Rows& purchases, QWidget* current)
{
    QList<desk::CellRow> rows;
    rows.reserve(purchases.size());
    for (const Row& p : purchases)
        rows.append(purchaseCells(p));
    if (current) {
        m_list->setRows(std::move(rows));
        return current;
    }
    auto* first = desk::iconButton(QStringLiteral("استلام أول فاتورة"), desk::Icon::Plus, desk::ButtonKind::Primary);
    first->setObjectName(QStringLiteral("firstPurchase"));
    connect(first, &QPushButton::clicked, this, &PurchasesScreen::openNew);
    m_list = new desk::DataList(
        { .columns = { { .title = QStringLiteral("التاريخ"), .flex = 2 },
                       { .title = QStringLiteral("المورد"), .flex = 4 },
                       { .title = QStringLiteral("رقم الفاتورة"), .flex = 2 },
                       { .title = QStringLiteral("الأصناف"), .flex = 1 },
                       { .title = QStringLiteral("الإجمالي"), .flex = 2, .end = true },
                       { .title = QStringLiteral("المتبقي"), .flex = 2, .end = true } },
          .rows = std::move(rows),
          .empty = new desk::EmptyState({ .icon = desk::Icon::Truck,
                                          .title = QStringLiteral("لا توجد فواتير شراء بعد"),
                                          .message = QStringLiteral("عند وصول بضاعة من مستودع، سجّلها هنا فتدخل المخزون بطبخاتها وصلاحيتها."),
                                          .action = first }),
          .onTap = [this](int row) {
              const Rows now = shown();
              if (row >= 0 && row < now.size())
                  openInvoice(desk::s(now[row].value(QStringLiteral("id"))));
          } });
    m_list->setObjectName(QStringLiteral("purchasesList"));
    return m_list;
}

Rows PurchasesScreen::shown() const
{
    return m_live->data() ? *m_live->data() : Rows {};
}

void PurchasesScreen::openInvoice(const QString& purchaseId)
{
    if (desk::DeskShell* shell = desk::DeskShell::find(this))
        shell->push(new PurchaseInvoiceScreen(m_ph, purchaseId), this);
}

void PurchasesScreen::openNew()
{
    if (desk::DeskShell* shell = desk::DeskShell::find(this))
        shell->push(new NewPurchaseScreen(m_ph), this);
}

} // namespace pharmacy
