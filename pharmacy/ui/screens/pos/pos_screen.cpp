#include "pharmacy/ui/screens/pos/pos_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/drafts.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/receipt/receipt.h"
#include "pharmacy/ui/screens/items/item_dialogs.h"
#include "pharmacy/ui/screens/people/pick_customer.h"
#include "pharmacy/ui/screens/pos/cart_view.h"
#include "pharmacy/ui/screens/pos/done_dialog.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

// The counter's page, its keys, its cart and its payment. The search and what Enter does
// with the text are in pos_screen_search.cpp; the cart kept across a lock and a restart in
// pos_screen_kept.cpp.

namespace pharmacy {

PosScreen::PosScreen(std::shared_ptr<Pharmacy> pharmacy, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_pharmacy(std::move(pharmacy))
    , m_desk(m_pharmacy->desk())
    , m_userId(m_desk.userId())
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("posScreen"));
    if (!m_hooks.chooseCustomer)
        m_hooks.chooseCustomer = [](QWidget* context, std::shared_ptr<Pharmacy> ph) { return pickCustomer(context, ph); };
    if (!m_hooks.print) {
        std::weak_ptr<Pharmacy> weak = m_pharmacy;
        m_hooks.print = [weak](const QString& saleId) {
            if (auto ph = weak.lock())
                printSale(*ph, saleId);
        };
    }

    auto* body = new QWidget;
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(20);

    // The search box over the cart; the results float over both.
    m_counter = new QWidget(body);
    m_counter->setObjectName(QStringLiteral("posCounter"));
    auto* counter = new QVBoxLayout(m_counter);
    counter->setContentsMargins(0, 0, 0, 0);
    counter->setSpacing(14);
    m_search = new desk::SearchBox({ .onSubmit = [this](const QString&) { submit(); },
                                     .hint = QStringLiteral("الباركود أو اسم الصنف أو المادة الفعالة أو الرف"),
                                     .autofocus = true,
                                     .width = 0 },
                                   m_counter);
    m_search->setObjectName(QStringLiteral("posSearch"));
    m_search->setMinimumHeight(48);
    m_search->setStyleSheet(QStringLiteral("QLineEdit#posSearch { font-size: 16px; min-height: 48px; border-radius: 10px; }"));
    connect(m_search, &QLineEdit::textChanged, this, &PosScreen::onTextChanged);
    counter->addWidget(m_search);
    m_cartView = new CartView(m_counter);
    counter->addWidget(new desk::Panel({ .child = m_cartView, .inset = QMargins(0, 0, 0, 0), .expand = true }, m_counter), 1);
    m_popup = new ResultsPopup([this](int k) {
        if (k >= 0 && k < m_results.items.size())
            addItem(m_results.items[k]);
    },
                               [this](int k) {
                                   if (k >= 0 && k < m_results.drugs.size())
                                       addDrug(m_results.drugs[k]);
                               },
                               m_counter);
    m_popup->hide();
    m_counter->installEventFilter(this);
    columns->addWidget(m_counter, 1);

    m_panel = new PaymentPanel(m_pharmacy->methods(),
                               { .pickCustomer = [this] { chooseCustomer(); },
                                 .clearCustomer = [this] { setCustomer(std::nullopt); },
                                 .method = [this](const QString& code) { setMethod(code); },
                                 .changed = [this] { refreshFigures(); },
                                 .checkout = [this] { checkout(); } },
                               body);
    columns->addWidget(m_panel);

