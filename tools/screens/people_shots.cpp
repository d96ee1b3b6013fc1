// Customers and suppliers over the demo pharmacy: the lists, statements, the person
// editor, a payment and the customer chooser, as the owner sees them; and the lists of
// a pharmacy that has nobody yet.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "desk/ui/kit/chip.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/people/people_screen.h"
#include "pharmacy/ui/screens/people/pick_customer.h"
#include "pharmacy/ui/screens/people/pick_person.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPainter>

namespace screens {

namespace {

using namespace desk;

const QSize kWindow(1366, 820);

// The app on a section, with the first person of `sql` (if any) opened in its statement.
pharmacy::PharmacyApp* section(const char* label, const QString& sql = {})
{
    auto* app = demoSection(label);
    if (!sql.isEmpty() && app->shell()) {
        auto* list = qobject_cast<pharmacy::PeopleScreen*>(app->shell()->currentPage());
        if (const auto person = demoDesk().db().one(sql); list && person)
            list->openStatement(*person);
    }
    return app;
}

const QString kTopCustomer = QStringLiteral("SELECT * FROM ph_customers ORDER BY balance DESC LIMIT 1");
const QString kCreditCustomer = QStringLiteral("SELECT * FROM ph_customers ORDER BY balance LIMIT 1");
const QString kTopSupplier = QStringLiteral("SELECT * FROM ph_suppliers ORDER BY balance DESC LIMIT 1");

} // namespace

QList<Shot> peopleShots()
{
    return {
        { QStringLiteral("people-customers"), kWindow, [] { return static_cast<QWidget*>(section("الزبائن")); }, {} },
        { QStringLiteral("people-customers-debts"), kWindow,
            [] {
                auto* app = section("الزبائن");
                if (auto* list = qobject_cast<pharmacy::PeopleScreen*>(app->shell()->currentPage()))
                    list->debtChip()->setChecked(true);
                return static_cast<QWidget*>(app);
            },
            {} },
        { QStringLiteral("people-customer-statement"), kWindow,
            [] { return static_cast<QWidget*>(section("الزبائن", kTopCustomer)); }, whenLoaded },
        // The statement is read on the store's worker: until its first answer, the spinner.
        { QStringLiteral("people-customer-statement-loading"), kWindow,
            [] {
                holdReads(demoDesk().db(), 2000);
                return static_cast<QWidget*>(section("الزبائن", kTopCustomer));
            },
            {} },
        { QStringLiteral("people-customer-in-credit"), kWindow,
            [] { return static_cast<QWidget*>(section("الزبائن", kCreditCustomer)); }, whenLoaded },
        { QStringLiteral("people-suppliers"), kWindow, [] { return static_cast<QWidget*>(section("الموردون")); }, {} },
        { QStringLiteral("people-supplier-statement"), kWindow,
            [] { return static_cast<QWidget*>(section("الموردون", kTopSupplier)); }, whenLoaded },
        { QStringLiteral("people-edit-customer"), kWindow,
            [] {
                auto* app = section("الزبائن", kTopCustomer);
                pharmacy::editPerson(app->shell()->currentPage(), demoPharmacy(), false, demoDesk().db().one(kTopCustomer));
                return static_cast<QWidget*>(app);
            },
            [](QWidget* w) { return withDialog(whenLoaded(w)); } },
        { QStringLiteral("people-payment"), kWindow,
            [] {
                auto* app = section("الزبائن", kTopCustomer);
                pharmacy::paymentDialog(app->shell()->currentPage(), demoPharmacy(), *demoDesk().db().one(kTopCustomer), false);
                return static_cast<QWidget*>(app);
            },
            [](QWidget* w) { return withDialog(whenLoaded(w)); } },
        { QStringLiteral("people-supplier-payment-refused"), kWindow,
            [] {
                auto* app = section("الموردون", kTopSupplier);
                Row supplier = *demoDesk().db().one(kTopSupplier);
                supplier.insert(QStringLiteral("balance"), 0); // opened with nothing owed: an empty amount, then saved
                pharmacy::paymentDialog(app->shell()->currentPage(), demoPharmacy(), supplier, true);
                return static_cast<QWidget*>(app);
            },
            [](QWidget* app) {
                for (auto* d : app->findChildren<FormDialog*>())
                    d->save();
                QCoreApplication::processEvents();
                return withDialog(app);
            } },
        { QStringLiteral("people-pick-customer"), kWindow,
            [] {
                auto* app = demoSection("البيع");
                pharmacy::pickCustomer(app->shell()->currentPage(), demoPharmacy());
                return static_cast<QWidget*>(app);
            },
            [](QWidget* w) { return withDialog(whenLoaded(w)); } },
        { QStringLiteral("people-pick-customer-search"), kWindow,
            [] {
                auto* app = demoSection("البيع");
                pharmacy::pickCustomer(app->shell()->currentPage(), demoPharmacy());
                return static_cast<QWidget*>(app);
            },
            [](QWidget* app) {
                for (auto* pick : app->findChildren<pharmacy::PickPerson*>()) {
                    pick->searchBox()->setText(QStringLiteral("أبو"));
                    emit pick->searchBox()->textEdited(pick->searchBox()->text());
                }
                const QDeadlineTimer settle(300);
                while (!settle.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return withDialog(app);
            } },
        { QStringLiteral("people-customers-empty"), QSize(1100, 680),
            [] {
                static LocalPharmacy* empty = new LocalPharmacy(QStringLiteral("د. سامر الحلبي"));
                return static_cast<QWidget*>(new pharmacy::PeopleScreen(empty->ph, false));
            },
            {} },
    };
}

} // namespace screens
