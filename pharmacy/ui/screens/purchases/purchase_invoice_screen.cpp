#include "pharmacy/ui/screens/purchases/purchase_invoice_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/items_data.h"
#include "pharmacy/ui/screens/items/supplier_return_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Cell;
using desk::Row;

namespace {

// The lines' columns: relative widths, then a fixed one for the return button.
constexpr int kColumns[] = { 4, 2, 2, 2, 2, 2 };
constexpr int kActionWidth = 92;

QString headingOf(const std::optional<Row>& purchase)
{
    const QString reference = purchase ? desk::s(purchase->value(QStringLiteral("reference"))).trimmed() : QString();
    return reference.isEmpty() ? QStringLiteral("فاتورة شراء") : QStringLiteral("فاتورة شراء ") + reference;
}

QString subtitleOf(const std::optional<Row>& purchase)
{
    if (!purchase)
        return QStringLiteral(" ");
    const QString supplier = desk::s(purchase->value(QStringLiteral("supplier"))).trimmed();
    QStringList parts { supplier.isEmpty() ? QStringLiteral("بدون مورد") : supplier };
    const QDateTime day = desk::parseDate(purchase->value(QStringLiteral("purchased_on")));
    if (day.isValid())
        parts << day.toString(QStringLiteral("yyyy/MM/dd"));
    return parts.join(QStringLiteral(" · "));
}

desk::DeskPage::Options frame(Pharmacy& ph, const QString& id)
{
    const PurchaseInvoice invoice = purchaseInvoice(ph, id);
    return { .title = headingOf(invoice.purchase), .subtitle = subtitleOf(invoice.purchase), .body = new QWidget, .back = true };
}

// A row of the lines table: cells by the columns' shares, then the action (or a blank).
QWidget* tableRow(const QList<QWidget*>& cells, QWidget* action, int vertical)
{
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(14, vertical, 14, vertical);
    lay->setSpacing(10);
    for (int k = 0; k < cells.size(); ++k) {
        cells[k]->setMinimumWidth(40);
        lay->addWidget(cells[k], kColumns[k]);
    }
    if (action) {
        action->setFixedWidth(kActionWidth);
        lay->addWidget(action, 0, Qt::AlignVCenter);
    } else {
        lay->addSpacing(kActionWidth);
    }
    return row;
}

// What the supplier's whole account stands at, beside what this invoice still owes.
QString supplierNote(const std::optional<double>& balance)
{
    if (!balance)
        return QStringLiteral("بدون مورد");
    return QStringLiteral("حساب المورد الآن ") + desk::Money::fmt(*balance);
}

QWidget* endCell(const Cell& cell)
{
    QWidget* w = desk::cellWidget(cell);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft);
    return w;
}

} // namespace