    auto hints = QList<QWidget*> { new desk::KeyHint(QStringLiteral("F10"), QStringLiteral("البحث")),
                                   new desk::KeyHint(QStringLiteral("F12"), QStringLiteral("إتمام البيع")),
                                   new desk::KeyHint(QStringLiteral("Ctrl+Del"), QStringLiteral("تفريغ السلة")) };
    auto* page = new desk::DeskPage({ .title = QStringLiteral("البيع"),
                                      .subtitle = QStringLiteral("امسح الباركود أو اكتب اسم الصنف"),
                                      .actions = hints,
                                      .body = body },
                                    this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(page);

    // Each keystroke searches once the window has painted it; keys that arrive together
    // (a scanner's) search once.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(0);
    connect(m_searchTimer, &QTimer::timeout, this, &PosScreen::startSearch);

    const auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* sc = new QShortcut(keys, this);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        sc->setAutoRepeat(false);
        connect(sc, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_F12), &PosScreen::checkout);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &PosScreen::checkout);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), &PosScreen::checkout);
    shortcut(QKeySequence(Qt::Key_F10), &PosScreen::focusSearch);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), &PosScreen::emptyCart);
    // Text fields keep Ctrl+Delete for themselves; here it empties the cart.
    watchKeys(m_search);
    watchKeys(m_panel->discountField()->lineEdit());
    watchKeys(m_panel->paidField()->lineEdit());

    m_draftTimer = new QTimer(this);
    m_draftTimer->setSingleShot(true);
    m_draftTimer->setInterval(kDraftDelayMs);
    connect(m_draftTimer, &QTimer::timeout, this, &PosScreen::keepDraft);

    const bool kept = takeKeptCart();
    m_panel->setMethod(m_method);
    m_panel->setCustomer(m_customer);
    rebuildCart();
    // A cart a restart or a crash left behind is offered back once the page shows.
    if (!kept) {
        if (const auto draft = desk::Drafts(m_desk).find(QString::fromLatin1(kDraftForm));
            draft && !draft->data.value(QStringLiteral("lines")).toList().isEmpty()) {
            m_offeringDraft = true;
            QTimer::singleShot(0, this, [this, data = draft->data] { offerDraft(data); });
        }
    }
}

PosScreen::~PosScreen()
{
    keepCart();
    if (m_draftTimer->isActive())
        keepDraft();
}

DoneDialog* PosScreen::doneDialog() const { return m_done.data(); }

// ---- Keys ----

void PosScreen::watchKeys(QWidget* w) { w->installEventFilter(this); }

bool PosScreen::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_counter && e->type() == QEvent::Resize && m_popup->isVisible())
        placePopup();
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            emptyCart();
            return true;
        }
        if (watched == m_search && !m_results.items.isEmpty()) {
            switch (key->key()) {
            case Qt::Key_Down:
                select(m_selected + 1);
                return true;
            case Qt::Key_Up:
                select(m_selected - 1);
                return true;
            case Qt::Key_Escape:
                clearSearch();
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

void PosScreen::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Back from another section: typing goes to the search box again.
    QTimer::singleShot(0, this, [self = QPointer<PosScreen>(this)] {
        if (self && self->isVisible() && !self->m_done)
            self->focusSearch();
    });
}

void PosScreen::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
}

// ---- The cart ----

void PosScreen::addItem(const desk::Row& item, const QString& batchId)
{
    const QString id = desk::s(item.value(QStringLiteral("id")));
    const qint64 units = m_pharmacy->sellable(id);
    m_sellable.insert(id, units);
    if (units < 1)
        desk::toast(this, QStringLiteral("لا يوجد مخزون صالح من ") + desk::s(item.value(QStringLiteral("name"))) + QStringLiteral("."),
                    true);
    m_cart.add(item, batchId);
    rebuildCart();
    clearSearch();
    focusSearch();
}

void PosScreen::addDrug(const desk::Row& drug) { addDrugTask(QPointer<PosScreen>(this), drug); }

