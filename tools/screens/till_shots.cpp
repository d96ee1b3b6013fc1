// The till, expenses and reports over the demo pharmacy, as the owner sees them: the
// pages, the closing dialog (with a shortage, and refused without a count), the printed
// closing on the roll, the new-expense dialog, the report periods; and the same pages
// of a pharmacy that has recorded nothing yet.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/util/clock.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/till/expenses_screen.h"
#include "pharmacy/ui/screens/till/reports_screen.h"
#include "pharmacy/ui/screens/till/till_doc.h"
#include "pharmacy/ui/screens/till/till_screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace screens {

// A page of the PDF rendered by pdftoppm on a grey surround.
QWidget* printedPage(const QByteArray& pdf, int dpi)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("doc.pdf"));
    QFile file(in);
    if (file.open(QIODevice::WriteOnly))
        file.write(pdf);
    file.close();
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), { QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                          QStringLiteral("-singlefile"), in, dir.filePath(QStringLiteral("page")) });
    p.waitForFinished(60'000);
    const QPixmap picture(dir.filePath(QStringLiteral("page.png")));
    auto* surround = new QWidget;
    surround->setAutoFillBackground(true);
    surround->setStyleSheet(QStringLiteral("background: #D9D9D6;"));
    auto* lay = new QVBoxLayout(surround);
    lay->setContentsMargins(24, 24, 24, 24);
    auto* label = new QLabel;
    label->setPixmap(picture);
    lay->addWidget(label, 0, Qt::AlignCenter);
    surround->setFixedSize(picture.size() + QSize(48, 48));
    return surround;
}

namespace {

using namespace desk;

const QSize kWindow(1366, 820);

// A pharmacy signed in as its owner that has recorded nothing yet.
LocalPharmacy& empty()
{
    static LocalPharmacy* e = new LocalPharmacy(QStringLiteral("د. سامر الحلبي"));
    return *e;
}

QWidget* page(pharmacy::PharmacyApp* app) { return app->shell() ? app->shell()->currentPage() : app; }

// Lets coalesced loads and deferred layouts settle.
void settle(int ms = 300)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Types into a field of the open form dialog, as the user would (the field reacts).
void typeInto(QWidget* window, const char* field, const QString& text)
{
    for (auto* d : window->findChildren<FormDialog*>())
        if (auto* f = d->findChild<Field*>(QString::fromLatin1(field))) {
            f->lineEdit()->setText(text);
            emit f->lineEdit()->textEdited(text);
        }
}

void saveDialog(QWidget* window)
{
    for (auto* d : window->findChildren<FormDialog*>())
        d->save();
    settle(100);
}


// Opens the closing dialog over the till page shown in `app` (once its figures are in),
// types the count, saves when asked, and photographs the window with the dialog.
QWidget* closing(QWidget* app, const QString& counted, bool save = false)
{
    settle();
    if (auto* shown = qobject_cast<pharmacy::PharmacyApp*>(app))
        if (auto* till = qobject_cast<pharmacy::TillScreen*>(page(shown)))
            till->closeTill();
    settle(150);
    if (!counted.isEmpty())
        typeInto(app, "tillCounted", counted);
    if (save)
        saveDialog(app);
    return withDialog(app);
}

// The expected cash of the demo till now, as the page shows it.
double expectedNow() { return pharmacy::Pharmacy::expectedCash(demoPharmacy()->till()); }

// A demo device of its own where the electricity bill was recorded twice and the second
// cancelled, and the rent paid by bank transfer three days ago.
DemoOwner& corrected()
{
    static DemoOwner* owner = [] {
        auto* o = new DemoOwner;
        pharmacy::Pharmacy& ph = *o->pharmacy();
        ph.expense(QStringLiteral("electricity"), QStringLiteral("فاتورة آذار"), QStringLiteral("مؤسسة الكهرباء"), 45000);
        const QString twice
            = ph.expense(QStringLiteral("electricity"), QStringLiteral("فاتورة آذار"), QStringLiteral("مؤسسة الكهرباء"), 45000);
        ph.reverseExpense(twice, QStringLiteral("سُجّلت مرتين"));
        ph.expense(QStringLiteral("rent"), {}, QStringLiteral("أبو محمود"), 600000, QStringLiteral("bank"),
                   desk::Clock::now().toLocalTime().date().addDays(-3).toString(QStringLiteral("yyyy-MM-dd")));
        return o;
    }();
    return *owner;
}

QWidget* reports(int days)
{
    auto* app = demoSection("التقارير");
    if (auto* r = qobject_cast<pharmacy::ReportsScreen*>(page(app)))
        r->setDays(days);
    return app;
}

} // namespace

