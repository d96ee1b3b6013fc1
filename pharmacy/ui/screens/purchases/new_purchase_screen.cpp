#include "pharmacy/ui/screens/purchases/new_purchase_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/drafts.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/purchases.h"
#include "pharmacy/ui/screens/items/cell_button.h"
#include "pharmacy/ui/screens/items/item_dialogs.h"
#include "pharmacy/ui/screens/purchases/purchase_line_row.h"
#include "pharmacy/ui/screens/purchases/supplier_picker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Row;
using desk::Rows;

NewPurchaseScreen::NewPurchaseScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage({ .title = QStringLiteral("استلام فاتورة شراء"),
                       .subtitle = QStringLiteral("أضف الأصناف كما في فاتورة المورد"),
                       .actions = { new desk::BusyButton(QStringLiteral("حفظ الفاتورة")) },
                       .body = new QWidget,
                       .back = true },
                     parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("newPurchaseScreen"));
    m_save = findChild<desk::BusyButton*>();
    m_save->setObjectName(QStringLiteral("savePurchase"));
    m_save->setIcon(desk::deskIcon(desk::Icon::Check, desk::color::white, 18));
    connect(m_save, &QPushButton::clicked, this, &NewPurchaseScreen::save);
    // Ctrl+Enter saves, as in every form.
    for (const QKeySequence& keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &NewPurchaseScreen::save);
    }

    auto* row = new QHBoxLayout(body());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    // The wide side: search, suggestions, lines.
    auto* wide = new QWidget;
    auto* col = new QVBoxLayout(wide);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    m_search = new desk::SearchBox({ .onChanged = [this](const QString& text) { searchChanged(text); },
                                     .onSubmit = [this](const QString&) { submitSearch(); },
                                     .hint = QStringLiteral("ابحث عن صنف لإضافته (أو امسح الباركود)…"),
                                     .autofocus = true,
                                     .width = 0,
                                     .icon = desk::Icon::Plus });
    m_search->setObjectName(QStringLiteral("purchaseSearch"));
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search, 1);
    auto* missing = desk::iconButton(QStringLiteral("صنف غير موجود"), desk::Icon::Plus);
    missing->setObjectName(QStringLiteral("missingItem"));
    connect(missing, &QPushButton::clicked, this, &NewPurchaseScreen::newItem);
    searchRow->addWidget(missing);
    col->addLayout(searchRow);

    m_suggestions = new QFrame;
    m_suggestions->setObjectName(QStringLiteral("suggestions"));
    m_suggestions->setStyleSheet(QStringLiteral("QFrame#suggestions { background: white; border: 1px solid %1; border-radius: 10px; }")
                                     .arg(desk::color::line.name()));
    // At most about five suggestions tall; the rest scrolls, so the lines stay in view.
    auto* suggestionBox = new QWidget;
    m_suggestionList = new QVBoxLayout(suggestionBox);
    m_suggestionList->setContentsMargins(6, 6, 6, 6);
    m_suggestionList->setSpacing(0);
    auto* suggestionScroll = new QScrollArea;
    m_suggestionScroll = suggestionScroll;
    suggestionScroll->setWidget(suggestionBox);
    suggestionScroll->setWidgetResizable(true);
    suggestionScroll->setFrameShape(QFrame::NoFrame);
    suggestionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    suggestionScroll->setMaximumHeight(270);
    auto* suggestionLay = new QVBoxLayout(m_suggestions);
    suggestionLay->setContentsMargins(1, 1, 1, 1);
    suggestionLay->addWidget(suggestionScroll);
    m_suggestions->hide();
    col->addWidget(m_suggestions);

    // The lines table: a header band, the rows, or an empty state.
    auto* tableBox = new QFrame;
    tableBox->setObjectName(QStringLiteral("linesTable"));
    tableBox->setStyleSheet(QStringLiteral("QFrame#linesTable { background: white; border: 1px solid %1; border-radius: 10px; }")
                                .arg(desk::color::line.name()));
    auto* tableCol = new QVBoxLayout(tableBox);
    tableCol->setContentsMargins(1, 1, 1, 1);
    tableCol->setSpacing(0);
    tableCol->addWidget(linesHeader());
    tableCol->addWidget(new desk::Divider);

    m_table = new QStackedWidget;
    auto* empty = new desk::EmptyState({ .icon = desk::Icon::Plus,
                                         .title = QStringLiteral("لم تُضف أصناف بعد"),
                                         .message = QStringLiteral("ابحث عن الصنف بالأعلى. الكمية بالعلب، والبونص علب مجانية تخفض التكلفة.") });
    empty->setObjectName(QStringLiteral("noLines"));
    m_table->addWidget(empty);
    auto* linesBox = new QWidget;
    m_lineList = new QVBoxLayout(linesBox);
    m_lineList->setContentsMargins(0, 0, 0, 0);
    m_lineList->setSpacing(0);
    m_lineList->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(linesBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->addWidget(scroll);
    tableCol->addWidget(m_table, 1);
    col->addWidget(tableBox, 1);
    row->addWidget(wide, 1);

    // The side panel: supplier, invoice fields, totals and the last refusal.
    auto* side = new QWidget;
    auto* sideCol = new QVBoxLayout(side);
    sideCol->setContentsMargins(0, 0, 0, 0);
    sideCol->setSpacing(14);
    m_picker = new SupplierPicker(m_ph, std::nullopt, [this](const Row& s) {
        m_supplier = s;
        keepDraftSoon();
    });
    sideCol->addWidget(m_picker);
    m_reference = new desk::Field({ .label = QStringLiteral("رقم فاتورة المورد"),
                                    .onChanged = [this](const QString&) { keepDraftSoon(); } });
    m_reference->setObjectName(QStringLiteral("purchaseReference"));
    sideCol->addWidget(m_reference);
    m_discount = new desk::Field({ .label = QStringLiteral("حسم على الفاتورة"),
                                   .number = true,
                                   .onChanged = [this](const QString&) { recompute(); },
                                   .suffix = desk::Money::symbol() });
    m_discount->setObjectName(QStringLiteral("purchaseDiscount"));
    sideCol->addWidget(m_discount);
    m_paid = new desk::Field({ .label = QStringLiteral("المدفوع الآن"),
                               .hint = QStringLiteral("0"),
                               .number = true,
                               .onChanged = [this](const QString&) { recompute(); },
                               .suffix = desk::Money::symbol() });
    m_paid->setObjectName(QStringLiteral("purchasePaid"));
    sideCol->addWidget(m_paid);
    sideCol->addWidget(new desk::Divider);
    const auto figure = [&](const QString& label, QLabel*& value, const desk::TextStyle& style, const QString& name) {
        auto* line = new QHBoxLayout;
        line->addWidget(desk::styledLabel(label, desk::ts(14, desk::color::muted)));
        line->addStretch(1);
        value = desk::styledLabel({}, style);
        value->setObjectName(name);
        line->addWidget(value);
        sideCol->addLayout(line);
    };
    figure(QStringLiteral("الإجمالي"), m_total, desk::ts(24, desk::color::ink, std::nullopt, QFont::Bold), QStringLiteral("purchaseTotal"));
    figure(QStringLiteral("يبقى للمورد"), m_remaining, desk::ts(15, desk::color::danger, std::nullopt, QFont::DemiBold),
           QStringLiteral("purchaseRemaining"));
    m_error = new desk::ErrorBox;
    m_error->setObjectName(QStringLiteral("purchaseError"));
    m_error->hide();
    sideCol->addStretch(1);
    sideCol->addWidget(m_error);
    auto* panel = new desk::Panel({ .child = side, .expand = true });
    panel->setFixedWidth(320);
    row->addWidget(panel);

    m_draftTimer = new QTimer(this);
    m_draftTimer->setSingleShot(true);
    m_draftTimer->setInterval(kDraftDelayMs);
    connect(m_draftTimer, &QTimer::timeout, this, &NewPurchaseScreen::keepDraft);

    showLines();

    // An invoice left unsaved by a restart or a crash is offered back once the page shows.
    if (const auto draft = desk::Drafts(m_ph->desk()).find(QString::fromLatin1(kDraftForm));
        draft && !draft->data.value(QStringLiteral("lines")).toList().isEmpty()) {
        m_offeringDraft = true;
        QTimer::singleShot(0, this, [this, data = draft->data, at = draft->at] { offerDraft(data, at); });
    }
}