QCoro::Task<> PosScreen::addDrugTask(QPointer<PosScreen> self, desk::Row drug)
{
    self->clearSearch();
    const QString name = desk::s(drug.value(QStringLiteral("name")));
    if (!self->m_desk.can(QStringLiteral("items"))) {
        desk::toast(self, name + QStringLiteral(" غير موجود في أصناف الصيدلية. يضيفه الصيدلي المسؤول."), true);
        self->focusSearch();
        co_return;
    }
    const std::shared_ptr<Pharmacy> pharmacy = self->m_pharmacy;
    desk::Row item;
    try {
        item = pharmacy->itemFromDrug(drug);
    } catch (const std::exception& e) {
        desk::toast(self, desk::errorText(e), true);
        co_return;
    }
    co_await addStockDialog(self, pharmacy, item, true);
    if (!self)
        co_return;
    const QString id = desk::s(item.value(QStringLiteral("id")));
    if (auto fresh = self->m_desk.db().find(QStringLiteral("ph_items"), id); fresh && pharmacy->sellable(id) >= 1)
        self->addItem(*fresh);
    self->focusSearch();
}

void PosScreen::rebuildCart()
{
    const bool canPrice = m_desk.can(QStringLiteral("price"));
    m_cartView->rebuild(m_cart, canPrice, [this](int index) {
        return CartRowActions {
            .unit = [this, index](const QString& unit) {
                m_cart.setUnit(index, unit);
                cartChanged();
            },
            .qty = [this, index](qint64 qty) {
                m_cart.setQty(index, qty);
                cartChanged();
            },
            .price = [this, index](double price) {
                m_cart.setPrice(index, price);
                cartChanged();
            },
            .remove = [this, index] {
                m_cart.remove(index);
                // The row goes after its click has been handled.
                QTimer::singleShot(0, this, [this] {
                    rebuildCart();
                    focusSearch();
                });
            },
            .done = [this] { focusSearch(); },
        };
    }, [this](int index) { return marksOf(index); });
    if (!m_cartView->rows().isEmpty()) {
        for (CartRow* row : m_cartView->rows()) {
            watchKeys(row->qtyField());
            watchKeys(row->priceField());
        }
    }
    refreshFigures();
}

CartRowMarks PosScreen::marksOf(int index)
{
    CartRowMarks marks;
    if (index < 0 || index >= m_cart.size())
        return marks;
    const PosCart::Line& line = m_cart.lines()[index];
    marks.prescription = m_pharmacy->prescriptionOnly(line.item);
    if (!line.batchId.isEmpty())
        if (const auto batch = m_desk.db().find(QStringLiteral("ph_batches"), line.batchId)) {
            const QString number = desk::s(batch->value(QStringLiteral("batch_no"))).trimmed();
            const QString expiry = desk::s(batch->value(QStringLiteral("expires_on"))).left(7);
            marks.batch = QStringLiteral("طبخة ") + (number.isEmpty() ? expiry : number);
        }
    return marks;
}

void PosScreen::cartChanged()
{
    m_cartView->refresh(m_cart);
    refreshFigures();
}

PosFigures PosScreen::figures() const
{
    return PosFigures::of(m_cart.lines(), m_panel->discountText(), m_panel->paidText());
}

void PosScreen::refreshFigures()
{
    m_panel->setFigures(figures(), m_cart.isEmpty());
    keepDraftSoon();
}

void PosScreen::emptyCart()
{
    if (m_busy || m_askingToEmpty || m_cart.isEmpty())
        return;
    if (m_cart.size() == 1) {
        clearCart();
        return;
    }
    // A slip of Ctrl+Delete must not throw away a long cart.
    m_askingToEmpty = true;
    const QPointer<PosScreen> self(this);
    desk::confirm(this, QStringLiteral("تفريغ السلة؟"), QStringLiteral("تُحذف كل أصناف السلة ولا يُسجَّل منها شيء."),
                  QStringLiteral("تفريغ السلة"), true, [self](bool yes) {
                      if (!self)
                          return;
                      self->m_askingToEmpty = false;
                      if (yes)
                          self->clearCart();
                      else
                          self->focusSearch();
                  });
}

void PosScreen::clearCart()
{
    if (m_busy)
        return;
    m_cart.clear();
    rebuildCart();
    focusSearch();
}

// ---- Payment ----

