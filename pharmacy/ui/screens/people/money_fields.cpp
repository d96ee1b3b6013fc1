#include "pharmacy/ui/screens/people/money_fields.h"

#include "desk/core/util/clock.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/text.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pharmacy {

QWidget* methodChooser(const Labels& offered, std::shared_ptr<QString> chosen)
{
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
    return methods;
}

desk::Field* dayField(const Pharmacy& ph)
{
    if (!ph.mayBackdate())
        return nullptr;
    auto* day = new desk::Field({ .label = QStringLiteral("التاريخ"),
                                  .text = desk::Clock::now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")),
                                  .hint = QStringLiteral("سنة-شهر-يوم") });
    day->setObjectName(QStringLiteral("moneyDay"));
    return day;
}

} // namespace pharmacy
