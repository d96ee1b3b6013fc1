#pragma once

#include "desk/ui/theme/theme.h"

#include <QColor>
#include <QString>

namespace pharmacy {

// The texts and colours of the customer and the supplier screens.
struct PeopleWords
{
    QString title;      // the list page
    QString subtitle;
    QString newOne;     // the action and the new person's editor title
    QString debtFilter; // the filter chip
    QString totalLabel; // the pill at the end of the toolbar
    QString emptyTitle;
    QString word;       // in the statement's subtitle
    QString owedCard;   // the statement's first card
    QString payAction;  // the statement's payment button
    QString permission; // needed for that button
    QColor owedColor;   // a positive balance
    QString chargeHeading;     // the statement's column of what raises the balance
    QString settlementHeading; // and of what lowers it
    QString namesake;   // the warning before a second person of the same name is saved
    QString receiptTitle;      // the printed payment receipt
    QString receiptPerson;     // before the name on the receipt
    QString remaining;  // the balance after a payment, on the receipt
    QString credit;     // a balance below 0, on paper: what is owed the other way
};

inline const PeopleWords& peopleWords(bool suppliers)
{
    static const PeopleWords supplierWords {
        .title = QStringLiteral("الموردون"),
        .subtitle = QStringLiteral("المستودعات والشركات وما عليك لكل منها"),
        .newOne = QStringLiteral("مورد جديد"),
        .debtFilter = QStringLiteral("لهم مستحقات فقط"),
        .totalLabel = QStringLiteral("المستحق للموردين"),
        .emptyTitle = QStringLiteral("لا يوجد موردون بعد"),
        .word = QStringLiteral("مورد"),
        .owedCard = QStringLiteral("المستحق له"),
        .payAction = QStringLiteral("تسجيل دفعة له"),
        .permission = QStringLiteral("purchases"),
        .owedColor = desk::color::danger,
        .chargeHeading = QStringLiteral("له / علينا"),
        .settlementHeading = QStringLiteral("دفع"),
        .namesake = QStringLiteral("يوجد مورد بهذا الاسم"),
        .receiptTitle = QStringLiteral("إيصال دفع"),
        .receiptPerson = QStringLiteral("المورد: "),
        .remaining = QStringLiteral("الباقي له"),
        .credit = QStringLiteral("لنا رصيد"),
    };
    static const PeopleWords customerWords {
        .title = QStringLiteral("الزبائن"),
        .subtitle = QStringLiteral("زبائن الحساب والديون"),
        .newOne = QStringLiteral("زبون جديد"),
        .debtFilter = QStringLiteral("عليهم ديون فقط"),
        .totalLabel = QStringLiteral("مجموع الديون"),
        .emptyTitle = QStringLiteral("لا يوجد زبائن بعد"),
        .word = QStringLiteral("زبون"),
        .owedCard = QStringLiteral("الدين عليه"),
        .payAction = QStringLiteral("قبض دفعة"),
        .permission = QStringLiteral("credit"),
        .owedColor = desk::color::warning,
        // What the customer owes us, and what we owe them (paid, or credited back).
        .chargeHeading = QStringLiteral("عليه"),
        .settlementHeading = QStringLiteral("له"),
        .namesake = QStringLiteral("يوجد زبون بهذا الاسم"),
        .receiptTitle = QStringLiteral("إيصال قبض"),
        .receiptPerson = QStringLiteral("الزبون: "),
        .remaining = QStringLiteral("الباقي عليه"),
        .credit = QStringLiteral("له رصيد"),
    };
    return suppliers ? supplierWords : customerWords;
}

} // namespace pharmacy
