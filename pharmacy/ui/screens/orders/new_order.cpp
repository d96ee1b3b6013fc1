#include "pharmacy/ui/screens/orders/new_order.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/clickable_row.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/remote_call.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/order_network.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/orders/catalogue_list.h"
#include "pharmacy/ui/screens/orders/order_parts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace pharmacy::orders {

using namespace desk;

namespace {

QString productId(const QVariantMap& product) { return OrderBasket::idOf(product.value(QStringLiteral("id"))); }

qint64 whole(const QVariant& v) { return std::llround(desk::n(v)); }

// A tonal button: accent text on a light accent tint.
void makeTonal(QPushButton* b, const QString& name)
{
    b->setObjectName(name);
    b->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: 1px solid %2; }"
                                    "QPushButton#%1:hover { background: %4; border-color: %4; }"
                                    "QPushButton#%1:focus { border-color: %3; }")
                         .arg(name, tint(color::accent, 0.08).name(), color::accent.name(), tint(color::accent, 0.14).name()));
    b->setIcon(deskIcon(Icon::Plus, color::accent, 18));
    b->setIconSize(QSize(18, 18));
}

} // namespace

NewOrder::NewOrder(std::shared_ptr<Pharmacy> pharmacy, std::function<void()> onSent, QWidget* parent)
    : QWidget(parent)
    , m_pharmacy(pharmacy)
    , m_onSent(std::move(onSent))
{
    setObjectName(QStringLiteral("_NewOrder"));
    m_calls = new RemoteCalls(this);
    connect(m_calls, &RemoteCalls::settled, this, &NewOrder::settled);
    m_stack = new QStackedLayout(this);

    m_loadingPage = centredSpinner();
    m_stack->addWidget(m_loadingPage);
    m_offlineHolder = holder(nullptr);
    m_stack->addWidget(m_offlineHolder);
    m_emptyPage = holder(new EmptyState({ .icon = Icon::Store,
                                         .title = QStringLiteral("لا مستودعات على فيلمورا في منطقتك بعد"),
                                         .message = QStringLiteral("عندما ينضم مستودع قريب ستظهر أسعاره وعروضه هنا.") }));
    m_emptyPage->setObjectName(QStringLiteral("noWarehouses"));
    m_stack->addWidget(m_emptyPage);

    m_main = new QWidget;
    auto* mainCol = new QVBoxLayout(m_main);
    mainCol->setContentsMargins(0, 0, 0, 0);
    mainCol->setSpacing(12);

    // Warehouses: a strip above the catalogue on narrow windows.
    auto* stripList = new QWidget;
    m_stripRows = new QHBoxLayout(stripList);
    m_stripRows->setContentsMargins(6, 6, 6, 6);
    m_stripRows->setSpacing(6);
    m_stripRows->addStretch(1);
    auto* stripScroll = new QScrollArea;
    stripScroll->setWidgetResizable(true);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setWidget(stripList);
    stripScroll->setFixedHeight(58 + 12 + 8);
    m_strip = new Panel({ .child = stripScroll, .inset = QMargins(0, 0, 0, 0) });
    mainCol->addWidget(m_strip);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    mainCol->addLayout(row, 1);

    // Warehouses: a panel at the start side on wide windows.
    auto* warehouseList = new QWidget;
    m_warehouseRows = new QVBoxLayout(warehouseList);
    m_warehouseRows->setContentsMargins(6, 6, 6, 6);
    m_warehouseRows->setSpacing(2);
    m_warehouseRows->addStretch(1);
    auto* warehouseScroll = new QScrollArea;
    warehouseScroll->setWidgetResizable(true);
    warehouseScroll->setFrameShape(QFrame::NoFrame);
    warehouseScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    warehouseScroll->setWidget(warehouseList);
    m_warehousesPanel = new Panel({ .title = QStringLiteral("المستودعات"), .child = warehouseScroll,
                                     .inset = QMargins(0, 0, 0, 0), .expand = true });
    m_warehousesPanel->setFixedWidth(250);
    row->addWidget(m_warehousesPanel);

    // Catalogue: toolbar and list.
    auto* centre = new QVBoxLayout;
    centre->setSpacing(12);
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    m_searchBox = new SearchBox({ .onChanged = [this](const QString& text) { m_search = text; },
                                  .onSubmit = [this](const QString& text) {
                                      m_search = text;
                                      loadCatalogue();
                                  },
                                  .autofocus = true,
                                  .width = 0 });
    m_searchBox->setObjectName(QStringLiteral("catalogueSearch"));
    m_searchBox->setMinimumWidth(150);
    m_searchBox->setMaximumWidth(300);
    toolbar->addWidget(m_searchBox, 1);
    m_offersChip = new desk::Chip(QStringLiteral("العروض فقط"), { .solid = true });
    m_offersChip->setObjectName(QStringLiteral("offersOnly"));
    connect(m_offersChip, &QAbstractButton::toggled, this, [this](bool on) {
        m_offersOnly = on;
        loadCatalogue();
    });
    toolbar->addWidget(m_offersChip);
    m_toolbarSpinner = new Spinner(18);
    m_toolbarSpinner->hide();
    toolbar->addWidget(m_toolbarSpinner);
    toolbar->addStretch(0);
    m_shortagesButton = new BusyButton(QStringLiteral("أضف نواقصي"), nullptr, ButtonKind::Secondary);
    makeTonal(m_shortagesButton, QStringLiteral("addShortages"));
    connect(m_shortagesButton, &QPushButton::clicked, this, [this] { addShortages(); });
    toolbar->addWidget(m_shortagesButton);
    centre->addLayout(toolbar);

    auto* catalogueHost = new QWidget;
    m_catalogueStack = new QStackedLayout(catalogueHost);
    m_list = new CatalogueList(catalogueHost);
    m_catalogueStack->addWidget(m_list);
    auto* spinnerPage = centredSpinner();
    spinnerPage->setObjectName(QStringLiteral("catalogueLoading"));
    m_catalogueStack->addWidget(spinnerPage);
    m_catalogueOfflineHolder = holder(nullptr);
    m_catalogueStack->addWidget(m_catalogueOfflineHolder);
    auto* cataloguePanel = new Panel({ .child = catalogueHost, .inset = QMargins(0, 0, 0, 0), .expand = true });
    centre->addWidget(cataloguePanel, 1);
    row->addLayout(centre, 1);

    // Basket.
    auto* basket = new QWidget;
    auto* basketCol = new QVBoxLayout(basket);
    basketCol->setContentsMargins(0, 0, 0, 0);
    basketCol->setSpacing(12);
    m_basketStack = new QStackedLayout;
    auto* emptyBasket = styledLabel(QStringLiteral("أضف أصنافاً من الكتالوج أو اضغط «أضف نواقصي»."), ts(13.5, color::muted), nullptr, true);
    emptyBasket->setObjectName(QStringLiteral("basketEmpty"));
    emptyBasket->setAlignment(Qt::AlignCenter);
    m_basketStack->addWidget(emptyBasket);
    auto* linesHost = new QWidget;
    m_basketLines = new QVBoxLayout(linesHost);
    m_basketLines->setContentsMargins(0, 0, 0, 0);
    m_basketLines->setSpacing(0);
    m_basketLines->addStretch(1);
    auto* linesScroll = new QScrollArea;
    linesScroll->setWidgetResizable(true);
    linesScroll->setFrameShape(QFrame::NoFrame);
    linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    linesScroll->setWidget(linesHost);
    m_basketStack->addWidget(linesScroll);
    basketCol->addLayout(m_basketStack, 1);
    m_note = new QLineEdit;
    m_note->setObjectName(QStringLiteral("orderNote"));
    m_note->setPlaceholderText(QStringLiteral("ملاحظة للمستودع (اختياري)"));
    connect(m_note, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_basket.setNote(text);
        saveBasket();
    });
    basketCol->addWidget(m_note);
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(styledLabel(QStringLiteral("الإجمالي"), ts(14, color::muted)));
    totalRow->addStretch(1);
    m_total = styledLabel(Money::fmt(0), ts(16, color::ink, std::nullopt, QFont::DemiBold));
    m_total->setObjectName(QStringLiteral("basketTotal"));
    totalRow->addWidget(m_total);
    basketCol->addLayout(totalRow);
    m_sendButton = new BusyButton(QStringLiteral("إرسال الطلبية"));
    m_sendButton->setObjectName(QStringLiteral("sendOrder"));
    m_sendButton->setMinimumHeight(44);
    connect(m_sendButton, &QPushButton::clicked, this, [this] { send(); });
    basketCol->addWidget(m_sendButton);
    m_basketPanel = new Panel({ .title = QStringLiteral("الطلبية (0)"), .child = basket, .expand = true });
    row->addWidget(m_basketPanel);

    m_stack->addWidget(m_main);
    applyWidth();
    showBasket();
    loadWarehouses();
}