NewPurchaseScreen::~NewPurchaseScreen()
{
    // What the last keystrokes changed is kept even when the page goes at once.
    if (m_draftTimer && m_draftTimer->isActive())
        keepDraft();
}

void NewPurchaseScreen::searchChanged(const QString& text)
{
    Rows items;
    Rows drugs;
    try {
        if (!text.trimmed().isEmpty())
            items = m_ph->searchItems(text, 8, true);
        drugs = m_ph->searchDrugs(text, { .limit = 5 });
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
    }
    m_items = items;
    m_drugs = drugs;
    showSuggestions();
}

void NewPurchaseScreen::showSuggestions()
{
    while (QLayoutItem* old = m_suggestionList->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    m_suggestionRows.clear();
    for (const Row& drug : m_drugs) {
        desk::Cell cell = desk::cellText(desk::s(drug.value(QStringLiteral("name"))))
                              .withStrong(desk::s(drug.value(QStringLiteral("strength"))))
                              .withSub(QStringLiteral("من دليل الأدوية · ") + desk::s(drug.value(QStringLiteral("generic_name"))))
                              .withIcon(desk::Icon::Receipt);
        auto* b = new CellButton({ .start = cell, .minHeight = 50 });
        b->setObjectName(QStringLiteral("drugSuggestion"));
        connect(b, &QAbstractButton::clicked, this, [this, drug] { addDrug(drug); });
        m_suggestionList->addWidget(b);
        m_suggestionRows << b;
    }
    for (const Row& item : m_items) {
        desk::Cell cell = desk::cellText(desk::s(item.value(QStringLiteral("name"))))
                              .withStrong(desk::s(item.value(QStringLiteral("strength"))))
                              .withSub(desk::s(item.value(QStringLiteral("generic_name"))));
        auto* b = new CellButton({ .start = cell,
                                   .end = desk::cellText(QStringLiteral("التكلفة ") + desk::Money::fmt(item.value(QStringLiteral("cost_price"))))
                                              .withColor(desk::color::muted),
                                   .minHeight = 50 });
        b->setObjectName(QStringLiteral("itemSuggestion"));
        connect(b, &QAbstractButton::clicked, this, [this, item] { addItem(item); });
        m_suggestionList->addWidget(b);
        m_suggestionRows << b;
    }
    m_suggestions->setVisible(!m_items.isEmpty() || !m_drugs.isEmpty());
    // At first the pharmacy's own first item, else the first drug of the catalogue; the
    // list opens at its top (the drugs above that item in full), Up and Down scroll it.
    m_highlight = -1;
    highlight(m_items.isEmpty() ? 0 : int(m_drugs.size()), false);
    m_suggestionScroll->verticalScrollBar()->setValue(0);
}

void NewPurchaseScreen::highlight(int index, bool reveal)
{
    const int n = int(m_suggestionRows.size());
    m_highlight = n == 0 ? -1 : ((index % n) + n) % n;
    for (int k = 0; k < n; ++k)
        m_suggestionRows[k]->setSelected(k == m_highlight);
    if (m_highlight < 0 || !reveal)
        return;
    // Rows just listed have their places after the next layout pass.
    QTimer::singleShot(0, m_suggestionScroll, [scroll = m_suggestionScroll, row = QPointer<CellButton>(m_suggestionRows[m_highlight])] {
        if (row && row->isSelected())
            scroll->ensureWidgetVisible(row, 0, 6);
    });
}

bool NewPurchaseScreen::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_search && !m_suggestionRows.isEmpty()
        && (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Esc with the list open closes the list, not the page: the page's Esc is a
        // shortcut, which the search box takes over by accepting the override.
        if (e->type() == QEvent::ShortcutOverride && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            e->accept();
            return true;
        }
        if (e->type() == QEvent::KeyPress) {
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                closeSuggestions();
                return true;
            }
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
                highlight(m_highlight + (key->key() == Qt::Key_Down ? 1 : -1));
                return true;
            }
        }
    }
    return desk::DeskPage::eventFilter(watched, e);
}

