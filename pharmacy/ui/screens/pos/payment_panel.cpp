#include "pharmacy/ui/screens/pos/payment_panel.h"

#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    return desk::styledLabel(text, desk::ts(13, desk::color::muted, std::nullopt, QFont::DemiBold), parent);
}

} // namespace

PaymentPanel::PaymentPanel(const Labels& methods, PaymentActions actions, QWidget* parent)
    : QFrame(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("paymentPanel"));
    setFixedWidth(kWidth);
    setStyleSheet(QStringLiteral("QFrame#paymentPanel { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(desk::color::white.name(), desk::color::line.name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 20);
    col->setSpacing(0);

    // 1. The customer.
    col->addWidget(caption(QStringLiteral("الزبون"), this));
    col->addSpacing(8);
    auto* who = new QHBoxLayout;
    who->setSpacing(6);
    m_customer = desk::iconButton(QStringLiteral("زبون نقدي (اختياري)"), desk::Icon::User, desk::ButtonKind::Secondary, this);
    m_customer->setObjectName(QStringLiteral("customerButton"));
    m_customer->setFocusPolicy(Qt::NoFocus);
    m_customer->setMinimumHeight(42);
    m_customer->setStyleSheet(QStringLiteral("QPushButton { text-align: right; padding: 0px 12px; }"));
    connect(m_customer, &QPushButton::clicked, this, [this] {
        if (m_actions.pickCustomer)
            m_actions.pickCustomer();
    });
    who->addWidget(m_customer, 1);
    m_clearCustomer = desk::button(QString(), desk::ButtonKind::Ghost, this);
    m_clearCustomer->setObjectName(QStringLiteral("clearCustomer"));
    m_clearCustomer->setIcon(desk::deskIcon(desk::Icon::Close, desk::color::muted, 16));
    m_clearCustomer->setFixedSize(34, 34);
    m_clearCustomer->setFocusPolicy(Qt::NoFocus);
    m_clearCustomer->setToolTip(QStringLiteral("إزالة الزبون"));
    m_clearCustomer->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; min-width: 34px; max-width: 34px; }"));
    m_clearCustomer->hide();
    connect(m_clearCustomer, &QPushButton::clicked, this, [this] {
        if (m_actions.clearCustomer)
            m_actions.clearCustomer();
    });
    who->addWidget(m_clearCustomer);
    col->addLayout(who);
    m_previous = desk::styledLabel(QString(), desk::ts(13, desk::color::warning, std::nullopt, QFont::DemiBold), this);
    m_previous->setObjectName(QStringLiteral("previousDebt"));
    m_previous->setContentsMargins(2, 6, 2, 0);
    // Its room stays while it is hidden: choosing or clearing a customer never moves the
    // fields under it (a click aimed at "المدفوع" would land elsewhere).
    QSizePolicy keep = m_previous->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_previous->setSizePolicy(keep);
    m_previous->hide();
    col->addWidget(m_previous);
    col->addSpacing(16);

    // 2. The discount and the amount paid.
    const auto changed = [this](const QString&) {
        if (m_actions.changed)
            m_actions.changed();
    };
    m_discount = new desk::Field({ .label = QStringLiteral("الحسم"), .number = true, .onChanged = changed,
                                   .suffix = desk::Money::symbol() },
                                 this);
    m_discount->setObjectName(QStringLiteral("discountField"));
    m_paid = new desk::Field({ .label = QStringLiteral("المدفوع"),
                               .number = true,
                               .onSubmit = [this](const QString&) {
                                   if (m_actions.checkout)
                                       m_actions.checkout();
                               },
                               .onChanged = changed },
                             this);
    m_paid->setObjectName(QStringLiteral("paidField"));
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(12);
    amounts->addWidget(m_discount, 1);
    amounts->addWidget(m_paid, 1);
    col->addLayout(amounts);
    col->addSpacing(14);

    // 3. The payment methods.
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    auto* group = new QButtonGroup(this);
    for (const auto& [code, label] : methods) {
        auto* chip = new desk::Chip(label, { .value = code, .compact = true, .focus = false }, this);
        group->addButton(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, code = code] {
            if (m_actions.method)
                m_actions.method(code);
        });
        chips->addWidget(chip);
        m_methods << chip;
    }
    chips->addStretch(1);
    col->addLayout(chips);
    col->addSpacing(18);
    col->addWidget(new desk::Divider(this));
    col->addSpacing(12);

    // 4. The summary.
    col->addWidget(summaryLine(QStringLiteral("subtotal"), QStringLiteral("المجموع"), desk::color::ink));
    col->addWidget(summaryLine(QStringLiteral("discount"), QStringLiteral("الحسم"), desk::color::ink));
    col->addWidget(summaryLine(QStringLiteral("change"), QStringLiteral("الباقي للزبون"), desk::color::success));
    col->addWidget(summaryLine(QStringLiteral("debt"), QStringLiteral("دين على الزبون"), desk::color::warning));
    // An owner or a manager sells past the limit; the cashier's sale is refused. Both see it.
    col->addWidget(summaryLine(QStringLiteral("limit"), QStringLiteral("يتجاوز سقف الدين"), desk::color::danger));
    col->addSpacing(10);
    col->addWidget(new desk::Divider(this));
    col->addSpacing(12);

    // 5. The total.
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(desk::styledLabel(QStringLiteral("الإجمالي"), desk::ts(16, desk::color::ink, std::nullopt, QFont::DemiBold), this),
                        0, Qt::AlignBottom);
    totalRow->addStretch(1);
    m_total = desk::styledLabel(QString(), desk::display(32), this);
    m_total->setObjectName(QStringLiteral("totalValue"));
    totalRow->addWidget(m_total, 0, Qt::AlignBottom);
    col->addLayout(totalRow);
    col->addStretch(1);
    col->addSpacing(16);

    // 6. Checkout.
    m_checkout = new desk::BusyButton(QStringLiteral("إتمام البيع"), this);
    m_checkout->setObjectName(QStringLiteral("checkoutButton"));
    m_checkout->setFocusPolicy(Qt::NoFocus);
    m_checkout->setMinimumHeight(52);
    m_checkout->setStyleSheet(QStringLiteral("QPushButton { font-size: 16px; font-weight: 600; }"));
    auto* key = new QLabel(QStringLiteral("F12"), m_checkout);
    key->setObjectName(QStringLiteral("checkoutKey"));
    key->setAttribute(Qt::WA_TransparentForMouseEvents);
    key->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,0.85); border: 1px solid rgba(255,255,255,0.45); "
                                      "border-radius: 5px; padding: 1px 6px; font-size: 11px; background: transparent; }"));
    auto* keyRow = new QHBoxLayout(m_checkout);
    keyRow->setContentsMargins(14, 0, 14, 0);
    keyRow->addStretch(1);
    keyRow->addWidget(key, 0, Qt::AlignVCenter);
    connect(m_checkout, &desk::BusyButton::busyChanged, key, [key](bool busy) { key->setVisible(!busy); });
    connect(m_checkout, &QPushButton::clicked, this, [this] {
        if (m_actions.checkout)
            m_actions.checkout();
    });
    col->addWidget(m_checkout);

    setCustomer(std::nullopt);
    setFigures(PosFigures {}, true);
}