void NewOrder::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    applyWidth();
}

void NewOrder::applyWidth()
{
    // Wide windows: warehouses beside the catalogue; narrower ones give the catalogue that room.
    const bool wide = width() >= kWideFrom;
    if (m_widthApplied && wide == m_wide)
        return;
    m_widthApplied = true;
    m_wide = wide;
    m_warehousesPanel->setVisible(wide);
    m_strip->setVisible(!wide);
    m_basketPanel->setFixedWidth(wide ? 320 : 300);
    showWarehouses();
}

NewOrder::~NewOrder() = default;

QString NewOrder::openId() const
{
    return m_open.isEmpty() ? QString() : productId(m_open);
}

int NewOrder::pending() const { return m_calls->pending(); }

// ---- warehouses

void NewOrder::loadWarehouses()
{
    loadWarehousesTask();
}

QCoro::Task<> NewOrder::loadWarehousesTask()
{
    m_error.clear();
    m_loadingList = true;
    showState();
    auto answer = co_await remoteCall(m_calls, OrderNetwork(m_pharmacy->desk()).warehouses());
    if (!answer)
        co_return;
    m_loadingList = false;
    if (answer->ok()) {
        m_warehouses = **answer;
        m_listLoaded = true;
    } else {
        m_error = answer->error();
    }
    showWarehouses();
    showState();
    if (answer->ok() && !m_warehouses.isEmpty() && m_open.isEmpty())
        openWarehouse(m_warehouses.first().toMap());
}