void NewPurchaseScreen::closeSuggestions()
{
    m_items.clear();
    m_drugs.clear();
    showSuggestions();
}

void NewPurchaseScreen::submitSearch()
{
    const QString text = m_search->text();
    if (const auto code = desk::parseGs1(text)) {
        addScanned(*code);
        return;
    }
    try {
        const int drugs = int(m_drugs.size());
        if (const auto item = m_ph->byBarcode(desk::latinDigits(text.trimmed()))) {
            addItem(*item);
        } else if (m_highlight >= 0 && m_highlight < drugs) {
            const Row drug = m_drugs[m_highlight];
            addDrug(drug);
        } else if (m_highlight >= drugs && m_highlight < drugs + int(m_items.size())) {
            const Row item = m_items[m_highlight - drugs];
            addItem(item);
        } else if (!m_items.isEmpty()) {
            addItem(m_items.first());
        } else if (!m_drugs.isEmpty()) {
            addDrug(m_drugs.first());
        }
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
    }
}

void NewPurchaseScreen::addDrug(const Row& drug)
{
    try {
        addItem(m_ph->itemFromDrug(drug));
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
    }
}

void NewPurchaseScreen::addItem(const Row& item)
{
    auto line = std::make_shared<Pharmacy::PurchaseLine>();
    line->item = item;
    line->packs = 1;
    line->bonus = 0;
    line->cost = desk::n(item.value(QStringLiteral("cost_price")));
    line->sell = desk::n(item.value(QStringLiteral("sell_price")));
    m_lines.append(line);
    auto* rowWidget = new LineRow(line, [this] { recompute(); }, [this, line] { removeLine(line); });
    m_rows.insert(line.get(), rowWidget);
    // Above the stretch, after a divider when other rows are there.
    const int at = m_lineList->count() - 1;
    if (m_lines.size() > 1) {
        auto* divider = new desk::Divider;
        divider->setObjectName(QStringLiteral("lineDivider"));
        rowWidget->setProperty("divider", QVariant::fromValue<QObject*>(divider));
        m_lineList->insertWidget(at, divider);
        m_lineList->insertWidget(at + 1, rowWidget);
    } else {
        m_lineList->insertWidget(at, rowWidget);
    }
    m_items.clear();
    m_drugs.clear();
    showSuggestions();
    m_search->clear();
    showLines();
}