void PosScreen::chooseCustomer() { chooseTask(QPointer<PosScreen>(this)); }

QCoro::Task<> PosScreen::chooseTask(QPointer<PosScreen> self)
{
    const auto chooser = self->m_hooks.chooseCustomer;
    const std::shared_ptr<Pharmacy> pharmacy = self->m_pharmacy;
    const std::optional<desk::Row> picked = co_await chooser(self, pharmacy);
    if (!self)
        co_return;
    // Dismissed: the customer stays as it was.
    if (picked)
        self->setCustomer(picked);
    self->focusSearch();
}

void PosScreen::setCustomer(std::optional<desk::Row> customer)
{
    m_customer = std::move(customer);
    m_panel->setCustomer(m_customer);
    refreshFigures();
    focusSearch();
}

void PosScreen::setMethod(const QString& method)
{
    m_method = method;
    m_panel->setMethod(method);
    keepDraftSoon();
    focusSearch();
}

void PosScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_panel->setBusy(busy);
}

void PosScreen::checkout()
{
    if (m_cart.isEmpty() || m_busy)
        return;
    const PosFigures f = figures();
    if (const QString refusal = checkoutRefusal(f, *m_pharmacy, m_customer.has_value()); !refusal.isEmpty()) {
        desk::toast(this, refusal, true);
        return;
    }
    setBusy(true);
    QString saleId;
    try {
        const QString paidText = m_panel->paidText().trimmed();
        saleId = m_pharmacy->sell(m_cart.lines(),
                                  m_customer ? desk::s(m_customer->value(QStringLiteral("id"))) : QString(), m_method,
                                  paidText.isEmpty() ? std::nullopt : std::optional<double>(desk::n(paidText)),
                                  f.discount);
    } catch (const std::exception& e) {
        // The cart stays as it was.
        setBusy(false);
        desk::toast(this, desk::errorText(e), true);
        return;
    }
    // The sale as it was recorded, with its customer's account as it stands now.
    const std::optional<Pharmacy::SaleRecord> recorded = m_pharmacy->saleRecord(saleId);
    const Sale sale = recorded ? recorded->sale : Sale {};
    DoneSale done { .number = sale.number,
                    .total = sale.total,
                    .change = f.change,
                    .prescriptions = m_pharmacy->prescriptionItems(saleId) };
    if (m_customer && !Pharmacy::paidInFull(sale.row)) {
        done.onAccount = sale.total - sale.paid;
        done.customer = desk::s(m_customer->value(QStringLiteral("name")));
        if (recorded && recorded->customer)
            done.balance = recorded->customer->balance;
    }
    m_cart.clear();
    m_panel->clearAmounts();
    m_customer.reset();
    m_panel->setCustomer(m_customer);
    m_sellable.clear();
    m_method = QStringLiteral("cash");
    m_panel->setMethod(m_method);
    rebuildCart();
    setBusy(false);

    if (desk::b(desk::DeskPrint(m_desk).settings().value(QStringLiteral("auto")))) {
        // Without waiting; the sale is recorded whatever the printer does.
        QTimer::singleShot(0, this, [print = m_hooks.print, saleId] {
            try {
                print(saleId);
            } catch (...) {
            }
        });
    }

    const QPointer<PosScreen> self(this);
    // P prints the receipt (again, as often as asked); a failure shows in the dialog.
    auto* dialog = new DoneDialog(this, done, [self, saleId](QWidget* shown) {
        if (self)
            self->printReceipt(saleId, shown);
    });
    m_done = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->onAnswer([self](bool) {
        if (self)
            self->focusSearch();
    });
    dialog->open();
}

void PosScreen::printReceipt(const QString& saleId, QWidget* toastContext)
{
    try {
        m_hooks.print(saleId);
    } catch (const std::exception& e) {
        desk::toast(toastContext ? toastContext : this, desk::errorText(e), true);
    }
}

} // namespace pharmacy
