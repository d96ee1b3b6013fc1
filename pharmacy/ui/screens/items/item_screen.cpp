#include "pharmacy/ui/screens/items/item_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/item_dialogs.h"
#include "pharmacy/ui/screens/items/items_data.h"
#include "pharmacy/ui/screens/items/supplier_return_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy {

using desk::Cell;
using desk::Row;
using desk::Rows;

namespace {

QString itemTitle(const Row& item)
{
    const QString strength = desk::s(item.value(QStringLiteral("strength"))).trimmed();
    const QString name = desk::s(item.value(QStringLiteral("name")));
    return strength.isEmpty() ? name : name + QStringLiteral("  ") + strength;
}

QString itemSubtitle(const Row& item)
{
    QStringList parts;
    for (const char* key : { "generic_name", "manufacturer", "barcode" }) {
        const QString v = desk::s(item.value(QLatin1String(key))).trimmed();
        if (!v.isEmpty())
            parts << v;
    }
    return parts.join(QStringLiteral(" · "));
}

desk::DeskPage::Options frame(Pharmacy& ph, const QString& itemId)
{
    const auto item = ph.desk().db().find(QStringLiteral("ph_items"), itemId);
    QList<QWidget*> actions;
    // Editing shows what an item costs: only for those who edit items.
    if (ph.desk().can(QStringLiteral("items"))) {
        auto* edit = desk::iconButton(QStringLiteral("تعديل"), desk::Icon::Edit);
        edit->setObjectName(QStringLiteral("editItem"));
        auto* off = desk::iconButton(QStringLiteral("إيقاف الصنف"), desk::Icon::EyeOff);
        off->setObjectName(QStringLiteral("switchItemOff"));
        off->setToolTip(QStringLiteral("صنف لم يعد يُباع: يخرج من البحث والقوائم وتبقى حركاته"));
        auto* on = desk::iconButton(QStringLiteral("إعادة تفعيل"), desk::Icon::Eye);
        on->setObjectName(QStringLiteral("switchItemOn"));
        actions << edit << off << on;
    }
    if (ph.desk().can(QStringLiteral("stock"))) {
        auto* count = desk::iconButton(QStringLiteral("جرد"), desk::Icon::CheckCircle);
        count->setObjectName(QStringLiteral("countItem"));
        auto* add = desk::iconButton(QStringLiteral("إضافة مخزون"), desk::Icon::Plus, desk::ButtonKind::Primary);
        add->setObjectName(QStringLiteral("addStock"));
        actions << count << add;
    }
    return { .title = item ? itemTitle(*item) : QStringLiteral("الصنف"),
             // Always a subtitle line, so that an edit can fill it in later.
             .subtitle = item && !itemSubtitle(*item).isEmpty() ? itemSubtitle(*item) : QStringLiteral(" "),
             .actions = actions,
             .body = new QWidget,
             .back = true };
}

// A line of a panel: a cell at the start, a widget (or nothing) at the end.
QWidget* panelLine(const Cell& start, QWidget* end)
{
    auto* line = new QWidget;
    line->setMinimumHeight(54);
    auto* lay = new QHBoxLayout(line);
    lay->setContentsMargins(0, 8, 0, 8);
    lay->setSpacing(10);
    lay->addWidget(desk::cellWidget(start), 1);
    if (end)
        lay->addWidget(end, 0, Qt::AlignVCenter);
    return line;
}

// Lines one under the other with dividers, scrolling when long; `none` when there are none.
QWidget* lineList(const QList<QWidget*>& lines, const QString& none, const QString& name)
{
    if (lines.isEmpty()) {
        auto* label = desk::styledLabel(none, desk::ts(14, desk::color::muted));
        label->setObjectName(name + QStringLiteral("None"));
        return label;
    }
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (int k = 0; k < lines.size(); ++k) {
        if (k > 0)
            col->addWidget(new desk::Divider);
        col->addWidget(lines[k]);
    }
    col->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

} // namespace

ItemScreen::ItemScreen(std::shared_ptr<Pharmacy> ph, const QString& itemId, QWidget* parent, const QString& scannedBatch)
    : desk::DeskPage(frame(*ph, itemId), parent)
    , m_ph(ph)
    , m_itemId(itemId)
    , m_scannedBatch(scannedBatch)
{
    setObjectName(QStringLiteral("itemScreen"));
    m_edit = findChild<QPushButton*>(QStringLiteral("editItem"));
    m_switchOff = findChild<QPushButton*>(QStringLiteral("switchItemOff"));
    m_switchOn = findChild<QPushButton*>(QStringLiteral("switchItemOn"));
    m_count = findChild<QPushButton*>(QStringLiteral("countItem"));
    m_add = findChild<QPushButton*>(QStringLiteral("addStock"));
    // The dialogs read the item as stored now, not as the page last showed it.
    const auto current = [this]() { return m_ph->desk().db().find(QStringLiteral("ph_items"), m_itemId); };
    if (m_edit)
        connect(m_edit, &QPushButton::clicked, this, [this, current] {
            if (const auto item = current())
                editItem(this, m_ph, *item);
        });
    if (m_switchOff)
        connect(m_switchOff, &QPushButton::clicked, this, [this] { setActive(false); });
    if (m_switchOn)
        connect(m_switchOn, &QPushButton::clicked, this, [this] { setActive(true); });
    if (m_count)
        connect(m_count, &QPushButton::clicked, this, [this, current] {
            if (const auto item = current())
                countDialog(this, m_ph, *item);
        });
    if (m_add)
        connect(m_add, &QPushButton::clicked, this, [this, current] {
            if (const auto item = current())
                addStockDialog(this, m_ph, *item);
        });

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    auto load = [this]() {
        Data d;
        d.item = m_ph->desk().db().find(QStringLiteral("ph_items"), m_itemId);
        if (d.item) {
            d.batches = m_ph->batches(m_itemId);
            d.movements = latestMovements(*m_ph, m_itemId);
        }
        return d;
    };
    m_live = new desk::Live<Data>(&m_ph->desk().db(), load, [this](const Data& data, QWidget*) { return build(data); }, {},
                                  body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

const std::optional<ItemScreen::Data>& ItemScreen::data() const
{
    return m_live->data();
}

QWidget* ItemScreen::build(const Data& data)
{
    for (QPushButton* b : { m_edit, m_count, m_add })
        if (b)
            b->setVisible(data.item.has_value());
    const QVariant activeValue = data.item ? data.item->value(QStringLiteral("is_active")) : QVariant();
    const bool active = activeValue.isNull() || desk::b(activeValue);
    if (m_switchOff)
        m_switchOff->setVisible(data.item && active);
    if (m_switchOn)
        m_switchOn->setVisible(data.item && !active);
    auto* title = findChild<desk::ElidedLabel*>(QStringLiteral("pageTitle"));
    auto* subtitle = findChild<desk::ElidedLabel*>(QStringLiteral("pageSubtitle"));
    if (!data.item) {
        if (title)
            title->setText(QStringLiteral("الصنف"));
        if (subtitle)
            subtitle->setText(QStringLiteral(" "));
        auto* gone = new desk::EmptyState({ .icon = desk::Icon::Box, .title = QStringLiteral("هذا الصنف لم يعد موجوداً") });
        gone->setObjectName(QStringLiteral("itemGone"));
        return gone;
    }
    const Row& item = *data.item;
    if (title)
        title->setText(itemTitle(item));
    if (subtitle)
        subtitle->setText(itemSubtitle(item).isEmpty() ? QStringLiteral(" ") : itemSubtitle(item));

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    if (!active) {
        auto* off = desk::styledLabel(QStringLiteral("هذا الصنف موقوف: لا يظهر في البحث عند البيع ولا في قوائم الأصناف، "
                                                     "ويبقى تاريخه كما هو، ويجده الباركود للمرتجعات."),
                                      desk::ts(14, desk::color::warning, 1.5, QFont::DemiBold), nullptr, true);
        off->setObjectName(QStringLiteral("itemSwitchedOff"));
        column->addWidget(off);
    }

    // The stat cards.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    const qint64 stock = desk::i(item.value(QStringLiteral("stock_units")));
    auto* stockCard = new desk::StatCard({ .title = QStringLiteral("المخزون"),
                                           .value = stock < 1 ? QStringLiteral("نفد") : Pharmacy::stockLabel(item, stock),
                                           .icon = desk::Icon::Box,
                                           .color = stock < 1 ? desk::color::danger : desk::color::success });
    stockCard->setObjectName(QStringLiteral("stockCard"));
    auto* priceCard = new desk::StatCard(
        { .title = QStringLiteral("سعر العلبة"),
          .value = desk::Money::fmt(item.value(QStringLiteral("sell_price"))),
          .icon = desk::Icon::Cash,
          .note = m_ph->desk().can(QStringLiteral("items"))
              ? QStringLiteral("التكلفة ") + desk::Money::fmt(item.value(QStringLiteral("cost_price")))
              : QString() });
    priceCard->setObjectName(QStringLiteral("priceCard"));
    const qint64 strip = desk::i(item.value(QStringLiteral("strip_units")));
    auto* packCard = new desk::StatCard({ .title = QStringLiteral("العلبة"),
                                          .value = counted(Pharmacy::packUnits(item), Noun::Unit),
                                          .icon = desk::Icon::Pill,
                                          .note = strip >= 1 ? QStringLiteral("الشريط ") + counted(strip, Noun::Unit)
                                                             : QString() });
    packCard->setObjectName(QStringLiteral("packCard"));
    cards->addWidget(stockCard, 1);
    cards->addWidget(priceCard, 1);
    cards->addWidget(packCard, 1);
    column->addLayout(cards);

    // The batches on the shelf.
    const bool mayWriteOff = m_ph->desk().userRole() == QStringLiteral("owner") || m_ph->desk().userRole() == QStringLiteral("manager")
        || m_ph->desk().permissions().contains(QStringLiteral("stock"));
    const bool mayReturn = m_ph->desk().can(QStringLiteral("purchases"));
    QList<QWidget*> batchLines;
    for (const Row& batch : data.batches) {
        const QString no = desk::s(batch.value(QStringLiteral("batch_no"))).trimmed();
        const Cell expiry = _expiry(batch.value(QStringLiteral("expires_on")));
        Cell cell = desk::cellText(no.isEmpty() ? QStringLiteral("بدون رقم طبخة") : QStringLiteral("طبخة ") + no, true)
                        .withSub(expiry.text);
        cell.subColor = expiry.color == desk::color::ink ? desk::color::muted : expiry.color;
        const bool scanned = !m_scannedBatch.isEmpty() && desk::s(batch.value(QStringLiteral("id"))) == m_scannedBatch;
        if (scanned)
            cell = cell.withPill(QStringLiteral("العبوة الممسوحة"), desk::color::accent);
        auto* end = new QWidget;
        auto* endLay = new QHBoxLayout(end);
        endLay->setContentsMargins(0, 0, 0, 0);
        endLay->setSpacing(10);
        endLay->addWidget(desk::styledLabel(Pharmacy::stockLabel(item, desk::i(batch.value(QStringLiteral("qty_units")))),
                                            desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold)));
        if (mayWriteOff) {
            auto* off = new QPushButton;
            off->setObjectName(QStringLiteral("writeOff"));
            off->setIcon(desk::deskIcon(desk::Icon::Trash, desk::color::danger, 18));
            off->setFixedSize(34, 34);
            off->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; min-width: 34px; max-width: 34px; min-height: 34px; max-height: 34px; }"));
            off->setToolTip(QStringLiteral("إتلاف (منتهي أو تالف)"));
            off->setCursor(Qt::PointingHandCursor);
            connect(off, &QPushButton::clicked, this, [this, batch] { writeOff(batch); });
            endLay->addWidget(off);
        }
        if (mayReturn) {
            auto* back = new QPushButton;
            back->setObjectName(QStringLiteral("returnToSupplier"));
            back->setIcon(desk::deskIcon(desk::Icon::Truck, desk::color::ink, 18));
            back->setFixedSize(34, 34);
            back->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; min-width: 34px; max-width: 34px; min-height: 34px; max-height: 34px; }"));
            back->setToolTip(QStringLiteral("إرجاع إلى المورد"));
            back->setCursor(Qt::PointingHandCursor);
            connect(back, &QPushButton::clicked, this, [this, batch] { returnBatch(batch); });
            endLay->addWidget(back);
        }
        QWidget* line = panelLine(cell, end);
        if (scanned)
            line->setObjectName(QStringLiteral("scannedBatch"));
        batchLines << line;
    }
    auto* batches = new desk::Panel({ .title = QStringLiteral("الطبخات الموجودة على الرف"),
                                      .child = lineList(batchLines, QStringLiteral("لا يوجد مخزون."), QStringLiteral("batchList")),
                                      .expand = true });
    batches->setObjectName(QStringLiteral("batchesPanel"));

