#include "pharmacy/ui/screens/pos/pos_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/session/drafts.h"
#include "desk/core/text/gs1.h"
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
#include "pharmacy/ui/screens/sales/return_dialog.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace pharmacy {

namespace {

// Own items offered per keystroke, and catalogue drugs beside few or many of them.
constexpr int kItemResults = 12;
constexpr int kFewItems = 8;
constexpr int kDrugsBesideFew = 6;
constexpr int kDrugsBesideMany = 3;

// The counter's cart, kept with the session while the shell is rebuilt (a lock, a
// change of permissions): the next counter of the same cashier takes it back.
class KeptCart : public QObject
{
public:
    using QObject::QObject;
    QString userId;
    QList<PosCart::Line> lines;
    std::optional<desk::Row> customer;
    QString method;
    QString discount;
    QString paid;
};

KeptCart* keptCart(desk::Desk& session, bool create)
{
    auto* kept = session.findChild<KeptCart*>(QStringLiteral("keptCart"), Qt::FindDirectChildrenOnly);
    if (!kept && create) {
        kept = new KeptCart(&session);
        kept->setObjectName(QStringLiteral("keptCart"));
    }
    return kept;
}

} // namespace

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

// ---- The cart across a restart ----

QVariantMap PosScreen::draftData() const
{
    QVariantList lines;
    for (const PosCart::Line& line : m_cart.lines())
        lines << QVariantMap { { QStringLiteral("item_id"), line.item.value(QStringLiteral("id")) },
                               { QStringLiteral("unit"), line.unit },
                               { QStringLiteral("qty"), line.qty },
                               { QStringLiteral("price"), line.price },
                               { QStringLiteral("batch_id"), line.batchId } };
    return { { QStringLiteral("lines"), lines },
             { QStringLiteral("customer_id"), m_customer ? m_customer->value(QStringLiteral("id")) : QVariant() },
             { QStringLiteral("method"), m_method },
             { QStringLiteral("discount"), m_panel->discountText() },
             { QStringLiteral("paid"), m_panel->paidText() } };
}

void PosScreen::keepDraftSoon()
{
    if (m_draftTimer && !m_offeringDraft)
        m_draftTimer->start();
}

void PosScreen::keepDraft()
{
    m_draftTimer->stop();
    if (m_offeringDraft)
        return;
    desk::Drafts drafts(m_desk);
    if (m_cart.isEmpty())
        drafts.forget(QString::fromLatin1(kDraftForm));
    else
        drafts.keep(QString::fromLatin1(kDraftForm), draftData());
}

void PosScreen::offerDraft(QVariantMap data)
{
    const int count = int(data.value(QStringLiteral("lines")).toList().size());
    const QString message = QCoreApplication::translate("pharmacy", "بقيت في السلة %n سطر لم يُسجَّل بيعها حين أُغلق البرنامج.", nullptr, count)
        + QStringLiteral(" يمكنك متابعتها أو البدء بسلة فارغة.");
    const QPointer<PosScreen> self(this);
    desk::confirm(this, QStringLiteral("متابعة السلة السابقة؟"), message, QStringLiteral("متابعة السلة"), false,
                  [self, data](bool yes) {
                      if (!self)
                          return;
                      self->m_offeringDraft = false;
                      if (yes && self->m_cart.isEmpty())
                          self->restoreDraft(data);
                      self->keepDraft();
                      self->focusSearch();
                  });
}

