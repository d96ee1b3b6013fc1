#include "pharmacy/ui/screens/dashboard/dashboard_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/ui/screens/dashboard/entry_row.h"
#include "pharmacy/ui/screens/sales/sale_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Cell;
using desk::Row;
using desk::Rows;

namespace {

constexpr int kMorningEnds = 12;
constexpr int kEveningStarts = 18;
constexpr qint64 kDaySeconds = 86'400;
// Under this many days an expiry reads in red.
constexpr qint64 kUrgentDays = 30;

const QString kSell = QStringLiteral("البيع");
const QString kOrders = QStringLiteral("الطلب من المستودعات");
const QString kCustomers = QStringLiteral("الزبائن");

// "name  strength" with the strength semi-bold, as the lists show an item.
Cell itemCell(const Row& row)
{
    return desk::cellText(desk::s(row.value(QStringLiteral("name")))).withStrong(desk::s(row.value(QStringLiteral("strength"))));
}

QLabel* quiet(const QString& text)
{
    auto* l = desk::styledLabel(text, desk::ts(13, desk::color::muted), nullptr, true);
    l->setObjectName(QStringLiteral("panelEmpty"));
    l->setContentsMargins(8, 10, 8, 10);
    return l;
}

// A panel's list: the entries one under another, or the quiet line when there are none;
// `more` (when given) under them.
QWidget* entries(QList<EntryRow*> rows, const QString& none, const QString& name, QPushButton* more = nullptr)
{
    if (rows.isEmpty()) {
        delete more;
        return quiet(none);
    }
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    for (EntryRow* r : rows)
        col->addWidget(r);
    col->addStretch(1);
    if (more)
        col->addWidget(more, 0, Qt::AlignLeading);
    return box;
}

// The page frame with its actions: ordering for those who order, and a new sale.
desk::DeskPage::Options frame(Pharmacy& ph)
{
    QList<QWidget*> actions;
    if (ph.desk().can(QStringLiteral("orders"))) {
        auto* order = desk::iconButton(QStringLiteral("طلب من مستودع"), desk::Icon::Truck, desk::ButtonKind::Secondary);
        order->setObjectName(QStringLiteral("homeOrder"));
        actions << order;
    }
    auto* sell = desk::iconButton(QStringLiteral("بيع جديد  F2"), desk::Icon::Till, desk::ButtonKind::Primary);
    sell->setObjectName(QStringLiteral("homeSell"));
    actions << sell;
    return { .title = QStringLiteral(" "), .subtitle = QStringLiteral(" "), .actions = actions, .body = new QWidget };
}

} // namespace

QString greeting(const QDateTime& at)
{
    const int hour = at.toLocalTime().time().hour();
    if (hour < kMorningEnds)
        return QStringLiteral("صباح الخير");
    if (hour >= kEveningStarts)
        return QStringLiteral("مساء الخير");
    return QStringLiteral("نهارك سعيد");
}

QString greeting() { return greeting(desk::Clock::now()); }