void NewPurchaseScreen::removeLine(const LinePtr& line)
{
    const int at = m_lines.indexOf(line);
    if (at < 0)
        return;
    m_lines.removeAt(at);
    if (LineRow* rowWidget = m_rows.take(line.get())) {
        if (auto* divider = qobject_cast<QWidget*>(rowWidget->property("divider").value<QObject*>()))
            divider->deleteLater();
        rowWidget->hide();
        rowWidget->deleteLater();
    }
    // The first row shown never starts with a divider.
    if (!m_lines.isEmpty())
        if (LineRow* first = m_rows.value(m_lines.first().get()))
            if (auto* divider = qobject_cast<QWidget*>(first->property("divider").value<QObject*>())) {
                divider->hide();
                divider->deleteLater();
                first->setProperty("divider", QVariant());
            }
    showLines();
}

void NewPurchaseScreen::newItem()
{
    // Only digits make a barcode: a typed name gives an empty one.
    QString digits;
    for (const QChar c : desk::latinDigits(m_search->text().trimmed()))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    openEditor(digits, std::nullopt);
}

namespace {

// Runs the item editor for the page; a coroutine of its own, given what it needs as values.
QCoro::Task<> editForLine(QPointer<NewPurchaseScreen> self, std::shared_ptr<Pharmacy> ph, QString barcode,
                          std::optional<desk::Gs1Code> scanned)
{
    const std::optional<QString> id = co_await editItem(self, ph, std::nullopt, barcode);
    if (!self || !id)
        co_return;
    const auto item = ph->desk().db().find(QStringLiteral("ph_items"), *id);
    if (!item)
        co_return;
    if (scanned)
        self->addPack(*item, *scanned);
    else
        self->addItem(*item);
}

} // namespace