void PosScreen::restoreDraft(const QVariantMap& data)
{
    QList<PosCart::Line> lines;
    for (const QVariant& v : data.value(QStringLiteral("lines")).toList()) {
        const QVariantMap saved = v.toMap();
        // The item as it is now; the cashier's unit, quantity and price stay.
        const auto item = m_desk.db().find(QStringLiteral("ph_items"), desk::s(saved.value(QStringLiteral("item_id"))));
        if (!item)
            continue;
        lines << PosCart::Line { .item = *item,
                                 .unit = desk::s(saved.value(QStringLiteral("unit"))),
                                 .qty = std::max<qint64>(1, desk::i(saved.value(QStringLiteral("qty")))),
                                 .price = desk::n(saved.value(QStringLiteral("price"))),
                                 .batchId = desk::s(saved.value(QStringLiteral("batch_id"))) };
    }
    m_cart.setLines(lines);
    if (const QString customerId = desk::s(data.value(QStringLiteral("customer_id"))); !customerId.isEmpty())
        m_customer = m_desk.db().find(QStringLiteral("ph_customers"), customerId);
    const QString method = desk::s(data.value(QStringLiteral("method")));
    m_method = method.isEmpty() ? QStringLiteral("cash") : method;
    m_panel->setMethod(m_method);
    m_panel->setCustomer(m_customer);
    m_panel->setAmounts(desk::s(data.value(QStringLiteral("discount"))), desk::s(data.value(QStringLiteral("paid"))));
    rebuildCart();
}

// ---- The cart across a lock ----

void PosScreen::keepCart()
{
    if (m_cart.isEmpty() && !m_customer) {
        delete keptCart(m_desk, false);
        return;
    }
    KeptCart* kept = keptCart(m_desk, true);
    kept->userId = m_userId;
    kept->lines = m_cart.lines();
    kept->customer = m_customer;
    kept->method = m_method;
    kept->discount = m_panel->discountText();
    kept->paid = m_panel->paidText();
}

bool PosScreen::takeKeptCart()
{
    KeptCart* kept = keptCart(m_desk, false);
    if (!kept)
        return false;
    bool taken = false;
    if (!m_userId.isEmpty() && kept->userId == m_userId) {
        // The items as they are now (a price or a name may have changed meanwhile); the
        // cashier's units, quantities and prices stay.
        QList<PosCart::Line> lines = kept->lines;
        for (PosCart::Line& line : lines)
            if (auto fresh = m_desk.db().find(QStringLiteral("ph_items"), desk::s(line.item.value(QStringLiteral("id")))))
                line.item = *fresh;
        m_cart.setLines(lines);
        m_customer = kept->customer;
        m_method = kept->method;
        m_panel->setAmounts(kept->discount, kept->paid);
        taken = true;
    }
    delete kept;
    return taken;
}

// ---- Searching ----

void PosScreen::onTextChanged(const QString& text)
{
    ++m_generation;
    if (text.trimmed().isEmpty()) {
        // Nothing to search: the lists go at once.
        m_searchTimer->stop();
        showResults({ .text = text });
        return;
    }
    m_searchTimer->start();
}

DoneDialog* PosScreen::doneDialog() const { return m_done.data(); }

bool PosScreen::searchPending() const { return m_searchTimer->isActive() || m_results.text != m_search->text(); }

void PosScreen::startSearch() { searchTask(QPointer<PosScreen>(this), m_generation, m_search->text()); }

PosResults PosScreen::searchNow(const QString& text, bool drugs)
{
    PosResults r { .text = text };
    if (!text.trimmed().isEmpty()) {
        r.items = m_pharmacy->searchItems(text, kItemResults);
        for (const desk::Row& item : std::as_const(r.items)) {
            const QString id = desk::s(item.value(QStringLiteral("id")));
            r.sellable.insert(id, m_pharmacy->sellable(id));
        }
    }
    if (drugs && text.trimmed().size() >= 2)
        r.drugs = m_pharmacy->searchDrugs(
            text, { .limit = r.items.size() < kFewItems ? kDrugsBesideFew : kDrugsBesideMany });
    return r;
}

