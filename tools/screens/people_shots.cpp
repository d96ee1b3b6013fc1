// Customers and suppliers over the demo pharmacy: the lists, statements, the person
// editor, a payment and the customer chooser, as the owner sees them; a payment cancelled
// beside its reversal, goods given back on a supplier's statement, the printed statement
// and payment receipt, the warning before a second person of the same name; and the lists
// of a pharmacy that has nobody yet.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "desk/ui/kit/chip.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "desk/core/print/desk_print.h"
#include "desk/ui/kit/field.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/people/payment_entry_dialog.h"
#include "pharmacy/ui/screens/people/people_docs.h"
#include "pharmacy/ui/screens/people/statement_screen.h"
#include "pharmacy/ui/screens/people/people_screen.h"
#include "pharmacy/ui/screens/people/pick_customer.h"
#include "pharmacy/ui/screens/people/pick_person.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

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

// The program over `owner`'s device, with `person` opened in its statement.
pharmacy::PharmacyApp* statementOn(DemoOwner& owner, const Row& person, bool suppliers)
{
    auto* app = owner.section(suppliers ? "الموردون" : "الزبائن");
    if (auto* list = app->shell() ? qobject_cast<pharmacy::PeopleScreen*>(app->shell()->currentPage()) : nullptr)
        list->openStatement(person);
    return app;
}

pharmacy::StatementScreen* statementPage(QWidget* app)
{
    auto* shown = qobject_cast<pharmacy::PharmacyApp*>(app);
    return shown && shown->shell() ? qobject_cast<pharmacy::StatementScreen*>(shown->shell()->currentPage()) : nullptr;
}

// Lets coalesced loads and deferred layouts settle.
void settle(int ms = 300)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A demo device of its own where the top customer paid 5,000 twice by mistake, the second
// payment cancelled since, and then paid 2,000: the payments, by id.
struct Corrected
{
    DemoOwner owner;
    Row customer;
    QString cancelled;
    QString reversal;
    QString later;
};
Corrected& corrected()
{
    static Corrected* c = [] {
        auto* made = new Corrected;
        pharmacy::Pharmacy& ph = *made->owner.pharmacy();
        made->customer = *made->owner.desk().db().one(kTopCustomer);
        const QString id = s(made->customer.value(QStringLiteral("id")));
        ph.payment(id, QStringLiteral("cash"), QStringLiteral("دفعة الشهر"), {}, 5000);
        made->cancelled = ph.payment(id, QStringLiteral("cash"), QStringLiteral("دفعة الشهر"), {}, 5000);
        made->reversal = ph.reversePayment(made->cancelled, QStringLiteral("سُجّلت مرتين"));
        made->later = ph.payment(id, QStringLiteral("cash"), {}, {}, 2000);
        made->customer = *made->owner.desk().db().find(QStringLiteral("ph_customers"), id);
        return made;
    }();
    return *c;
}

// The document as printed on `paper` of that device.
QByteArray printedOn(const char* paper, const desk::PrintDoc& doc)
{
    DeskPrint print(corrected().owner.desk());
    QVariantMap settings = print.settings();
    settings.insert(QStringLiteral("paper"), QString::fromLatin1(paper));
    print.save(settings);
    return print.build(doc);
}