void NewOrder::showState()
{
    if (!m_listLoaded && !m_error.isEmpty()) {
        auto* offline = new Offline(m_error, [this] { loadWarehouses(); });
        replaceChild(m_offlineHolder, offline);
        m_stack->setCurrentWidget(m_offlineHolder);
    } else if (!m_listLoaded) {
        m_stack->setCurrentWidget(m_loadingPage);
    } else if (m_warehouses.isEmpty()) {
        m_stack->setCurrentWidget(m_emptyPage);
    } else {
        m_stack->setCurrentWidget(m_main);
    }
}

void NewOrder::showWarehouses()
{
    for (QBoxLayout* rows : { static_cast<QBoxLayout*>(m_warehouseRows), static_cast<QBoxLayout*>(m_stripRows) }) {
        while (rows->count() > 1) {
            QLayoutItem* item = rows->takeAt(0);
            delete item->widget();
            delete item;
        }
    }
    QBoxLayout* rows = m_wide ? static_cast<QBoxLayout*>(m_warehouseRows) : static_cast<QBoxLayout*>(m_stripRows);
    const QString open = openId();
    int at = 0;
    for (const QVariant& v : std::as_const(m_warehouses)) {
        const QVariantMap w = v.toMap();
        QStringList parts;
        if (!desk::s(w.value(QStringLiteral("city"))).isEmpty())
            parts << desk::s(w.value(QStringLiteral("city")));
        if (w.contains(QStringLiteral("km")) && !w.value(QStringLiteral("km")).isNull())
            parts << plainNumber(w.value(QStringLiteral("km"))) + QStringLiteral(" كم");
        parts << counted(whole(w.value(QStringLiteral("products"))), Noun::Item);
        if (whole(w.value(QStringLiteral("offers"))) > 0)
            parts << counted(whole(w.value(QStringLiteral("offers"))), Noun::Offer);
        auto* row = new ClickableRow({ .text = desk::s(w.value(QStringLiteral("name"))),
                                       .sub = parts.join(QStringLiteral(" · ")),
                                       .height = 58,
                                       .strong = true });
        row->setObjectName(QStringLiteral("warehouseRow"));
        // A row as narrow as the panel cuts a long name: whole in the tooltip.
        row->setToolTip(row->text() + QStringLiteral("\n") + row->sub());
        row->setProperty("warehouseId", productId(w));
        row->setCurrent(productId(w) == open);
        if (!m_wide) {
            // Side by side, each as wide as its texts.
            const int name = QFontMetrics(ts(14, color::ink, std::nullopt, QFont::DemiBold).font).horizontalAdvance(row->text());
            const int sub = QFontMetrics(ts(12).font).horizontalAdvance(row->sub());
            row->setFixedWidth(std::clamp(std::max(name, sub) + 40, 200, 360));
        }
        connect(row, &ClickableRow::clicked, this, [this, w] { openWarehouse(w); });
        rows->insertWidget(at++, row);
    }
}

