#include "pharmacy/ui/screens/sales/return_dialog.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/pharmacy.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy {

using desk::Row;
using desk::Rows;

namespace {

constexpr double kShown = 0.001; // a share smaller than this is not worth a word

// What was sold of a line and returned before: "بيع علبتان، أُرجع 5 حبات".
QString soldText(const Row& line)
{
    QString text = QStringLiteral("بيع ")
        + counted(desk::i(line.value(QStringLiteral("qty"))), unitNoun(desk::s(line.value(QStringLiteral("unit")))));
    if (const qint64 back = desk::i(line.value(QStringLiteral("returned_units"))); back >= 1)
        text += QStringLiteral("، أُرجع ") + Pharmacy::stockLabel(line, back);
    return text;
}

// One line still holding units: the item and what was sold and returned, the quantity's
// field and a chip per unit it is given back in (the one it was sold in chosen).
QWidget* lineRow(const Row& line, desk::Field* field, QButtonGroup* units)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("returnLine"));
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = (desk::s(line.value(QStringLiteral("name"))) + QLatin1Char(' ')
                          + desk::s(line.value(QStringLiteral("strength"))))
                             .trimmed();
    auto* title = desk::styledLabel(name, desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold), row);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // A Latin name keeps its own reading order but lines up with the page's start side.
    title->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (title->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    auto* detail = desk::styledLabel(soldText(line), desk::ts(13, desk::color::muted), row);
    detail->setObjectName(QStringLiteral("returnSold"));
    texts->addWidget(title);
    texts->addWidget(detail);
    across->addLayout(texts, 1);
    field->setFixedWidth(88);
    across->addWidget(field, 0, Qt::AlignVCenter);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    const QString sold = desk::s(line.value(QStringLiteral("unit")));
    for (const auto& [code, label] : Pharmacy::returnUnits(line)) {
        auto* chip = new desk::Chip(label, { .value = code, .compact = true }, row);
        chip->setObjectName(QStringLiteral("returnUnit"));
        chip->setChecked(code == sold);
        units->addButton(chip);
        chips->addWidget(chip);
    }
    across->addLayout(chips);
    return row;
}

} // namespace

QString returnToast(bool customer, double settled, double handed)
{
    if (settled >= kShown && handed >= kShown)
        return QStringLiteral("خُصم ") + desk::Money::fmt(settled) + QStringLiteral(" من حساب الزبون، وأعد له ")
            + desk::Money::fmt(handed) + QStringLiteral(".");
    if (handed >= kShown || !customer)
        return QStringLiteral("أعد للزبون ") + desk::Money::fmt(handed) + QStringLiteral(".");
    return QStringLiteral("خُصم ") + desk::Money::fmt(settled) + QStringLiteral(" من حساب الزبون.");
}

desk::FormDialog* returnDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, const Row& sale, const Rows& lines)
{
    const QString saleId = desk::s(sale.value(QStringLiteral("id")));
    const bool customer = !desk::s(sale.value(QStringLiteral("customer_id"))).isEmpty();

    QList<QWidget*> widgets;
    auto* explain = desk::styledLabel(QStringLiteral("اكتب الكمية بالوحدة المختارة لكل صنف. تعود إلى الطبخة التي بيعت منها."),
                                      desk::ts(13, desk::color::muted), nullptr, true);
    explain->setObjectName(QStringLiteral("returnExplain"));
    widgets << explain;
    struct Entry
    {
        QString lineId;
        QPointer<desk::Field> field;
        QPointer<QButtonGroup> units;
    };
    QList<Entry> entries;
    for (const Row& line : lines) {
        if (Pharmacy::unitsLeft(line) < 1)
            continue;
        const QString lineId = desk::s(line.value(QStringLiteral("id")));
        auto* field = new desk::Field({ .hint = QStringLiteral("0"), .number = true, .autofocus = entries.isEmpty() });
        field->setObjectName(QStringLiteral("returnUnits_") + lineId);
        auto* units = new QButtonGroup(field);
        units->setExclusive(true);
        widgets << lineRow(line, field, units);
        entries.append({ lineId, field, units });
    }

    const QPointer<QWidget> toastContext = context;
    desk::FormDialog::SyncSave save = [ph, saleId, customer, entries, toastContext]() -> QString {
        QMap<QString, Pharmacy::SaleQty> quantities;
        for (const Entry& e : entries) {
            if (!e.field || !e.units || !e.units->checkedButton())
                continue;
            const qint64 qty = std::llround(desk::n(e.field->text()));
            if (qty >= 1)
                quantities.insert(e.lineId, { static_cast<desk::Chip*>(e.units->checkedButton())->value(), qty });
        }
        if (quantities.isEmpty())
            return QStringLiteral("اكتب كمية المرتجع.");
        // What the sale had returned before, read now: the dialog may have stayed open a while.
        const Row before = ph->desk().db().find(QStringLiteral("ph_sales"), saleId).value_or(Row());
        const double returnedBefore = desk::n(before.value(QStringLiteral("returned")));
        const double refund = ph->returnSaleUnits(saleId, quantities);
        const double handed = Pharmacy::handedBack(before, returnedBefore, desk::Money::round(returnedBefore + refund));
        if (toastContext)
            desk::toast(toastContext, returnToast(customer, refund - handed, handed));
        return {};
    };
    desk::FormDialog::Options options { .title = QStringLiteral("مرتجع من فاتورة ")
                                            + QString::number(desk::i(sale.value(QStringLiteral("number")))),
                                        .fields = widgets,
                                        .onSave = save,
                                        .width = 520 };
    options.saveLabel = QStringLiteral("تسجيل المرتجع");
    return desk::FormDialog::present(context, std::move(options));
}

} // namespace pharmacy
