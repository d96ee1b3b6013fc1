#include "pharmacy/ui/screens/people/reverse_dialog.h"

#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/pharmacy.h"

#include <QLabel>
#include <QPushButton>

namespace pharmacy {

desk::FormDialog* reverseEntryDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, const QString& table, const QString& id,
                                     const QString& summary, std::function<void(bool)> done)
{
    const bool payment = table == QLatin1String("ph_payments");
    auto* what = desk::styledLabel(summary, desk::ts(15, desk::color::ink, std::nullopt, QFont::DemiBold), nullptr, true);
    what->setObjectName(QStringLiteral("reverseSummary"));
    what->setTextFormat(Qt::PlainText);
    auto* how = desk::styledLabel(payment ? QStringLiteral("تُسجَّل اليوم دفعة تعاكسها، وتبقى الاثنتان في الكشف.")
                                          : QStringLiteral("يُسجَّل اليوم قيد يعاكسه، ويبقى الاثنان في القائمة."),
                                  desk::ts(13, desk::color::muted), nullptr, true);
    auto* reason = new desk::Field({ .label = QStringLiteral("سبب الإلغاء"), .autofocus = true });
    reason->setObjectName(QStringLiteral("reverseReason"));

    desk::FormDialog::SyncSave save = [ph, payment, id, reason]() -> QString {
        if (payment)
            ph->reversePayment(id, reason->text());
        else
            ph->reverseExpense(id, reason->text());
        return {};
    };
    desk::FormDialog::Options options { .title = payment ? QStringLiteral("إلغاء دفعة") : QStringLiteral("إلغاء مصروف"),
                                        .fields = { what, how, reason },
                                        .onSave = save,
                                        .width = 480 };
    options.saveLabel = payment ? QStringLiteral("إلغاء الدفعة") : QStringLiteral("إلغاء المصروف");
    desk::FormDialog* dialog = desk::FormDialog::present(context, std::move(options), std::move(done));
    // Beside "إلغاء الدفعة", a button reading "إلغاء" would say the opposite of what it does.
    dialog->cancelButton()->setText(QStringLiteral("رجوع"));
    return dialog;
}

} // namespace pharmacy
