#include "pharmacy/ui/screens/sales/sale_dialog.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/receipt/receipt.h"
#include "pharmacy/ui/screens/sales/return_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pharmacy {

using desk::Row;
using desk::Rows;

namespace {

QLabel* label(const QString& text, const desk::TextStyle& style, QWidget* parent)
{
    auto* l = desk::styledLabel(text, style, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The lines, one grid row each: the item, the quantity and price, the line total.
QWidget* linesView(const QList<SaleLine>& lines)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("saleLines"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    int row = 0;
    for (const SaleLine& line : lines) {
        auto* name = label(line.title(), desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold), box);
        name->setWordWrap(true);
        // A Latin name keeps its own reading order but lines up with the page's start side.
        name->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (name->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
        name->setObjectName(QStringLiteral("lineName"));
        const QString qty = unitCount(line.qty, line.unit) + QStringLiteral(" × ") + desk::Money::fmt(line.unitPrice);
        auto* amount = label(qty, desk::ts(13, desk::color::muted), box);
        amount->setObjectName(QStringLiteral("lineQty"));
        auto* total = label(desk::Money::fmt(line.total), desk::ts(14), box);
        total->setObjectName(QStringLiteral("lineTotal"));
        grid->addWidget(name, row, 0);
        grid->addWidget(amount, row, 1, Qt::AlignVCenter);
        grid->addWidget(total, row, 2, Qt::AlignVCenter | Qt::AlignTrailing);
        ++row;
    }
    grid->setColumnStretch(0, 1);
    return box;
}

} // namespace

QWidget* SaleDialog::_kv(const QString& name, const QString& value, bool big)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("kv"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* key = label(name, desk::ts(big ? 15 : 14, desk::color::muted), row);
    key->setObjectName(QStringLiteral("kvLabel"));
    auto* shown = label(value, big ? desk::ts(19, desk::color::ink, std::nullopt, QFont::Bold) : desk::ts(14), row);
    shown->setObjectName(QStringLiteral("kvValue"));
    line->addWidget(key);
    line->addStretch(1);
    line->addWidget(shown);
    return row;
}

SaleDialog::SaleDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, Pharmacy::SaleRecord record)
    : desk::DeskDialog(context)
    , m_context(context)
    , m_ph(ph)
    , m_sale(std::move(record))
{
    setObjectName(QStringLiteral("saleDialog"));
    const Sale& sale = m_sale.sale;
    const qint64 number = sale.number;
    setWindowTitle(QStringLiteral("فاتورة رقم ") + QString::number(number));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 20);
    col->setSpacing(0);

    auto* head = new QHBoxLayout;
    auto* title = label(QStringLiteral("فاتورة رقم ") + QString::number(number),
                        desk::ts(18, desk::color::ink, std::nullopt, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("saleTitle"));
    auto* when = label(desk::dateFmt(desk::parseUtc(sale.soldAt), true),
                       desk::ts(13, desk::color::muted), this);
    when->setObjectName(QStringLiteral("saleTime"));
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(when);
    col->addLayout(head);

    if (m_sale.customer) {
        col->addSpacing(6);
        auto* who = label(QStringLiteral("الزبون: ") + m_sale.customer->name,
                          desk::ts(14, desk::color::muted), this);
        who->setObjectName(QStringLiteral("saleCustomer"));
        col->addWidget(who);
    }
    col->addSpacing(16);

    // Long sales scroll; the amounts and buttons stay in view.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* view = linesView(m_sale.lines);
    scroll->setWidget(view);
    scroll->setMinimumHeight(std::min(view->sizeHint().height(), 320));
    scroll->setMaximumHeight(std::max(view->sizeHint().height(), 40) + 4 > 320 ? 320 : QWIDGETSIZE_MAX);
    col->addWidget(scroll, 1);

    col->addSpacing(14);
    col->addWidget(new desk::Divider(this));
    col->addSpacing(12);

    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(8);
    const double discount = sale.discount;
    const double total = sale.total;
    const double paid = sale.paid;
    const double returned = sale.returned;
    if (discount > 0)
        amounts->addWidget(_kv(QStringLiteral("الحسم"), desk::Money::signedFmt(-discount)));
    amounts->addWidget(_kv(QStringLiteral("الإجمالي"), desk::Money::fmt(total), true));
    amounts->addWidget(_kv(QStringLiteral("المدفوع"),
                           desk::Money::fmt(paid) + QStringLiteral(" — ") + m_ph->methodLabel(sale.method)));
    if (total - paid > Pharmacy::kPaidTolerance)
        amounts->addWidget(_kv(QStringLiteral("على الحساب"), desk::Money::fmt(total - paid)));
    if (returned > 0)
        amounts->addWidget(_kv(QStringLiteral("مرتجع"), desk::Money::fmt(returned)));
    if (!sale.userId.isEmpty())
        amounts->addWidget(_kv(QStringLiteral("البائع"), m_ph->desk().memberName(sale.userId)));
    col->addLayout(amounts);
    col->addSpacing(22);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_print = desk::iconButton(QStringLiteral("طباعة"), desk::Icon::Printer, desk::ButtonKind::Secondary, this);
    m_print->setObjectName(QStringLiteral("salePrint"));
    buttons->addWidget(m_print);
    const bool left = std::any_of(m_sale.lines.cbegin(), m_sale.lines.cend(),
                                  [](const SaleLine& l) { return l.unitsLeft() > 0; });
    if (left && m_ph->desk().can(QStringLiteral("returns"))) {
        m_return = desk::iconButton(QStringLiteral("مرتجع"), desk::Icon::Swap, desk::ButtonKind::Secondary, this);
        m_return->setObjectName(QStringLiteral("saleReturn"));
        buttons->addWidget(m_return);
        connect(m_return, &QPushButton::clicked, this, &SaleDialog::openReturn);
    }
    buttons->addStretch(1);
    m_close = desk::button(QStringLiteral("إغلاق"), desk::ButtonKind::Primary, this);
    m_close->setObjectName(QStringLiteral("saleClose"));
    m_close->setMinimumWidth(96);
    buttons->addWidget(m_close);
    col->addLayout(buttons);

    connect(m_print, &QPushButton::clicked, this, &SaleDialog::print);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(480);
    m_close->setFocus(Qt::OtherFocusReason);
}

void SaleDialog::print()
{
    try {
        printSale(*m_ph, m_sale.sale.id);
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
    }
}

void SaleDialog::openReturn()
{
    // The return dialog belongs to the page, not to this dialog that closes now.
    const QPointer<QWidget> context = m_context;
    const Row sale = m_sale.sale.row;
    Rows lines;
    for (const SaleLine& line : m_sale.lines)
        lines.append(line.row);
    std::shared_ptr<Pharmacy> ph = m_ph;
    accept();
    if (context)
        returnDialog(context, ph, sale, lines);
}

SaleDialog* showSale(QWidget* context, std::shared_ptr<Pharmacy> ph, const QString& saleId)
{
    std::optional<Pharmacy::SaleRecord> sale = ph->saleRecord(saleId);
    if (!sale)
        return nullptr;
    auto* dialog = new SaleDialog(context, ph, std::move(*sale));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace pharmacy
