#include "pharmacy/ui/screens/pos/done_dialog.h"

#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

namespace {

// A highlighted line of the dialog, centred, wrapped, in `color` on its light tint.
QLabel* notice(const QString& text, const QColor& color, const QString& name, QWidget* parent)
{
    auto* label = desk::styledLabel(text, desk::ts(15, color, std::nullopt, QFont::DemiBold), parent, true);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 8px 14px; }")
                             .arg(desk::tint(color, 0.1).name()));
    return label;
}

} // namespace

DoneDialog::DoneDialog(QWidget* owner, const DoneSale& sale, std::function<void(QWidget*)> print)
    : desk::DeskDialog(owner)
    , m_printAction(std::move(print))
{
    setObjectName(QStringLiteral("_DoneDialog"));
    setWindowTitle(QStringLiteral("تم البيع"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(32, 28, 32, 24);
    col->setSpacing(0);

    auto* mark = new QLabel(this);
    mark->setPixmap(desk::iconPixmap(desk::Icon::CheckCircle, desk::color::success, 56));
    mark->setAlignment(Qt::AlignCenter);
    col->addWidget(mark);
    col->addSpacing(12);
    auto* title = desk::styledLabel(QStringLiteral("تم البيع"), desk::display(24), this);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    col->addSpacing(4);
    m_number = desk::styledLabel(QStringLiteral("فاتورة رقم ") + QString::number(sale.number), desk::ts(14, desk::color::muted), this);
    m_number->setObjectName(QStringLiteral("saleNumber"));
    m_number->setAlignment(Qt::AlignCenter);
    col->addWidget(m_number);
    col->addSpacing(14);
    m_total = desk::styledLabel(desk::Money::fmt(sale.total), desk::display(34), this);
    m_total->setObjectName(QStringLiteral("saleTotal"));
    m_total->setAlignment(Qt::AlignCenter);
    col->addWidget(m_total);

    m_change = desk::styledLabel(QStringLiteral("أعد للزبون ") + desk::Money::fmt(sale.change),
                                 desk::ts(17, desk::color::success, std::nullopt, QFont::DemiBold), this);
    m_change->setObjectName(QStringLiteral("saleChange"));
    m_change->setAlignment(Qt::AlignCenter);
    m_change->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 10px 18px; }")
                                .arg(desk::tint(desk::color::success, 0.1).name()));
    if (sale.change > 0) {
        col->addSpacing(14);
        col->addWidget(m_change);
    } else {
        m_change->hide();
    }
    if (sale.onAccount > 0) {
        QString text = QStringLiteral("سُجّل على حساب ") + sale.customer + QStringLiteral(": ") + desk::Money::fmt(sale.onAccount);
        if (sale.balance > sale.onAccount)
            text += QStringLiteral("\nعليه الآن ") + desk::Money::fmt(sale.balance);
        m_account = notice(text, desk::color::warning, QStringLiteral("saleOnAccount"), this);
        col->addSpacing(12);
        col->addWidget(m_account);
    }
    if (!sale.prescriptions.isEmpty()) {
        m_prescription = notice(QStringLiteral("احتفظ بالوصفة الطبية: ") + sale.prescriptions.join(QStringLiteral("، ")),
                                desk::color::danger, QStringLiteral("salePrescription"), this);
        col->addSpacing(12);
        col->addWidget(m_prescription);
    }
    col->addSpacing(24);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_print = desk::iconButton(QStringLiteral("طباعة  (P)"), desk::Icon::Printer, desk::ButtonKind::Secondary, this);
    m_print->setObjectName(QStringLiteral("donePrint"));
    m_print->setMinimumHeight(44);
    // P is its key; the focus stays on "بيع جديد", so Enter always closes.
    m_print->setFocusPolicy(Qt::NoFocus);
    m_newSale = desk::button(QStringLiteral("بيع جديد  (Enter)"), desk::ButtonKind::Primary, this);
    m_newSale->setObjectName(QStringLiteral("doneNewSale"));
    m_newSale->setMinimumHeight(44);
    m_newSale->setMinimumWidth(170);
    buttons->addWidget(m_newSale, 1);
    buttons->addWidget(m_print, 1);
    col->addLayout(buttons);
    setMinimumWidth(420);

    connect(m_print, &QPushButton::clicked, this, [this] {
        if (m_printAction)
            m_printAction(this);
    });
    connect(m_newSale, &QPushButton::clicked, this, &QDialog::accept);
    m_newSale->setFocus(Qt::OtherFocusReason);
}

void DoneDialog::keyPressEvent(QKeyEvent* e)
{
    // P prints, also with an Arabic keyboard layout (where that key types "ح").
    const QString text = e->text();
    if (e->modifiers() == Qt::NoModifier
        && (e->key() == Qt::Key_P || text == QLatin1String("p") || text == QLatin1String("P") || text == QStringLiteral("ح"))) {
        if (m_printAction)
            m_printAction(this);
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    desk::DeskDialog::keyPressEvent(e);
}

} // namespace pharmacy