QWidget* PaymentPanel::summaryLine(const QString& key, const QString& label, const QColor& color)
{
    auto* line = new QWidget(this);
    line->setObjectName(key + QStringLiteral("Line"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    const bool strong = color != desk::color::ink;
    row->addWidget(desk::styledLabel(label, desk::ts(14, strong ? color : desk::color::soft, std::nullopt,
                                                     strong ? QFont::DemiBold : QFont::Normal),
                                     line));
    row->addStretch(1);
    auto* value = desk::styledLabel(QString(), desk::ts(14.5, color, std::nullopt, QFont::DemiBold), line);
    value->setObjectName(key + QStringLiteral("Value"));
    row->addWidget(value);
    m_lines.insert(key, line);
    m_values.insert(key, value);
    return line;
}

QLabel* PaymentPanel::summaryValue(const QString& key) const { return m_values.value(key); }

bool PaymentPanel::summaryShown(const QString& key) const
{
    const QWidget* line = m_lines.value(key);
    return line && !line->isHidden();
}

void PaymentPanel::setCustomer(const std::optional<desk::Row>& customer)
{
    m_customerRow = customer;
    m_customer->setText(customer ? desk::s(customer->value(QStringLiteral("name")))
                                 : QStringLiteral("زبون نقدي (اختياري)"));
    m_clearCustomer->setVisible(customer.has_value());
    const double balance = customer ? desk::n(customer->value(QStringLiteral("balance"))) : 0;
    m_previous->setText(QStringLiteral("عليه سابقاً: ") + desk::Money::fmt(balance));
    m_previous->setVisible(balance > 0);
}

void PaymentPanel::setMethod(const QString& method)
{
    for (desk::Chip* chip : std::as_const(m_methods))
        chip->setChecked(chip->value() == method);
}

void PaymentPanel::setFigures(const PosFigures& f, bool cartEmpty)
{
    m_cartEmpty = cartEmpty;
    m_values[QStringLiteral("subtotal")]->setText(desk::Money::fmt(f.subtotal));
    m_values[QStringLiteral("discount")]->setText(desk::Money::signedFmt(-f.discount));
    m_values[QStringLiteral("change")]->setText(desk::Money::fmt(f.change));
    m_values[QStringLiteral("debt")]->setText(desk::Money::fmt(f.debt));
    m_lines[QStringLiteral("discount")]->setVisible(f.discount > 0);
    m_lines[QStringLiteral("change")]->setVisible(f.change > 0);
    m_lines[QStringLiteral("debt")]->setVisible(f.debt > 0);
    const bool over = m_customerRow && Pharmacy::overCreditLimit(*m_customerRow, f.debt);
    m_values[QStringLiteral("limit")]->setText(
        QStringLiteral("السقف ") + desk::Money::fmt(m_customerRow ? m_customerRow->value(QStringLiteral("credit_limit")) : 0));
    m_lines[QStringLiteral("limit")]->setVisible(over);
    m_total->setText(desk::Money::fmt(f.total));
    m_paid->lineEdit()->setPlaceholderText(desk::Money::fmt(f.total, {}, false));
    m_checkout->setEnabled(!cartEmpty && !m_busy);
}

void PaymentPanel::setBusy(bool busy)
{
    m_busy = busy;
    m_checkout->setBusy(busy);
    m_checkout->setEnabled(!m_cartEmpty && !busy);
}

QString PaymentPanel::discountText() const { return m_discount->text(); }
QString PaymentPanel::paidText() const { return m_paid->text(); }

void PaymentPanel::setAmounts(const QString& discount, const QString& paid)
{
    m_discount->setText(discount);
    m_paid->setText(paid);
}

void PaymentPanel::clearAmounts() { setAmounts(QString(), QString()); }

} // namespace pharmacy