void NewOrder::openWarehouse(const QVariantMap& warehouse)
{
    m_open = warehouse;
    m_basket = OrderBasket::load(m_pharmacy->desk().db(), openId());
    m_note->setText(m_basket.note());
    m_searchBox->setPlaceholderText(QStringLiteral("ابحث في كتالوج ") + desk::s(warehouse.value(QStringLiteral("name")))
                                    + QStringLiteral("…"));
    // The list on screen belongs to the warehouse it came from: none until this one's arrives.
    m_items.clear();
    m_itemsLoaded = false;
    m_itemsError.clear();
    for (ClickableRow* row : findChildren<ClickableRow*>(QStringLiteral("warehouseRow")))
        row->setCurrent(row->property("warehouseId").toString() == openId());
    rebuildList();
    showCatalogue();
    showBasket();
    loadCatalogue();
}

// ---- catalogue

void NewOrder::loadCatalogue()
{
    if (m_open.isEmpty())
        return;
    loadCatalogueTask();
}

QCoro::Task<> NewOrder::loadCatalogueTask()
{
    const int ticket = ++m_catalogueTicket;
    const QString search = m_search;
    m_loading = true;
    showCatalogue();
    auto answer = co_await remoteCall(m_calls, OrderNetwork(m_pharmacy->desk()).catalogue(openId(), search, m_offersOnly));
    if (!answer)
        co_return;
    // An answer for an earlier search or another warehouse is not shown.
    if (ticket == m_catalogueTicket) {
        m_loading = false;
        if (answer->ok()) {
            m_items = **answer;
            m_itemsLoaded = true;
            m_itemsError.clear();
            m_shownSearch = search;
            rebuildList();
        } else if (!m_itemsLoaded) {
            m_itemsError = answer->error();
        }
        showCatalogue();
    }
}