    // The latest movements.
    QList<QWidget*> moveLines;
    for (const Row& m : data.movements) {
        const qint64 qty = std::llround(desk::n(m.value(QStringLiteral("qty_units"))));
        const QDateTime at = desk::parseUtc(m.value(QStringLiteral("created_at")));
        const Cell cell = desk::cellText(movementLabel(desk::s(m.value(QStringLiteral("type")))))
                              .withSub(desk::dateFmt(at, true))
                              .withIcon(qty < 0 ? desk::Icon::ArrowOut : desk::Icon::ArrowIn,
                                        qty < 0 ? desk::color::warning : desk::color::success);
        auto* amount = desk::styledLabel(signedCount(qty, Noun::Unit),
                                         desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold));
        amount->setObjectName(QStringLiteral("movementQty"));
        moveLines << panelLine(cell, amount);
    }
    auto* moves = new desk::Panel({ .title = QStringLiteral("آخر الحركات"),
                                    .child = lineList(moveLines, QStringLiteral("لا توجد حركات."), QStringLiteral("movementList")),
                                    .expand = true });
    moves->setObjectName(QStringLiteral("movementsPanel"));

    auto* panels = new QHBoxLayout;
    panels->setSpacing(16);
    panels->addWidget(batches, 1);
    panels->addWidget(moves, 1);
    column->addLayout(panels, 1);
    return page;
}