PurchaseInvoiceScreen::PurchaseInvoiceScreen(std::shared_ptr<Pharmacy> ph, const QString& purchaseId, QWidget* parent)
    : desk::DeskPage(frame(*ph, purchaseId), parent)
    , m_ph(ph)
    , m_purchaseId(purchaseId)
{
    setObjectName(QStringLiteral("purchaseInvoiceScreen"));
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    m_live = new desk::Live<PurchaseInvoice>(
        &m_ph->desk().db(), [this]() { return purchaseInvoice(*m_ph, m_purchaseId); },
        [this](const PurchaseInvoice& invoice, QWidget*) { return build(invoice); }, {}, body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

const std::optional<PurchaseInvoice>& PurchaseInvoiceScreen::data() const { return m_live->data(); }

QWidget* PurchaseInvoiceScreen::build(const PurchaseInvoice& invoice)
{
    setTitle(headingOf(invoice.purchase));
    setSubtitle(subtitleOf(invoice.purchase));
    if (!invoice.purchase) {
        auto* gone = new desk::EmptyState({ .icon = desk::Icon::Receipt, .title = QStringLiteral("هذه الفاتورة لم تعد موجودة") });
        gone->setObjectName(QStringLiteral("invoiceGone"));
        return gone;
    }
    const Row& p = *invoice.purchase;
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // What it came to, what was paid with it, what is still owed on it.
    const double total = amountOf(p.value(QStringLiteral("total")));
    const double discount = amountOf(p.value(QStringLiteral("discount")));
    const double paid = amountOf(p.value(QStringLiteral("paid")));
    const double owed = total - discount - paid;
    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    auto* totalCard = new desk::StatCard({ .title = QStringLiteral("الإجمالي"),
                                           .value = desk::Money::fmt(total - discount),
                                           .icon = desk::Icon::Receipt,
                                           .note = discount > 0 ? QStringLiteral("قبل الحسم ") + desk::Money::fmt(total)
                                                                      + QStringLiteral(" · حسم ") + desk::Money::fmt(discount)
                                                                : QStringLiteral("بلا حسم") });
    totalCard->setObjectName(QStringLiteral("invoiceTotal"));
    auto* paidCard = new desk::StatCard({ .title = QStringLiteral("المدفوع"),
                                          .value = desk::Money::fmt(paid),
                                          .icon = desk::Icon::Cash,
                                          .note = paid > 0 ? m_ph->methodLabel(p.value(QStringLiteral("method")))
                                                           : QStringLiteral("لم يُدفع شيء مع الفاتورة") });
    paidCard->setObjectName(QStringLiteral("invoicePaid"));
    auto* owedCard = new desk::StatCard({ .title = QStringLiteral("المتبقي"),
                                          .value = owed > Pharmacy::kPaidTolerance ? desk::Money::fmt(owed) : QStringLiteral("مدفوعة"),
                                          .icon = desk::Icon::Wallet,
                                          .color = owed > Pharmacy::kPaidTolerance ? desk::color::danger : desk::color::success,
                                          .note = supplierNote(invoice.supplierBalance) });
    owedCard->setObjectName(QStringLiteral("invoiceOwed"));
    cards->addWidget(totalCard, 1);
    cards->addWidget(paidCard, 1);
    cards->addWidget(owedCard, 1);
    col->addLayout(cards);

    // The lines.
    auto* table = new QWidget;
    auto* tableCol = new QVBoxLayout(table);
    tableCol->setContentsMargins(0, 0, 0, 0);
    tableCol->setSpacing(0);
    QList<QWidget*> titles;
    // Texts at the start, amounts at the end (last, so that the two never meet).
    for (const char* t : { "الصنف", "الطبخة والانتهاء", "الكمية", "في المخزون", "تكلفة العلبة", "الإجمالي" }) {
        auto* label = desk::styledLabel(QString::fromUtf8(t), desk::ts(12.5, desk::color::muted, std::nullopt, QFont::DemiBold));
        titles << label;
    }
    for (int k : { 4, 5 })
        static_cast<QLabel*>(titles[k])->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft);
    tableCol->addWidget(tableRow(titles, nullptr, 10));
    tableCol->addWidget(new desk::Divider);

    const bool mayReturn = m_ph->desk().can(QStringLiteral("purchases"));
    for (int k = 0; k < invoice.lines.size(); ++k) {
        const Row& l = invoice.lines[k];
        const QString strength = desk::s(l.value(QStringLiteral("strength"))).trimmed();
        const QString name = desk::s(l.value(QStringLiteral("name")));
        const Cell item = desk::cellText(name.isEmpty() ? QStringLiteral("صنف محذوف") : name)
                              .withStrong(strength)
                              .withSub(counted(Pharmacy::packUnits(l), Noun::Unit) + QStringLiteral(" بالعلبة"));
        const QString number = desk::s(l.value(QStringLiteral("batch_no"))).trimmed();
        const Cell expiry = _expiry(l.value(QStringLiteral("expires_on")));
        Cell batch = desk::cellText(number.isEmpty() ? QStringLiteral("—") : number).withSub(expiry.text);
        batch.subColor = expiry.color == desk::color::ink ? desk::color::muted : expiry.color;
        const qint64 packs = desk::i(l.value(QStringLiteral("packs")));
        const qint64 bonus = desk::i(l.value(QStringLiteral("bonus_packs")));
        const Cell quantity = desk::cellText(counted(packs, Noun::Pack))
                                  .withSub(bonus > 0 ? desk::signedQty(bonus) + QStringLiteral(" بونص") : QString());
        const bool gone = l.value(QStringLiteral("held")).isNull();
        const qint64 held = desk::i(l.value(QStringLiteral("held")));
        const qint64 returned = desk::i(l.value(QStringLiteral("returned")));
        Cell stock = desk::cellText(gone ? QStringLiteral("—") : Pharmacy::stockLabel(l, held), true)
                         .withColor(held < 1 ? desk::color::muted : desk::color::ink)
                         .withSub(returned > 0 ? QStringLiteral("أُرجع ") + Pharmacy::stockLabel(l, returned) : QString());
        QPushButton* back = nullptr;
        if (mayReturn && held > 0) {
            back = desk::iconButton(QStringLiteral("إرجاع"), desk::Icon::Truck);
            back->setObjectName(QStringLiteral("returnLine"));
            back->setToolTip(QStringLiteral("إرجاع إلى المورد"));
            connect(back, &QPushButton::clicked, this, [this, k] { returnLine(k); });
        }
        if (k > 0)
            tableCol->addWidget(new desk::Divider);
        QWidget* row = tableRow({ desk::cellWidget(item), desk::cellWidget(batch), desk::cellWidget(quantity), desk::cellWidget(stock),
                                  endCell(desk::money(l.value(QStringLiteral("pack_cost")))),
                                  endCell(desk::money(l.value(QStringLiteral("total")), true)) },
                                back, 8);
        row->setObjectName(QStringLiteral("invoiceLine"));
        tableCol->addWidget(row);
    }
    tableCol->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(table);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new desk::Panel({ .title = QStringLiteral("الأصناف (") + QString::number(invoice.lines.size()) + QStringLiteral(")"),
                                    .child = scroll,
                                    .inset = { 0, 0, 0, 0 },
                                    .expand = true });
    panel->setObjectName(QStringLiteral("invoiceLines"));
    col->addWidget(panel, 1);
    return page;
}

void PurchaseInvoiceScreen::returnLine(int index)
{
    const auto& d = m_live->data();
    if (!d || !d->purchase || index < 0 || index >= d->lines.size())
        return;
    const Row& line = d->lines[index];
    const auto batch = m_ph->desk().db().find(QStringLiteral("ph_batches"), desk::s(line.value(QStringLiteral("batch_id"))));
    const auto item = m_ph->desk().db().find(QStringLiteral("ph_items"), desk::s(line.value(QStringLiteral("item_id"))));
    if (!batch || !item) {
        desk::toast(this, QStringLiteral("هذه الطبخة لم تعد موجودة."), true);
        return;
    }
    supplierReturnDialog(this, m_ph, *item, *batch, desk::s(d->purchase->value(QStringLiteral("supplier_id"))));
}

} // namespace pharmacy
