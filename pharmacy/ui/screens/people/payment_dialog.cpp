#include "pharmacy/ui/screens/people/payment_dialog.h"

#include "desk/core/util/money.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/pharmacy.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

namespace pharmacy {

using desk::Chip;
using desk::Field;
using desk::FormDialog;

QCoro::Task<bool> paymentDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, desk::Row person, bool suppliers)
{
    const QString id = desk::s(person.value(QStringLiteral("id")));
    const QString name = desk::s(person.value(QStringLiteral("name")));
    const double balance = desk::n(person.value(QStringLiteral("balance")));

    auto* amount = new Field({ .label = QStringLiteral("المبلغ"),
                               .text = balance > 0 ? desk::Money::fmt(balance, {}, false).remove(QLatin1Char(',')) : QString(),
                               .number = true,
                               .autofocus = true,
                               .suffix = desk::Money::symbol() });
    amount->setObjectName(QStringLiteral("paymentAmount"));

    // The account's methods in their order, cash chosen (or the first when cash is not offered).
    auto* methods = new QWidget;
    methods->setObjectName(QStringLiteral("paymentMethods"));
    auto* column = new QVBoxLayout(methods);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(desk::styledLabel(QStringLiteral("طريقة الدفع"), desk::ts(13, desk::color::muted), methods));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto* group = new QButtonGroup(methods);
    group->setExclusive(true);
    auto chosen = std::make_shared<QString>();
    const Labels offered = ph->methods();
    for (const auto& [code, label] : offered) {
        auto* chip = new desk::Chip(label, methods);
        chip->setObjectName(QStringLiteral("method_") + code);
        group->addButton(chip);
        chips->addWidget(chip);
        QObject::connect(chip, &QAbstractButton::toggled, methods, [chosen, code](bool on) {
            if (on)
                *chosen = code;
        });
    }
    chips->addStretch(1);
    column->addLayout(chips);
    const QList<QAbstractButton*> buttons = group->buttons();
    QAbstractButton* start = buttons.isEmpty() ? nullptr : buttons.first();
    for (QAbstractButton* b : buttons)
        if (b->objectName() == QLatin1String("method_cash"))
            start = b;
    if (start)
        start->setChecked(true);
    else
        *chosen = QStringLiteral("cash");

    auto* note = new Field({ .label = QStringLiteral("ملاحظة") });
    note->setObjectName(QStringLiteral("paymentNote"));

    FormDialog::SyncSave save = [ph, suppliers, id, amount, note, chosen]() -> QString {
        const double value = desk::n(amount->text());
        ph->payment(suppliers ? QString() : id, *chosen, note->text().trimmed(), suppliers ? id : QString(), value);
        return {};
    };
    FormDialog::Options options { .title = suppliers ? QStringLiteral("دفعة إلى ") + name : QStringLiteral("قبض دفعة من ") + name,
                                  .fields = { amount, methods, note },
                                  .onSave = save,
                                  .width = 520 };
    // Built apart from the awaited call: GCC mislays temporaries of an awaited expression.
    options.saveLabel = QStringLiteral("تسجيل الدفعة");
    co_return co_await FormDialog::ask(context, std::move(options));
}

} // namespace pharmacy
