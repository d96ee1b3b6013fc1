#include "pharmacy/ui/screens/people/edit_person.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/people_data.h"
#include "pharmacy/ui/screens/people/people_words.h"

#include <QtMath>

namespace pharmacy {

using desk::Field;
using desk::FormDialog;

namespace {

// Only the owner and managers set how far a customer may run into debt.
bool setsCreditLimits(const desk::Desk& desk)
{
    const QString role = desk.userRole();
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

} // namespace

QCoro::Task<bool> editPerson(QWidget* context, std::shared_ptr<Pharmacy> ph, bool suppliers, std::optional<desk::Row> person)
{
    const desk::Row row = person.value_or(desk::Row {});
    const QString title = person ? QStringLiteral("تعديل ") + desk::s(row.value(QStringLiteral("name")))
                                 : peopleWords(suppliers).newOne;

    auto* name = new Field({ .label = QStringLiteral("الاسم"), .text = desk::s(row.value(QStringLiteral("name"))), .autofocus = true });
    name->setObjectName(QStringLiteral("personName"));
    auto* phone = new Field({ .label = QStringLiteral("الهاتف"), .text = desk::s(row.value(QStringLiteral("phone"))) });
    phone->setObjectName(QStringLiteral("personPhone"));
    QList<QWidget*> fields { name, phone };
    Field* limit = nullptr;
    if (!suppliers && setsCreditLimits(ph->desk())) {
        const double stored = desk::n(row.value(QStringLiteral("credit_limit")));
        limit = new Field({ .label = QStringLiteral("سقف الدين (اختياري)"),
                            .text = stored > 0 ? QString::number(qRound64(stored)) : QString(),
                            .number = true,
                            .suffix = desk::Money::symbol() });
        limit->setObjectName(QStringLiteral("personCreditLimit"));
        fields << limit;
    }
    auto* notes = new Field({ .label = QStringLiteral("ملاحظات"), .text = desk::s(row.value(QStringLiteral("notes"))), .lines = 2 });
    notes->setObjectName(QStringLiteral("personNotes"));
    fields << notes;

    // The fields belong to the dialog; the save runs only while it is open.
    FormDialog::SyncSave save = [ph, suppliers, person, name, phone, limit, notes]() -> QString {
        PersonInput input { .name = name->text(), .phone = phone->text(), .notes = notes->text() };
        if (limit)
            input.creditLimit = limit->text();
        savePerson(*ph, suppliers, person, input);
        return {};
    };
    // Built apart from the awaited call: GCC mislays temporaries of an awaited expression.
    FormDialog::Options options { .title = title, .fields = fields, .onSave = save, .width = 520 };
    co_return co_await FormDialog::ask(context, std::move(options));
}

} // namespace pharmacy
