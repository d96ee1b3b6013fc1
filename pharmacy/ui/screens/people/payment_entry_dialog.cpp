#include "pharmacy/ui/screens/people/payment_entry_dialog.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/people_docs.h"
#include "pharmacy/ui/screens/people/reverse_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy {

using desk::Row;

namespace {

const QString kPayments = QStringLiteral("ph_payments");

QLabel* label(const QString& text, const desk::TextStyle& style, QWidget* parent)
{
    auto* l = desk::styledLabel(text, style, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// One label–value line.
QWidget* kv(const QString& name, const QString& value, const desk::TextStyle& style, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(label(name, desk::ts(14, desk::color::muted), row));
    line->addStretch(1);
    auto* shown = label(value, style, row);
    shown->setObjectName(QStringLiteral("kvValue"));
    line->addWidget(shown);
    return row;
}

} // namespace

PaymentEntryDialog::PaymentEntryDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, Row payment, StatementEntry entry)
    : desk::DeskDialog(context)
    , m_context(context)
    , m_ph(std::move(ph))
    , m_payment(std::move(payment))
    , m_entry(std::move(entry))
{
    setObjectName(QStringLiteral("paymentEntry"));
    setWindowTitle(m_entry.label);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 20);
    col->setSpacing(10);

    auto* title = label(m_entry.label, desk::ts(18, desk::color::ink, std::nullopt, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("paymentTitle"));
    title->setWordWrap(true);
    col->addWidget(title);
    col->addSpacing(6);
    col->addWidget(kv(QStringLiteral("التاريخ"), desk::dateFmt(desk::parseDate(m_payment.value(QStringLiteral("paid_on")))),
                      desk::ts(14), this));
    const QString recorder = m_ph->desk().memberName(m_payment.value(QStringLiteral("user_id")));
    if (!recorder.isEmpty())
        col->addWidget(kv(QStringLiteral("سجّلها"), recorder, desk::ts(14), this));
    col->addWidget(kv(QStringLiteral("المبلغ"), desk::Money::fmt(std::abs(desk::n(m_payment.value(QStringLiteral("amount"))))),
                      desk::ts(19, desk::color::ink, std::nullopt, QFont::Bold), this));
    if (m_entry.reversed)
        col->addWidget(kv(QStringLiteral("الحالة"), QStringLiteral("ملغاة"),
                          desk::ts(14, desk::color::danger, std::nullopt, QFont::DemiBold), this));

    // The rules say whether it can be cancelled, and in their words why not.
    const QString refusal = m_ph->reversalRefusal(kPayments, desk::s(m_payment.value(QStringLiteral("id"))));
    if (!refusal.isEmpty()) {
        m_refusal = label(refusal, desk::ts(13, desk::color::muted), this);
        m_refusal->setObjectName(QStringLiteral("paymentRefusal"));
        m_refusal->setWordWrap(true);
        col->addWidget(m_refusal);
    }
    col->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_print = desk::iconButton(QStringLiteral("طباعة الإيصال"), desk::Icon::Printer, desk::ButtonKind::Secondary, this);
    m_print->setObjectName(QStringLiteral("paymentPrint"));
    buttons->addWidget(m_print);
    if (refusal.isEmpty()) {
        m_reverse = desk::button(QStringLiteral("إلغاء الدفعة"), desk::ButtonKind::Danger, this);
        m_reverse->setObjectName(QStringLiteral("paymentReverse"));
        buttons->addWidget(m_reverse);
        connect(m_reverse, &QPushButton::clicked, this, &PaymentEntryDialog::openReverse);
    }
    buttons->addStretch(1);
    m_close = desk::button(QStringLiteral("إغلاق"), desk::ButtonKind::Primary, this);
    m_close->setObjectName(QStringLiteral("paymentClose"));
    buttons->addWidget(m_close);
    col->addLayout(buttons);

    connect(m_print, &QPushButton::clicked, this, &PaymentEntryDialog::print);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(440);
    m_close->setFocus(Qt::OtherFocusReason);
}

void PaymentEntryDialog::print()
{
    try {
        printPaymentReceipt(*m_ph, desk::s(m_payment.value(QStringLiteral("id"))));
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
    }
}

void PaymentEntryDialog::openReverse()
{
    // The reason is asked over the page: this dialog closes now.
    const QPointer<QWidget> context = m_context;
    const std::shared_ptr<Pharmacy> ph = m_ph;
    const QString id = desk::s(m_payment.value(QStringLiteral("id")));
    const QString summary = m_entry.label + QStringLiteral(" · ") + desk::Money::fmt(std::abs(desk::n(m_payment.value(QStringLiteral("amount")))))
        + QStringLiteral(" · ") + desk::dateFmt(desk::parseDate(m_payment.value(QStringLiteral("paid_on"))));
    accept();
    if (!context)
        return;
    reverseEntryDialog(context, ph, kPayments, id, summary, [context](bool done) {
        if (done && context)
            desk::toast(context, QStringLiteral("أُلغيت الدفعة."));
    });
}

PaymentEntryDialog* showPayment(QWidget* context, std::shared_ptr<Pharmacy> ph, const StatementEntry& entry)
{
    if (entry.paymentId.isEmpty())
        return nullptr;
    const auto payment = ph->desk().db().find(kPayments, entry.paymentId);
    if (!payment)
        return nullptr;
    auto* dialog = new PaymentEntryDialog(context, std::move(ph), *payment, entry);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace pharmacy