QCoro::Task<> PosScreen::searchTask(QPointer<PosScreen> self, int generation, QString text)
{
    PosResults found;
    if (auto search = self->m_hooks.search) {
        found = co_await search(text);
    } else {
        found = self->searchNow(text, false);
        // The catalogue is the long part: a newer keystroke that came meanwhile replaces
        // this search before it starts.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || generation != self->m_generation)
            co_return;
        if (text.trimmed().size() >= 2)
            found.drugs = self->m_pharmacy->searchDrugs(
                text, { .limit = found.items.size() < kFewItems ? kDrugsBesideFew : kDrugsBesideMany });
    }
    // A result that a newer keystroke overtook is dropped.
    if (!self || generation != self->m_generation)
        co_return;
    self->showResults(std::move(found));
}

void PosScreen::showResults(PosResults results)
{
    m_results = std::move(results);
    for (const desk::Row& item : std::as_const(m_results.items))
        if (m_pharmacy->prescriptionOnly(item))
            m_results.prescription.insert(desk::s(item.value(QStringLiteral("id"))));
    for (auto it = m_results.sellable.cbegin(); it != m_results.sellable.cend(); ++it)
        m_sellable.insert(it.key(), it.value());
    m_selected = 0;
    m_popup->setResults(m_results, m_selected);
    placePopup();
}

void PosScreen::clearSearch()
{
    ++m_generation;
    m_searchTimer->stop();
    m_search->clear();
    showResults({});
}

void PosScreen::select(int index)
{
    const int n = int(m_results.items.size());
    if (n == 0)
        return;
    m_selected = ((index % n) + n) % n;
    m_popup->setSelected(m_selected);
}

void PosScreen::placePopup()
{
    const bool any = !m_results.items.isEmpty() || !m_results.drugs.isEmpty();
    if (!any) {
        m_popup->hide();
        return;
    }
    const QRect box = m_search->geometry();
    m_popup->setGeometry(box.left(), box.bottom() + 6, box.width(), m_popup->wantedHeight());
    m_popup->show();
    m_popup->raise();
}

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

void PosScreen::submit()
{
    const QString text = m_search->text();
    if (!text.trimmed().isEmpty()) {
        if (const auto item = m_pharmacy->byBarcode(text)) {
            addItem(*item);
            return;
        }
        // A pack's data matrix: the product, its batch and its expiry.
        if (const auto code = desk::parseGs1(text)) {
            addScanned(*code);
            return;
        }
        // Enter acts on the results of the text as typed, even before its search ran.
        if (m_results.text != text) {
            ++m_generation;
            m_searchTimer->stop();
            showResults(searchNow(text));
        }
        if (!m_results.items.isEmpty()) {
            addItem(m_results.items[qBound(0, m_selected, int(m_results.items.size()) - 1)]);
            return;
        }
        // Not an item of the pharmacy: a receipt's number, before the catalogue (whose
        // barcodes may hold the same digits).
        if (offerSale(text))
            return;
        if (!m_results.drugs.isEmpty())
            addDrug(m_results.drugs.first());
        return;
    }
    if (!m_cart.isEmpty())
        checkout();
}

void PosScreen::addScanned(const desk::Gs1Code& code)
{
    try {
        Pharmacy::refuseExpired(code);
    } catch (const std::exception& e) {
        clearSearch();
        desk::toast(this, desk::errorText(e), true);
        focusSearch();
        return;
    }
    const Pharmacy::ScannedPack pack = m_pharmacy->byGs1(code);
    if (pack.item) {
        addItem(*pack.item, pack.batch ? desk::s(pack.batch->value(QStringLiteral("id"))) : QString());
        return;
    }
    // A product the pharmacy does not hold yet: the catalogue's drug of that barcode, as a
    // typed barcode finds it.
    const QStringList barcodes = desk::gtinBarcodes(code.gtin);
    for (const QString& barcode : barcodes) {
        for (const desk::Row& drug : m_pharmacy->searchDrugs(barcode, { .limit = kDrugsBesideFew }))
            if (desk::s(drug.value(QStringLiteral("barcode"))) == barcode) {
                addDrug(drug);
                return;
            }
    }
    clearSearch();
    desk::toast(this, QStringLiteral("لا يوجد صنف بالباركود ") + barcodes.value(0, code.gtin) + QStringLiteral(" في الصيدلية ولا في دليل الأدوية."),
                true);
    focusSearch();
}

