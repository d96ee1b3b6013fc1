#pragma once

// The customers and suppliers as the screens read and write them: the lists, the
// customer chooser's query, the person editor's save and the statement with its
// running balance. Every function takes the yes/no `suppliers`, which picks
// ph_suppliers or ph_customers.

#include "desk/core/util/util.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace desk {
class LocalDb;
}

namespace pharmacy {

class Pharmacy;

// The table of the kind: ph_suppliers or ph_customers.
QString peopleTable(bool suppliers);

// The people of the kind, not deleted, biggest balance first then by name; `search`
// (trimmed, digits made Latin) matches a part of the name or the phone; `debtOnly`
// keeps those with a balance above 0.
desk::Rows people(Pharmacy& ph, bool suppliers, const QString& search, bool debtOnly);
// What all of them owe (customers) or are owed (suppliers): the positive balances.
double owedTotal(Pharmacy& ph, bool suppliers);

// The suppliers not deleted, by name: the choosers of a purchase and of a return.
desk::Rows suppliersByName(desk::LocalDb& db);

// The customer chooser offers at most this many customers, by name.
inline constexpr int kChooserLimit = 80;
desk::Rows customerChoices(Pharmacy& ph, const QString& search);

// What the person editor saves.
struct PersonInput
{
    QString name;
    QString phone;
    QString notes;
    std::optional<QString> creditLimit; // customers, owner and manager only: the field's text
};

// Creates the person (balance 0) or updates `person` with the input; an empty name is
// refused with "اكتب الاسم." and nothing is written. An empty credit-limit text leaves
// the stored limit as it is. Returns the person's id.
QString savePerson(Pharmacy& ph, bool suppliers, const std::optional<desk::Row>& person, const PersonInput& input);

// Another person of the kind (not deleted, not `exceptId`) whose name reads as `name`
// once both are folded as the searches fold text (blanks, case, the forms of alef, yaa
// and haa, diacritics): the editor warns before a second one is saved. None for an empty name.
std::optional<desk::Row> namesake(Pharmacy& ph, bool suppliers, const QString& name, const QString& exceptId = {});

// One line of a statement.
struct StatementEntry
{
    QString date;  // "yyyy-MM-dd", empty when unreadable
    QString label;
    double charge = 0;     // raises the balance
    double settlement = 0; // lowers it
    double running = 0;    // the balance after this line
    QString paymentId {};  // a payment's line: its ph_payments row
    bool reversed = false; // a payment cancelled since (its reversal is a line of its own)
    bool reversal = false; // the line that cancels a payment
};

struct Statement
{
    desk::Row person;             // as stored now, or as opened when it can no longer be read
    QList<StatementEntry> entries; // newest first
};

// What a statement needs of the session, taken on the program's thread, so that the
// statement itself can be read on any connection (the statement screen reads it on the
// store's worker: desk::Reader).
struct StatementRequest
{
    desk::Row person;     // as opened
    bool suppliers = false;
    QList<std::pair<QString, QString>> methods; // the account's payment methods (Pharmacy::methods)
    int decimals = 0;     // of the workspace's currency, for the running balance
};
StatementRequest statementRequest(Pharmacy& ph, const desk::Row& person, bool suppliers);

// The person's statement: purchases and what was paid with them (suppliers) or sales
// (customers), then payments, in date order with the running balance from 0.
Statement statement(Pharmacy& ph, const desk::Row& person, bool suppliers);
Statement statement(desk::LocalDb& db, const StatementRequest& request);

} // namespace pharmacy