void ItemScreen::returnBatch(const Row& batch)
{
    if (const auto item = m_ph->desk().db().find(QStringLiteral("ph_items"), m_itemId))
        supplierReturnDialog(this, m_ph, *item, batch);
}

void ItemScreen::setActive(bool active)
{
    const auto item = m_ph->desk().db().find(QStringLiteral("ph_items"), m_itemId);
    if (!item)
        return;
    const QPointer<ItemScreen> self(this);
    const auto apply = [self, active] {
        if (!self)
            return;
        try {
            self->m_ph->setItemActive(self->m_itemId, active);
        } catch (const std::exception& e) {
            desk::toast(self, desk::errorText(e), true);
            return;
        }
        desk::toast(self, active ? QStringLiteral("عاد الصنف إلى البحث والقوائم.")
                                 : QStringLiteral("أُوقف الصنف: لا يظهر في البحث والقوائم، وتبقى حركاته."));
    };
    const qint64 stock = desk::i(item->value(QStringLiteral("stock_units")));
    if (active || stock < 1) {
        apply();
        return;
    }
    desk::confirm(this, QStringLiteral("إيقاف صنف فيه مخزون؟"),
                  QStringLiteral("في المخزون ") + Pharmacy::stockLabel(*item, stock)
                      + QStringLiteral(". الصنف الموقوف لا يُعرض عند البيع، فلا يُباع ما بقي منه حتى تعيد تفعيله. "
                                       "لإخراج المخزون سجّل جرداً أو أتلفه أو أرجعه إلى المورد."),
                  QStringLiteral("إيقاف الصنف"), true, [apply](bool yes) {
                      if (yes)
                          apply();
                  });
}

void ItemScreen::writeOff(const Row& batch)
{
    const auto item = m_ph->desk().db().find(QStringLiteral("ph_items"), m_itemId);
    if (!item)
        return;
    const QPointer<ItemScreen> self(this);
    desk::confirm(this, QStringLiteral("إتلاف هذه الطبخة؟"),
                  QStringLiteral("تخرج ") + Pharmacy::stockLabel(*item, desk::i(batch.value(QStringLiteral("qty_units"))))
                      + QStringLiteral(" من المخزون كتالف أو منتهي الصلاحية."),
                  QStringLiteral("إتلاف"), true, [self, batch](bool yes) {
                      if (!yes || !self)
                          return;
                      try {
                          self->m_ph->writeOff(batch);
                      } catch (const std::exception& e) {
                          desk::toast(self, desk::errorText(e), true);
                      }
                  });
}

} // namespace pharmacy