void NewOrder::showCatalogue()
{
    m_toolbarSpinner->setVisible(m_loading && m_itemsLoaded);
    if (m_itemsLoaded) {
        m_catalogueStack->setCurrentWidget(m_list);
    } else if (!m_loading && !m_itemsError.isEmpty()) {
        replaceChild(m_catalogueOfflineHolder, new Offline(m_itemsError, [this] { loadCatalogue(); }));
        m_catalogueStack->setCurrentWidget(m_catalogueOfflineHolder);
    } else {
        m_catalogueStack->setCurrentIndex(1);
    }
}

void NewOrder::rebuildList()
{
    m_list->setProducts(m_items, [this](const QVariantMap& p) {
        return new Qty(m_basket.packs(productId(p)), [this, p](qint64 packs) { setLine(p, packs); });
    }, m_shownSearch);
}

// ---- basket

void NewOrder::setLine(const QVariantMap& product, qint64 packs)
{
    m_basket.set(product, std::max<qint64>(0, packs));
    saveBasket();
    const QString id = productId(product);
    // A stepper used from the keyboard keeps the focus on the same button of its new self.
    QWidget* focus = QApplication::focusWidget();
    CatalogueRow* row = m_list->rowOf(id);
    const QString pressed = row && row->qty() && focus && row->qty()->isAncestorOf(focus) ? focus->objectName() : QString();
    auto* qty = new Qty(m_basket.packs(id), [this, product](qint64 next) { setLine(product, next); });
    m_list->setQty(id, qty);
    if (!pressed.isEmpty()) {
        QPushButton* again = qty->findChild<QPushButton*>(pressed);
        if (!again)
            again = qty->addButton() ? qty->addButton() : qty->plusButton();
        again->setFocus(Qt::TabFocusReason);
    }
    showBasket();
}

void NewOrder::saveBasket()
{
    if (m_open.isEmpty())
        return;
    m_basket.save(m_pharmacy->desk().db(), openId());
}

void NewOrder::showBasket()
{
    QList<QWidget*> lines;
    for (const QString& id : m_basket.ids()) {
        const QVariantMap p = m_basket.product(id);
        const qint64 packs = m_basket.packs(id);
        const qint64 bonus = OrderBasket::bonus(p, packs);
        QString detail = counted(packs, Noun::Pack);
        if (bonus >= 1)
            detail += QStringLiteral(" + ") + QString::number(bonus) + QStringLiteral(" مجاناً");
        detail += QStringLiteral(" · ") + Money::fmt(m_basket.value(id));

        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("basketLine"));
        line->setProperty("productId", id);
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 8, 0, 8);
        lineRow->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = styledLabel(productName(p), ts(14, color::ink, std::nullopt, QFont::DemiBold), line, true);
        name->setObjectName(QStringLiteral("basketLineName"));
        texts->addWidget(name);
        auto* sub = styledLabel(detail, ts(12.5, color::muted), line);
        sub->setObjectName(QStringLiteral("basketLineDetail"));
        texts->addWidget(sub);
        lineRow->addLayout(texts, 1);
        auto* remove = new Button(QString(), ButtonKind::Ghost, line);
        remove->setObjectName(QStringLiteral("basketRemove"));
        remove->setIcon(deskIcon(Icon::Trash, color::danger, 18));
        remove->setIconSize(QSize(18, 18));
        remove->setToolTip(QStringLiteral("إزالة من الطلبية"));
        connect(remove, &QPushButton::clicked, this, [this, p] {
            QMetaObject::invokeMethod(this, [this, p] { setLine(p, 0); }, Qt::QueuedConnection);
        });
        lineRow->addWidget(remove, 0, Qt::AlignVCenter);
        lines << line;
    }
    setRows(m_basketLines, lines);
    m_basketStack->setCurrentIndex(m_basket.isEmpty() ? 0 : 1);
    m_basketPanel->setTitle(QStringLiteral("الطلبية (") + QString::number(m_basket.lineCount()) + QStringLiteral(")"));
    m_total->setText(Money::fmt(m_basket.total()));
    m_sendButton->setBusy(m_sending);
    m_sendButton->setEnabled(!m_sending && !m_basket.isEmpty());
    m_shortagesButton->setBusy(m_matching);
}