bool PosScreen::offerSale(const QString& text)
{
    const std::optional<desk::Row> sale = m_pharmacy->saleByNumber(text);
    if (!sale)
        return false;
    clearSearch();
    const QString saleId = desk::s(sale->value(QStringLiteral("id")));
    const QString number = QString::number(desk::i(sale->value(QStringLiteral("number"))));
    if (!m_desk.can(QStringLiteral("returns"))) {
        desk::toast(this, QStringLiteral("هذه الفاتورة رقم ") + number + QStringLiteral(". المرتجعات يسجلها الصيدلي المسؤول."), true);
        return true;
    }
    const QString when = desk::dateFmt(desk::parseUtc(sale->value(QStringLiteral("sold_at"))), true);
    const QPointer<PosScreen> self(this);
    desk::confirm(this, QStringLiteral("مرتجع من الفاتورة رقم ") + number + QStringLiteral("؟"),
                  QStringLiteral("الفاتورة رقم ") + number + QStringLiteral(" بتاريخ ") + when + QStringLiteral("، إجماليها ")
                      + desk::Money::fmt(sale->value(QStringLiteral("total")))
                      + QStringLiteral(". افتحها لتسجيل ما يُرجعه الزبون منها."),
                  QStringLiteral("فتح للمرتجع"), false, [self, saleId](bool yes) {
                      if (!self)
                          return;
                      if (yes)
                          self->openReturn(saleId);
                      else
                          self->focusSearch();
                  });
    return true;
}

void PosScreen::openReturn(const QString& saleId)
{
    const std::optional<desk::Row> sale = m_desk.db().find(QStringLiteral("ph_sales"), saleId);
    if (!sale) {
        desk::toast(this, QStringLiteral("لم تعد هذه الفاتورة موجودة."), true);
        return;
    }
    const desk::Rows lines = m_pharmacy->saleLines(saleId);
    if (std::none_of(lines.cbegin(), lines.cend(), [](const desk::Row& l) { return Pharmacy::unitsLeft(l) > 0; })) {
        desk::toast(this, QStringLiteral("أُرجع كل ما في الفاتورة رقم ") + QString::number(desk::i(sale->value(QStringLiteral("number"))))
                              + QStringLiteral(" من قبل."),
                    true);
        return;
    }
    desk::FormDialog* dialog = returnDialog(this, m_pharmacy, *sale, lines);
    const QPointer<PosScreen> self(this);
    QObject::connect(dialog, &QDialog::finished, this, [self] {
        if (self)
            self->focusSearch();
    });
}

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
    const desk::Row sale = m_desk.db().find(QStringLiteral("ph_sales"), saleId).value_or(desk::Row());
    DoneSale done { .number = desk::i(sale.value(QStringLiteral("number"))),
                    .total = desk::n(sale.value(QStringLiteral("total"))),
                    .change = f.change,
                    .prescriptions = m_pharmacy->prescriptionItems(saleId) };
    if (m_customer && !Pharmacy::paidInFull(sale)) {
        done.onAccount = desk::n(sale.value(QStringLiteral("total"))) - desk::n(sale.value(QStringLiteral("paid")));
        done.customer = desk::s(m_customer->value(QStringLiteral("name")));
        if (const auto now = m_desk.db().find(QStringLiteral("ph_customers"), desk::s(m_customer->value(QStringLiteral("id")))))
            done.balance = desk::n(now->value(QStringLiteral("balance")));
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

    const std::optional<QVariantMap> printing = m_desk.db().getJson(QStringLiteral("print"));
    if (printing && desk::b(printing->value(QStringLiteral("auto")))) {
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
