#include "pharmacy/ui/screens/people/edit_person.h"

#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/people_words.h"

#include <QPointer>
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

// Saves the editor's input, asking first when it would make a second person of a name
// already taken; declined, the dialog stays open with the warning. The fields are the
// dialog's: it may go while the question is open.
QCoro::Task<QString> saveAsking(std::shared_ptr<Pharmacy> ph, bool suppliers, std::optional<desk::Row> person,
                                PersonInput input, QPointer<QWidget> dialog)
{
    const QString id = person ? desk::s(person->value(QStringLiteral("id"))) : QString();
    const QString name = input.name.trimmed();
    // Renaming into a name taken asks; keeping a name already shared does not, at every edit.
    const bool renamed = !person
        || desk::DrugSearch::normalize(name) != desk::DrugSearch::normalize(desk::s(person->value(QStringLiteral("name"))));
    if (renamed && dialog) {
        if (const std::optional<desk::Row> other = namesake(*ph, suppliers, name, id)) {
            const PeopleWords& words = peopleWords(suppliers);
            // The phone embedded left to right: its groups of digits keep their order in the sentence.
            const QString phone = desk::s(other->value(QStringLiteral("phone"))).trimmed();
            const QString message = QStringLiteral("«") + desk::s(other->value(QStringLiteral("name"))).trimmed()
                + QStringLiteral("» مسجّل من قبل") + (phone.isEmpty() ? QString() : QStringLiteral("، هاتفه ") + QChar(0x202A) + phone + QChar(0x202C))
                + (suppliers ? QStringLiteral(". أتحفظ مورداً آخر بالاسم نفسه؟") : QStringLiteral(". أتحفظ زبوناً آخر بالاسم نفسه؟"));
            const bool again = co_await desk::confirm(dialog, words.namesake, message, QStringLiteral("حفظ على أي حال"));
            if (!again)
                co_return words.namesake + QLatin1Char('.');
        }
    }
    savePerson(*ph, suppliers, person, input);
    co_return QString();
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

    // The fields belong to the dialog; the save reads them while it is open.
    FormDialog::AsyncSave save = [ph, suppliers, person, name, phone, limit, notes]() {
        PersonInput input { .name = name->text(), .phone = phone->text(), .notes = notes->text() };
        if (limit)
            input.creditLimit = limit->text();
        return saveAsking(ph, suppliers, person, input, QPointer<QWidget>(name->window()));
    };
    // Built apart from the awaited call: GCC mislays temporaries of an awaited expression.
    FormDialog::Options options { .title = title, .fields = fields, .onSave = save, .width = 520 };
    co_return co_await FormDialog::ask(context, std::move(options));
}

} // namespace pharmacy