void NewPurchaseScreen::openEditor(const QString& barcode, std::optional<desk::Gs1Code> scanned)
{
    editForLine(QPointer<NewPurchaseScreen>(this), m_ph, barcode, std::move(scanned));
}

void NewPurchaseScreen::addScanned(const desk::Gs1Code& code)
{
    Pharmacy::ScannedPack pack;
    try {
        pack = m_ph->byGs1(code);
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
        return;
    }
    m_search->clear();
    closeSuggestions();
    if (!pack.item) {
        // Not held yet: the editor with the barcode a linear scan of the pack reads.
        const QStringList barcodes = desk::gtinBarcodes(code.gtin);
        openEditor(barcodes.isEmpty() ? code.gtin : barcodes.first(), code);
        return;
    }
    addPack(*pack.item, code);
}

void NewPurchaseScreen::addPack(const Row& item, const desk::Gs1Code& code)
{
    const QString itemId = desk::s(item.value(QStringLiteral("id")));
    for (const LinePtr& l : std::as_const(m_lines)) {
        if (desk::s(l->item.value(QStringLiteral("id"))) == itemId && l->batch.compare(code.batch, Qt::CaseInsensitive) == 0
            && l->expiry == code.expiry) {
            LineRow* row = m_rows.value(l.get());
            row->packs()->setText(QString::number(l->packs + 1));
            return;
        }
    }
    addItem(item);
    LineRow* row = m_rows.value(m_lines.last().get());
    row->batch()->setText(code.batch);
    row->expiry()->setText(code.expiry);
    row->expiry()->setCursorPosition(0);
}

void NewPurchaseScreen::save()
{
    if (m_saving || m_lines.isEmpty())
        return;
    m_saving = true;
    m_error->hide();
    m_error->setMessage({});
    showLines();
    try {
        m_ph->receive(lines(), m_reference->text().trimmed(),
                     m_supplier ? desk::s(m_supplier->value(QStringLiteral("id"))) : QString(), desk::n(m_discount->text()),
                     desk::n(m_paid->text()));
    } catch (const std::exception& e) {
        m_saving = false;
        m_error->setMessage(desk::errorText(e));
        m_error->show();
        showLines();
        return;
    }
    m_saving = false;
    m_saved = true;
    m_draftTimer->stop();
    desk::Drafts(m_ph->desk()).forget(QString::fromLatin1(kDraftForm));
    desk::toast(window(), QStringLiteral("تم استلام الفاتورة وإدخال البضاعة إلى المخزون."));
    leave();
}

QList<Pharmacy::PurchaseLine> NewPurchaseScreen::lines() const
{
    QList<Pharmacy::PurchaseLine> out;
    for (const LinePtr& l : m_lines)
        out << *l;
    return out;
}

QList<LineRow*> NewPurchaseScreen::rows() const
{
    QList<LineRow*> out;
    for (const LinePtr& l : m_lines)
        out << m_rows.value(l.get());
    return out;
}

void NewPurchaseScreen::showLines()
{
    m_table->setCurrentIndex(m_lines.isEmpty() ? 0 : 1);
    m_save->setEnabled(!m_saving && !m_lines.isEmpty());
    m_save->setBusy(m_saving);
    recompute();
}

void NewPurchaseScreen::recompute()
{
    const PurchaseTotals t = purchaseTotals(lines(), m_discount->text(), m_paid->text());
    m_total->setText(desk::Money::fmt(t.total));
    m_remaining->setText(desk::Money::fmt(t.remaining));
    keepDraftSoon();
}

} // namespace pharmacy