// ---- shortages

void NewOrder::addShortages()
{
    if (m_open.isEmpty() || m_matching)
        return;
    addShortagesTask();
}

QCoro::Task<> NewOrder::addShortagesTask()
{
    Desk& desk = m_pharmacy->desk();
    const QString warehouseId = openId();
    Rows shortages;
    try {
        shortages = m_pharmacy->shortages(300);
    } catch (const std::exception& e) {
        toast(this, errorText(e), true);
        co_return;
    }
    if (shortages.isEmpty()) {
        toast(this, QStringLiteral("لا نواقص الآن: كل الأصناف فوق حد الطلب."));
        co_return;
    }
    m_matching = true;
    showBasket();
    auto answer = co_await remoteCall(m_calls, OrderNetwork(desk).matchShortages(warehouseId, shortages));
    if (!answer)
        co_return;
    m_matching = false;
    if (!answer->toastFailure(this)) {
        // The warehouse asked may no longer be the open one: its own saved basket takes the lines.
        const bool stillOpen = openId() == warehouseId;
        OrderBasket basket = stillOpen ? m_basket : OrderBasket::load(desk.db(), warehouseId);
        const int count = basket.addShortages(shortages, **answer);
        basket.save(desk.db(), warehouseId);
        if (stillOpen) {
            m_basket = basket;
            rebuildList();
        }
        if (count > 0)
            toast(this, QStringLiteral("أُضيف ") + counted(count, Noun::Item) + QStringLiteral(" من نواقصك إلى الطلبية. راجع الكميات."));
        else
            toast(this, QStringLiteral("هذا المستودع لا يعرض أياً من نواقصك."));
    }
    showBasket();
}

// ---- sending

void NewOrder::send()
{
    if (m_basket.isEmpty() || m_sending || m_confirming || m_open.isEmpty())
        return;
    sendTask();
}

QCoro::Task<> NewOrder::sendTask()
{
    QPointer<NewOrder> self(this);
    if (const auto below = m_basket.belowMinimum()) {
        toast(this, *below, true);
        co_return;
    }
    const QVariantMap warehouse = m_open;
    const QString warehouseId = openId();
    m_confirming = true;
    const bool yes = co_await confirm(this, QStringLiteral("إرسال الطلبية؟"),
                                      QStringLiteral("إلى ") + desk::s(warehouse.value(QStringLiteral("name"))) + QStringLiteral(" — ")
                                          + counted(m_basket.lineCount(), Noun::Item) + QStringLiteral(" بقيمة ")
                                          + Money::fmt(m_basket.total()) + QStringLiteral(". يصلك التأكيد في «طلبياتي»."),
                                      QStringLiteral("إرسال"));
    if (!self)
        co_return;
    m_confirming = false;
    if (!yes || openId() != warehouseId || m_basket.isEmpty())
        co_return;
    m_sending = true;
    showBasket();
    // The basket's bookkeeping of a send is the core's, also when the screen goes meanwhile.
    auto answer = co_await remoteCall(m_calls, OrderNetwork(m_pharmacy->desk()).send(warehouse, m_basket));
    if (!answer)
        co_return;
    m_sending = false;
    if (answer->toastFailure(this)) {
        showBasket();
        co_return;
    }
    if (openId() == warehouseId) {
        m_basket = (*answer)->left;
        m_note->setText(m_basket.note());
        rebuildList();
    }
    showBasket();
    toast(this, QStringLiteral("أُرسلت الطلبية رقم ") + QString::number(whole((*answer)->order.value(QStringLiteral("number")).toVariant()))
                    + QStringLiteral("."));
    answer->done();
    // Last: the page may switch to the orders and let this segment go.
    if (const auto onSent = m_onSent)
        onSent();
}

} // namespace pharmacy::orders