QString firstName(const QString& name)
{
    static const QRegularExpression bracketed(QStringLiteral("\\(.*?\\)"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = QString(name).remove(bracketed).trimmed().split(spaces, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    if (words.first().endsWith(QLatin1Char('.')) && words.size() >= 2)
        return words[0] + QLatin1Char(' ') + words[1];
    return words.first();
}

DashboardData loadDashboard(Pharmacy& ph)
{
    return { .today = ph.todayFigures(),
             .low = ph.lowStockItems(DashboardScreen::kLoaded),
             .expiring = ph.expiringBatches(Pharmacy::kExpirySoonDays, DashboardScreen::kLoaded),
             .recent = ph.latestSales(DashboardScreen::kRecent),
             .lowCount = ph.lowStockCount(),
             .expiringCount = ph.expiringItemCount(Pharmacy::kExpirySoonDays) };
}

ExpiryText expiryText(const QVariant& expiresOn, const QDateTime& now)
{
    const QDateTime day = desk::parseDate(expiresOn);
    if (!day.isValid())
        return { QStringLiteral("—"), desk::color::muted };
    // Whole days, toward zero: C++ division truncates.
    const qint64 days = now.secsTo(day) / kDaySeconds;
    if (days < 0)
        return { QStringLiteral("منتهي"), desk::color::danger };
    return { QCoreApplication::translate("pharmacy", "بعد %n يوم", nullptr, int(days)),
             days < kUrgentDays ? desk::color::danger : desk::color::warning };
}

DashboardScreen::DashboardScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage(frame(*ph), parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("dashboardScreen"));
    refreshHeading();
    m_order = findChild<QPushButton*>(QStringLiteral("homeOrder"));
    m_sell = findChild<QPushButton*>(QStringLiteral("homeSell"));
    if (m_order)
        connect(m_order, &QPushButton::clicked, this, [this] { goTo(kOrders); });
    connect(m_sell, &QPushButton::clicked, this, [this] { goTo(kSell); });

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    m_live = new desk::Live<DashboardData>(
        &m_ph->desk().db(), [this] { return loadDashboard(*m_ph); },
        [this](const DashboardData& data, QWidget* current) { return build(data, current); }, {}, body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

void DashboardScreen::refreshHeading()
{
    const QDateTime now = desk::Clock::now();
    const QString name = firstName(m_ph->desk().userName());
    setTitle(name.isEmpty() ? greeting(now) : greeting(now) + QStringLiteral("، ") + name);
    setSubtitle(desk::longDate(now.toLocalTime()));
}

QWidget* DashboardScreen::build(const DashboardData& data, QWidget* current)
{
    // The greeting and the date follow the clock: each load looks again.
    refreshHeading();
    const Pharmacy::TodayFigures& f = data.today;
    const bool reports = m_ph->desk().can(QStringLiteral("reports"));

    QWidget* content = current;
    QHBoxLayout* cardsRow = nullptr;
    if (!content) {
        content = new QWidget;
        content->setObjectName(QStringLiteral("homeContent"));
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(18);
        auto* cardsHolder = new QWidget(content);
        cardsHolder->setObjectName(QStringLiteral("homeCards"));
        cardsRow = new QHBoxLayout(cardsHolder);
        cardsRow->setContentsMargins(0, 0, 0, 0);
        cardsRow->setSpacing(14);
        col->addWidget(cardsHolder);

        auto* panels = new QHBoxLayout;
        panels->setSpacing(14);
        m_lowPill = new desk::Pill(QStringLiteral("0"), desk::color::warning);
        m_lowPill->setObjectName(QStringLiteral("lowCount"));
        m_expiringPill = new desk::Pill(QStringLiteral("0"), desk::color::danger);
        m_expiringPill->setObjectName(QStringLiteral("expiringCount"));
        m_lowPanel = new desk::Panel({ .title = QStringLiteral("قارب على النفاد"), .trailing = m_lowPill, .inset = { 8, 8, 8, 8 }, .expand = true });
        m_expiringPanel = new desk::Panel(
            { .title = QStringLiteral("ينتهي خلال 3 أشهر"), .trailing = m_expiringPill, .inset = { 8, 8, 8, 8 }, .expand = true });
        m_recentPanel = new desk::Panel({ .title = QStringLiteral("آخر المبيعات"), .inset = { 8, 8, 8, 8 }, .expand = true });
        m_lowPanel->setObjectName(QStringLiteral("lowPanel"));
        m_expiringPanel->setObjectName(QStringLiteral("expiringPanel"));
        m_recentPanel->setObjectName(QStringLiteral("recentPanel"));
        for (desk::Panel* p : { m_lowPanel, m_expiringPanel, m_recentPanel })
            panels->addWidget(p, 1, Qt::AlignTop);
        col->addLayout(panels);
        col->addStretch(1);
    } else {
        cardsRow = qobject_cast<QHBoxLayout*>(content->findChild<QWidget*>(QStringLiteral("homeCards"))->layout());
    }

    // The cards are made again: the second one depends on the permission, which a pull can change.
    for (desk::StatCard* card : std::as_const(m_cards)) {
        cardsRow->removeWidget(card);
        card->deleteLater();
    }
    m_cards = {
        new desk::StatCard({ .title = QStringLiteral("مبيعات اليوم"),
                             .value = desk::Money::fmt(f.sales),
                             .icon = desk::Icon::Cart,
                             .note = counted(f.count, Noun::Invoice) }),
        reports ? new desk::StatCard({ .title = QStringLiteral("ربح اليوم"),
                                       .value = desk::Money::fmt(f.profit),
                                       .icon = desk::Icon::Chart,
                                       .color = desk::color::success })
                : new desk::StatCard({ .title = QStringLiteral("فواتير اليوم"),
                                       .value = QString::number(f.count),
                                       .icon = desk::Icon::Receipt,
                                       .color = desk::color::success }),
        new desk::StatCard({ .title = QStringLiteral("النقد المقبوض اليوم"), .value = desk::Money::fmt(f.received), .icon = desk::Icon::Cash }),
        new desk::StatCard({ .title = QStringLiteral("ديون الزبائن"),
                             .value = desk::Money::fmt(f.debts),
                             .icon = desk::Icon::Users,
                             .color = desk::color::warning,
                             .onTap = [this] { goTo(kCustomers); } }),
    };
    const char* names[] = { "cardSales", "cardSecond", "cardReceived", "cardDebts" };
    for (int k = 0; k < m_cards.size(); ++k) {
        m_cards[k]->setObjectName(QString::fromLatin1(names[k]));
        // A row of cards is as tall as its tallest (the first one's note adds a line).
        m_cards[k]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        cardsRow->addWidget(m_cards[k], 1);
    }

    // The true counts (the lists stop at kLoaded); the whole list is one click away.
    const auto seeAll = [this](qint64 count, const char* name, List list) -> QPushButton* {
        if (count <= kListed || !openList)
            return nullptr;
        QPushButton* all = desk::button(QStringLiteral("عرض الكل"), desk::ButtonKind::Ghost);
        all->setObjectName(QString::fromLatin1(name));
        connect(all, &QPushButton::clicked, this, [this, list] {
            if (openList)
                openList(list);
        });
        return all;
    };
    m_lowPill->setText(QString::number(data.lowCount));
    QList<EntryRow*> low;
    for (const Row& item : data.low.mid(0, kListed)) {
        auto* entry = new EntryRow({ itemCell(item),
                                     desk::cellText(Pharmacy::stockLabel(item, desk::i(item.value(QStringLiteral("stock_units")))))
                                         .withColor(desk::color::warning) });
        connect(entry, &QAbstractButton::clicked, this, [this, item] { open(item); });
        low << entry;
    }
    m_lowPanel->setChild(entries(low, QStringLiteral("كل الأصناف فوق حد الطلب"), QStringLiteral("lowEntries"),
                                 seeAll(data.lowCount, "lowAll", List::low)));

    m_expiringPill->setText(QString::number(data.expiringCount));
    const QDateTime now = desk::Clock::now();
    QList<EntryRow*> expiring;
    for (const Row& batch : data.expiring.mid(0, kListed)) {
        const ExpiryText left = expiryText(batch.value(QStringLiteral("expires_on")), now);
        auto* entry = new EntryRow({ itemCell(batch), desk::cellText(left.text).withColor(left.color) });
        connect(entry, &QAbstractButton::clicked, this, [this, batch] { open(batch); });
        expiring << entry;
    }
    m_expiringPanel->setChild(entries(expiring, QStringLiteral("لا شيء ينتهي خلال 3 أشهر"), QStringLiteral("expiringEntries"),
                                      seeAll(data.expiringCount, "expiringAll", List::expiring)));

    QList<EntryRow*> recent;
    for (const Row& sale : data.recent) {
        const QDateTime at = desk::parseUtc(sale.value(QStringLiteral("sold_at")));
        auto* entry = new EntryRow({ desk::cellText(QStringLiteral("فاتورة ") + QString::number(desk::i(sale.value(QStringLiteral("number"))))),
                                     desk::cellText(at.isValid() ? desk::timeFmt(at) : QStringLiteral("—")).withColor(desk::color::muted),
                                     desk::money(sale.value(QStringLiteral("total")), true) },
                                   nullptr, true);
        const QString id = desk::s(sale.value(QStringLiteral("id")));
        connect(entry, &QAbstractButton::clicked, this, [this, id] { showSale(this, m_ph, id); });
        recent << entry;
    }
    m_recentPanel->setChild(entries(recent, QStringLiteral("لم تُسجّل مبيعات اليوم بعد."), QStringLiteral("recentEntries")));
    return content;
}

QList<EntryRow*> DashboardScreen::lowEntries() const
{
    return m_lowPanel ? m_lowPanel->child()->findChildren<EntryRow*>() : QList<EntryRow*> {};
}

QList<EntryRow*> DashboardScreen::expiringEntries() const
{
    return m_expiringPanel ? m_expiringPanel->child()->findChildren<EntryRow*>() : QList<EntryRow*> {};
}

QPushButton* DashboardScreen::lowAllButton() const
{
    return m_lowPanel ? m_lowPanel->child()->findChild<QPushButton*>(QStringLiteral("lowAll")) : nullptr;
}

QPushButton* DashboardScreen::expiringAllButton() const
{
    return m_expiringPanel ? m_expiringPanel->child()->findChild<QPushButton*>(QStringLiteral("expiringAll")) : nullptr;
}

QList<EntryRow*> DashboardScreen::recentEntries() const
{
    return m_recentPanel ? m_recentPanel->child()->findChildren<EntryRow*>() : QList<EntryRow*> {};
}

const DashboardData* DashboardScreen::data() const
{
    return m_live->data() ? &*m_live->data() : nullptr;
}

void DashboardScreen::goTo(const QString& label)
{
    if (desk::DeskShell* shell = desk::DeskShell::find(this))
        shell->goTo(label);
}

void DashboardScreen::open(const Row& row)
{
    // Batches carry their item's id; items are the item.
    const QString itemId = desk::s(row.value(row.contains(QStringLiteral("item_id")) ? QStringLiteral("item_id") : QStringLiteral("id")));
    if (openItem && !itemId.isEmpty())
        openItem(itemId);
}

void DashboardScreen::showEvent(QShowEvent* e)
{
    desk::DeskPage::showEvent(e);
    refreshHeading();
}

} // namespace pharmacy