// Opens the line of payment `id` on the statement shown in `app`.
QWidget* withPaymentLine(QWidget* app, const QString& id)
{
    whenLoaded(app);
    if (auto* page = statementPage(app); page && page->current()) {
        const auto& entries = page->current()->entries;
        for (int k = 0; k < entries.size(); ++k)
            if (entries[k].paymentId == id)
                page->openLine(k);
    }
    settle(150);
    return app;
}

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
        // A payment recorded twice, the second cancelled: it stays, marked, beside its reversal.
        { QStringLiteral("people-statement-cancelled-payment"), kWindow,
            [] { return static_cast<QWidget*>(statementOn(corrected().owner, corrected().customer, false)); }, whenLoaded },
        { QStringLiteral("people-payment-line"), kWindow,
            [] { return static_cast<QWidget*>(statementOn(corrected().owner, corrected().customer, false)); },
            [](QWidget* app) { return withDialog(withPaymentLine(app, corrected().later)); } },
        { QStringLiteral("people-payment-line-cancelled"), kWindow,
            [] { return static_cast<QWidget*>(statementOn(corrected().owner, corrected().customer, false)); },
            [](QWidget* app) { return withDialog(withPaymentLine(app, corrected().cancelled)); } },
        { QStringLiteral("people-cancel-payment"), kWindow,
            [] { return static_cast<QWidget*>(statementOn(corrected().owner, corrected().customer, false)); },
            [](QWidget* app) {
                withPaymentLine(app, corrected().later);
                for (auto* entry : app->findChildren<pharmacy::PaymentEntryDialog*>())
                    if (entry->isVisible() && entry->reverseButton())
                        entry->reverseButton()->click();
                settle(150);
                for (auto* d : app->findChildren<FormDialog*>())
                    if (auto* reason = d->findChild<Field*>(QStringLiteral("reverseReason")))
                        reason->lineEdit()->setText(QStringLiteral("المبلغ خطأ"));
                return withDialog(app);
            } },
        { QStringLiteral("people-printed-statement-roll"), QSize(400, 1400),
            [] {
                const auto st = pharmacy::statement(*corrected().owner.pharmacy(), corrected().customer, false);
                return printedPage(printedOn("roll80", pharmacy::statementDoc(st, false)), 110);
            },
            {} },
        { QStringLiteral("people-printed-statement-a4"), QSize(900, 1220),
            [] {
                const auto st = pharmacy::statement(*corrected().owner.pharmacy(), corrected().customer, false);
                return printedPage(printedOn("a4", pharmacy::statementDoc(st, false)), 100);
            },
            {} },
        { QStringLiteral("people-payment-receipt-roll"), QSize(400, 520),
            [] {
                return printedPage(printedOn("roll80", pharmacy::paymentReceiptDoc(*corrected().owner.pharmacy(), corrected().later)),
                                   110);
            },
            {} },
        { QStringLiteral("people-payment-receipt-a5"), QSize(700, 900),
            [] {
                return printedPage(
                    printedOn("a5", pharmacy::paymentReceiptDoc(*corrected().owner.pharmacy(), corrected().cancelled)), 100);
            },
            {} },
        // Goods given back to the supplier, on its statement.
        { QStringLiteral("people-supplier-statement-goods-back"), kWindow,
            [] {
                static DemoOwner* owner = [] {
                    auto* o = new DemoOwner;
                    LocalDb& db = o->desk().db();
                    for (const Row& b : db.q(QStringLiteral("SELECT id FROM ph_batches WHERE qty_units >= 20 ORDER BY expires_on")))
                        if (const QString supplier = o->pharmacy()->batchSupplier(s(b.value(QStringLiteral("id")))); !supplier.isEmpty()) {
                            o->pharmacy()->returnToSupplier(s(b.value(QStringLiteral("id"))), 10, supplier, QStringLiteral("damaged"));
                            break;
                        }
                    return o;
                }();
                const auto supplier = owner->desk().db().one(QStringLiteral(
                    "SELECT s.* FROM ph_suppliers s JOIN ph_payments p ON p.supplier_id = s.id WHERE p.method = 'supplier_return' LIMIT 1"));
                return static_cast<QWidget*>(statementOn(*owner, supplier.value_or(Row()), true));
            },
            whenLoaded },
        { QStringLiteral("people-supplier-payment-day"), kWindow,
            [] {
                auto* app = section("الموردون", kTopSupplier);
                pharmacy::paymentDialog(app->shell()->currentPage(), demoPharmacy(), *demoDesk().db().one(kTopSupplier), true);
                return static_cast<QWidget*>(app);
            },
            [](QWidget* w) { return withDialog(whenLoaded(w)); } },
        // A new customer named as one already there: asked before saving.
        { QStringLiteral("people-same-name-warning"), kWindow,
            [] {
                auto* app = section("الزبائن");
                pharmacy::editPerson(app->shell()->currentPage(), demoPharmacy(), false);
                return static_cast<QWidget*>(app);
            },
            [](QWidget* app) {
                settle(150);
                const QString taken = s(demoDesk().db().one(kTopCustomer).value_or(Row()).value(QStringLiteral("name")));
                for (auto* d : app->findChildren<FormDialog*>())
                    if (auto* name = d->findChild<Field*>(QStringLiteral("personName"))) {
                        name->lineEdit()->setText(taken);
                        d->save();
                    }
                settle(200);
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
