#include "pharmacy/ui/screens/people/payment_dialog.h"

#include "desk/core/print/desk_print.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/money_fields.h"
#include "pharmacy/ui/screens/people/people_docs.h"

#include <QCheckBox>
#include <QPointer>
#include <memory>

namespace pharmacy {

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
    auto chosen = std::make_shared<QString>();
    QWidget* methods = methodChooser(ph->methods(), chosen);

    auto* note = new Field({ .label = QStringLiteral("ملاحظة") });
    note->setObjectName(QStringLiteral("paymentNote"));
    QList<QWidget*> fields { amount, methods, note };
    // What was paid to a supplier some days ago is recorded on its own day (owners and managers).
    Field* day = suppliers ? dayField(*ph) : nullptr;
    if (day)
        fields.insert(2, day);
    // The receipt, printed once the payment is recorded; at first as sale receipts are.
    auto* receipt = new QCheckBox(QStringLiteral("طباعة الإيصال بعد التسجيل"));
    receipt->setObjectName(QStringLiteral("paymentReceipt"));
    receipt->setChecked(desk::b(desk::DeskPrint(ph->desk()).settings().value(QStringLiteral("auto"))));
    fields << receipt;

    // A printer that fails does not undo the payment: its reason is shown once the dialog is closed.
    auto printFailure = std::make_shared<QString>();
    FormDialog::SyncSave save = [ph, suppliers, id, amount, note, chosen, day, receipt, printFailure]() -> QString {
        const double value = desk::n(amount->text());
        const QString paymentId = ph->payment(suppliers ? QString() : id, *chosen, note->text().trimmed(),
                                              suppliers ? id : QString(), value, day ? day->text() : QString());
        if (receipt->isChecked()) {
            try {
                printPaymentReceipt(*ph, paymentId);
            } catch (const std::exception& e) {
                *printFailure = desk::errorText(e);
            }
        }
        return {};
    };
    FormDialog::Options options { .title = suppliers ? QStringLiteral("دفعة إلى ") + name : QStringLiteral("قبض دفعة من ") + name,
                                  .fields = fields,
                                  .onSave = save,
                                  .width = 520 };
    // Built apart from the awaited call: GCC mislays temporaries of an awaited expression.
    options.saveLabel = QStringLiteral("تسجيل الدفعة");
    const QPointer<QWidget> page = context;
    const bool saved = co_await FormDialog::ask(context, std::move(options));
    if (saved && !printFailure->isEmpty() && page)
        desk::toast(page, *printFailure, true);
    co_return saved;
}

} // namespace pharmacy