QList<Shot> tillShots()
{
    return {
        { QStringLiteral("till-page"), kWindow, [] { return static_cast<QWidget*>(demoSection("الصندوق")); }, {} },
        { QStringLiteral("till-close-shortage"), kWindow, [] { return static_cast<QWidget*>(demoSection("الصندوق")); },
            [](QWidget* app) { return closing(app, QString::number(std::max(0.0, expectedNow() - 2500), 'f', 0)); } },
        { QStringLiteral("till-close-match"), kWindow, [] { return static_cast<QWidget*>(demoSection("الصندوق")); },
            [](QWidget* app) { return closing(app, QString::number(expectedNow(), 'f', 0)); } },
        { QStringLiteral("till-close-empty-refused"), kWindow,
            [] { return static_cast<QWidget*>(demoSection("الصندوق")); },
            [](QWidget* app) { return closing(app, {}, true); } },
        { QStringLiteral("till-closing-document"), QSize(400, 700),
            [] {
                const QVariantMap figures = demoPharmacy()->till();
                QVariantMap s = DeskPrint(demoDesk()).settings();
                s.insert("paper", "roll80");
                DeskPrint(demoDesk()).save(s);
                return printedPage(
                    DeskPrint(demoDesk()).build(pharmacy::tillClosingDoc(*demoPharmacy(), figures, pharmacy::Pharmacy::expectedCash(figures) - 2500)),
                    110);
            },
            {} },
        // Closes the till of a demo device of its own with a shortage and 50,000 left: the next
        // period and the log.
        { QStringLiteral("till-after-closing"), kWindow,
            [] {
                static DemoOwner* closed = new DemoOwner;
                const QVariantMap figures = closed->pharmacy()->till();
                const double expected = pharmacy::Pharmacy::expectedCash(figures);
                closed->pharmacy()->closeTill(figures, QStringLiteral("نهاية وردية المساء"), std::max(0.0, expected - 2500),
                                std::min(50000.0, std::max(0.0, expected - 2500)));
                return static_cast<QWidget*>(closed->section("الصندوق"));
            },
            {} },
        // A drawer of its own on a demo device of its own: a sale here, another till's sale
        // (counted only in the pharmacy's figure beside), dollars taken here, and a supplier
        // paid more cash than the drawer took: the expected cash below zero.
        { QStringLiteral("till-own-drawer-negative"), kWindow,
            [] {
                static DemoOwner* own = new DemoOwner;
                pharmacy::Pharmacy& ph = *own->pharmacy();
                LocalDb& db = own->desk().db();
                const Row item = db.one(QStringLiteral("SELECT * FROM ph_items WHERE stock_units >= 100 ORDER BY name LIMIT 1"))
                                     .value_or(Row());
                ph.sell({ { item, QStringLiteral("pack"), 2, pharmacy::Pharmacy::priceFor(item, QStringLiteral("pack")) } }, {},
                        QStringLiteral("cash"), std::nullopt, 0);
                const QString supplier = s(db.one(QStringLiteral("SELECT id FROM ph_suppliers ORDER BY name LIMIT 1"))
                                               .value_or(Row())
                                               .value(QStringLiteral("id")));
                ph.payment({}, QStringLiteral("cash"), QStringLiteral("دفعة نقدية"), supplier, 60000);
                const qint64 device = own->desk().deviceNo();
                const auto stored = [&](const Row& values) {
                    Row row { { QStringLiteral("sold_at"), nowUtc() }, { QStringLiteral("returned"), 0 },
                              { QStringLiteral("method"), QStringLiteral("cash") }, { QStringLiteral("number"), 1 } };
                    row.insert(values);
                    db.insert(QStringLiteral("ph_sales"), row);
                };
                stored({ { QStringLiteral("total"), 18500 }, { QStringLiteral("paid"), 18500 }, { QStringLiteral("device_id"), device + 1 } });
                stored({ { QStringLiteral("total"), 13000 }, { QStringLiteral("paid"), 13000 }, { QStringLiteral("paid_foreign"), 1 },
                         { QStringLiteral("currency"), QStringLiteral("USD") }, { QStringLiteral("device_id"), device } });
                return static_cast<QWidget*>(own->section("الصندوق"));
            },
            {} },
        { QStringLiteral("expenses-page"), kWindow, [] { return static_cast<QWidget*>(demoSection("المصاريف")); }, {} },
        // On a demo device of its own: an expense recorded twice, the second cancelled, beside
        // the entry that cancels it; and the question asked when a row is cancelled.
        { QStringLiteral("expenses-cancelled"), kWindow, [] { return static_cast<QWidget*>(corrected().section("المصاريف")); },
            whenLoaded },
        { QStringLiteral("expenses-cancel"), kWindow, [] { return static_cast<QWidget*>(corrected().section("المصاريف")); },
            [](QWidget* app) {
                whenLoaded(app);
                if (auto* shown = qobject_cast<pharmacy::PharmacyApp*>(app))
                    if (auto* list = qobject_cast<pharmacy::ExpensesScreen*>(page(shown)))
                        list->reverse(2); // newest first: the reversal, the expense it cancels, then this one
                settle(150);
                typeInto(app, "reverseReason", QStringLiteral("فاتورة الشهر الماضي"));
                return withDialog(app);
            } },
        { QStringLiteral("expenses-new"), kWindow,
            [] {
                auto* app = demoSection("المصاريف");
                pharmacy::addExpense(page(app), demoPharmacy());
                return static_cast<QWidget*>(app);
            },
            withDialog },
        { QStringLiteral("expenses-new-refused"), kWindow,
            [] {
                auto* app = demoSection("المصاريف");
                pharmacy::addExpense(page(app), demoPharmacy());
                return static_cast<QWidget*>(app);
            },
            [](QWidget* app) {
                settle(100);
                saveDialog(app);
                return withDialog(app);
            } },
        { QStringLiteral("reports-30-days"), kWindow, [] { return static_cast<QWidget*>(demoSection("التقارير")); },
            whenLoaded },
        { QStringLiteral("reports-today"), kWindow, [] { return reports(1); }, whenLoaded },
        { QStringLiteral("reports-7-days"), kWindow, [] { return reports(7); }, whenLoaded },
        { QStringLiteral("reports-3-months"), kWindow, [] { return reports(90); }, whenLoaded },
        // The report is read on the store's worker: until its first answer, the spinner.
        { QStringLiteral("reports-loading"), kWindow,
            [] {
                holdReads(demoDesk().db(), 2000);
                return static_cast<QWidget*>(demoSection("التقارير"));
            },
            {} },
        // Another period chosen while its report is read: the earlier figures faded under the spinner.
        { QStringLiteral("reports-switching-period"), kWindow, [] { return static_cast<QWidget*>(demoSection("التقارير")); },
            [](QWidget* app) {
                whenLoaded(app);
                holdReads(demoDesk().db(), 2000);
                if (auto* shown = qobject_cast<pharmacy::PharmacyApp*>(app))
                    if (auto* r = qobject_cast<pharmacy::ReportsScreen*>(page(shown)))
                        r->setDays(7);
                settle(50);
                return app;
            } },
        // A read that fails before any answer: the reason and a retry in place of the page.
        { QStringLiteral("reports-load-failed"), QSize(1100, 700),
            [] {
                static LocalPharmacy* broken = [] {
                    auto* e = new LocalPharmacy(QStringLiteral("د. سامر الحلبي"));
                    e->desk.db().exec(QStringLiteral("DROP TABLE ph_sale_lines"));
                    return e;
                }();
                return static_cast<QWidget*>(new pharmacy::ReportsScreen(broken->ph));
            },
            whenLoaded },
        { QStringLiteral("till-empty"), QSize(1100, 700),
            [] { return static_cast<QWidget*>(new pharmacy::TillScreen(empty().ph)); }, {} },
        { QStringLiteral("expenses-empty"), QSize(1100, 700),
            [] { return static_cast<QWidget*>(new pharmacy::ExpensesScreen(empty().ph)); }, {} },
        { QStringLiteral("reports-empty"), QSize(1100, 700),
            [] { return static_cast<QWidget*>(new pharmacy::ReportsScreen(empty().ph)); }, whenLoaded },
    };
}

} // namespace screens
