// Customers and suppliers over the demo pharmacy: the lists, statements, the person
// editor, a payment and the customer chooser, as the owner sees them; and the lists of
// a pharmacy that has nobody yet.
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "desk/ui/kit/chip.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/people/people_screen.h"
#include "pharmacy/ui/screens/people/pick_customer.h"
#include "pharmacy/ui/screens/people/pick_person.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace screens {

namespace {

using namespace desk;

const QSize kWindow(1366, 820);

// The owner's device linked to an in-process development server with the demo pharmacy.
struct OwnerDevice
{
    OwnerDevice()
    {
        DevServerOptions options;
        options.demo = true;
        server = std::make_unique<DevServer>(options);
        server->start();
        platform = basicPlatform(dir.path());
        desk = Desk::boot(platform);
        try {
            QCoro::waitFor(desk->link(QStringLiteral("owner@velmora.test"), server->baseUrl(), QStringLiteral("demo1234")));
            QCoro::waitFor(desk->firstSync());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmora-screens: demo link failed: %s\n", e.what());
        }
        const QDeadlineTimer deadline(30'000);
        while (desk->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        desk->_stopLoop();
        ph = std::make_unique<pharmacy::Pharmacy>(*desk);
    }

    std::unique_ptr<DevServer> server;
    QTemporaryDir dir;
    PlatformServices platform;
    std::unique_ptr<Desk> desk;
    std::unique_ptr<pharmacy::Pharmacy> ph;
};

OwnerDevice& owner()
{
    static OwnerDevice* device = new OwnerDevice;
    return *device;
}

// A pharmacy signed in as its owner with nobody in its books yet.
struct EmptyPharmacy
{
    EmptyPharmacy()
        : desk(LocalDb::open(dir.path()))
        , ph(desk)
    {
        desk.setWorkspace({ { "id", 1 }, { "name", QStringLiteral("صيدلية الشفاء") }, { "currency", "SYP" } });
        desk.setMembers({ QVariantMap { { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") }, { "role", "owner" }, { "is_active", true } } });
        desk.setUser({ { "id", 1 }, { "name", QStringLiteral("د. سامر الحلبي") }, { "email", "owner@velmora.test" } });
        desk.setStage(Stage::ready);
    }
    QTemporaryDir dir;
    Desk desk;
    pharmacy::Pharmacy ph;
};

// The app on a section, with the first person of `sql` (if any) opened in its statement.
pharmacy::PharmacyApp* section(const QString& label, const QString& sql = {})
{
    OwnerDevice& d = owner();
    auto* app = new pharmacy::PharmacyApp(*d.desk);
    DeskShell* shell = app->shell();
    if (!shell)
        return app;
    shell->goTo(label);
    if (!sql.isEmpty()) {
        auto* list = qobject_cast<pharmacy::PeopleScreen*>(shell->currentPage());
        if (const auto person = d.desk->db().one(sql); list && person)
            list->openStatement(*person);
    }
    return app;
}

const QString kTopCustomer = QStringLiteral("SELECT * FROM ph_customers ORDER BY balance DESC LIMIT 1");
const QString kCreditCustomer = QStringLiteral("SELECT * FROM ph_customers ORDER BY balance LIMIT 1");
const QString kTopSupplier = QStringLiteral("SELECT * FROM ph_suppliers ORDER BY balance DESC LIMIT 1");

// The window with its open dialog over it, dimmed as a modal dialog leaves it.
QWidget* withDialog(QWidget* window)
{
    QDialog* dialog = nullptr;
    const QDeadlineTimer deadline(3'000);
    while (!deadline.hasExpired()) {
        for (auto* d : window->findChildren<QDialog*>())
            if (d->isVisible())
                dialog = d;
        if (dialog)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QPixmap picture = window->grab();
    if (dialog) {
        dialog->adjustSize();
        QCoreApplication::processEvents();
        const QPixmap over = dialog->grab();
        QPainter p(&picture);
        p.fillRect(picture.rect(), QColor(25, 25, 25, 70));
        const QSize size = over.deviceIndependentSize().toSize();
        const QPoint at((window->width() - size.width()) / 2, (window->height() - size.height()) / 3);
        p.drawPixmap(QRect(at, size), over);
    }
    auto* label = new QLabel(window);
    label->setPixmap(picture);
    label->resize(picture.deviceIndependentSize().toSize());
    return label;
}

} // namespace

QList<Shot> peopleShots()
{
    return {
        { QStringLiteral("people-customers"), kWindow, [] { return static_cast<QWidget*>(section(QStringLiteral("الزبائن"))); }, {} },
        { QStringLiteral("people-customers-debts"), kWindow,
            [] {
                auto* app = section(QStringLiteral("الزبائن"));
                if (auto* list = qobject_cast<pharmacy::PeopleScreen*>(app->shell()->currentPage()))
                    list->debtChip()->setChecked(true);
                return static_cast<QWidget*>(app);
            },
            {} },
        { QStringLiteral("people-customer-statement"), kWindow,
            [] { return static_cast<QWidget*>(section(QStringLiteral("الزبائن"), kTopCustomer)); }, whenLoaded },
        // The statement is read on the store's worker: until its first answer, the spinner.
        { QStringLiteral("people-customer-statement-loading"), kWindow,
            [] {
                holdReads(owner().desk->db(), 2000);
                return static_cast<QWidget*>(section(QStringLiteral("الزبائن"), kTopCustomer));
            },
            {} },
        { QStringLiteral("people-customer-in-credit"), kWindow,
            [] { return static_cast<QWidget*>(section(QStringLiteral("الزبائن"), kCreditCustomer)); }, whenLoaded },
        { QStringLiteral("people-suppliers"), kWindow, [] { return static_cast<QWidget*>(section(QStringLiteral("الموردون"))); }, {} },
        { QStringLiteral("people-supplier-statement"), kWindow,
            [] { return static_cast<QWidget*>(section(QStringLiteral("الموردون"), kTopSupplier)); }, whenLoaded },
        { QStringLiteral("people-edit-customer"), kWindow,
            [] {
                auto* app = section(QStringLiteral("الزبائن"), kTopCustomer);
                OwnerDevice& d = owner();
                pharmacy::editPerson(app->shell()->currentPage(), *d.ph, false, d.desk->db().one(kTopCustomer));
                return static_cast<QWidget*>(app);
            },
            [](QWidget* w) { return withDialog(whenLoaded(w)); } },
        { QStringLiteral("people-payment"), kWindow,
            [] {
                auto* app = section(QStringLiteral("الزبائن"), kTopCustomer);
                OwnerDevice& d = owner();
                pharmacy::paymentDialog(app->shell()->currentPage(), *d.ph, *d.desk->db().one(kTopCustomer), false);
                return static_cast<QWidget*>(app);
            },
            [](QWidget* w) { return withDialog(whenLoaded(w)); } },
        { QStringLiteral("people-supplier-payment-refused"), kWindow,
            [] {
                auto* app = section(QStringLiteral("الموردون"), kTopSupplier);
                OwnerDevice& d = owner();
                Row supplier = *d.desk->db().one(kTopSupplier);
                supplier.insert(QStringLiteral("balance"), 0); // opened with nothing owed: an empty amount, then saved
                pharmacy::paymentDialog(app->shell()->currentPage(), *d.ph, supplier, true);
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
                OwnerDevice& d = owner();
                auto* app = new pharmacy::PharmacyApp(*d.desk);
                app->shell()->goTo(QStringLiteral("البيع"));
                pharmacy::pickCustomer(app->shell()->currentPage(), *d.ph);
                return static_cast<QWidget*>(app);
            },
            [](QWidget* w) { return withDialog(whenLoaded(w)); } },
        { QStringLiteral("people-pick-customer-search"), kWindow,
            [] {
                OwnerDevice& d = owner();
                auto* app = new pharmacy::PharmacyApp(*d.desk);
                app->shell()->goTo(QStringLiteral("البيع"));
                pharmacy::pickCustomer(app->shell()->currentPage(), *d.ph);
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
                static EmptyPharmacy* empty = new EmptyPharmacy;
                return static_cast<QWidget*>(new pharmacy::PeopleScreen(empty->ph, false));
            },
            {} },
    };
}

} // namespace screens
