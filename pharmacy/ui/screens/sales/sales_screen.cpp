#include "pharmacy/ui/screens/sales/sales_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/date_picker.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/ui/screens/sales/sale_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Cell;
using desk::Row;
using desk::Rows;

namespace {

// A square outlined button with an icon and a tooltip.
QPushButton* stepButton(desk::Icon icon, const QString& tip, const QString& name)
{
    auto* b = desk::iconButton(QString(), icon, desk::ButtonKind::Secondary);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFixedSize(40, 40);
    b->setStyleSheet(QStringLiteral("QPushButton#%1 { padding: 0px; min-width: 40px; max-width: 40px; }").arg(name));
    return b;
}

desk::DeskPage::Options frame()
{
    const QDateTime now = desk::Clock::now();
    auto* previous = stepButton(desk::Icon::ChevronRight, QStringLiteral("اليوم السابق"), QStringLiteral("previousDay"));
    auto* date = desk::iconButton(desk::dateFmt(now.toLocalTime()), desk::Icon::Calendar, desk::ButtonKind::Secondary);
    date->setObjectName(QStringLiteral("pickDay"));
    date->setToolTip(QStringLiteral("اختر اليوم"));
    auto* next = stepButton(desk::Icon::ChevronLeft, QStringLiteral("اليوم التالي"), QStringLiteral("nextDay"));
    return { .title = QStringLiteral("سجل المبيعات"),
             .subtitle = desk::longDate(now.toLocalTime()),
             .actions = { previous, date, next },
             .body = new QWidget };
}

Cell badge(const Pharmacy& ph, const Row& sale)
{
    if (Pharmacy::paidInFull(sale))
        return desk::pillCell(ph.methodLabel(sale.value(QStringLiteral("method"))), desk::color::success);
    const double owed = desk::n(sale.value(QStringLiteral("total"))) - desk::n(sale.value(QStringLiteral("paid")));
    return desk::pillCell(QStringLiteral("دين ") + desk::Money::fmt(owed), desk::color::warning);
}

QString timeOf(const Row& sale)
{
    const QDateTime at = desk::parseUtc(sale.value(QStringLiteral("sold_at")));
    return at.isValid() ? desk::timeFmt(at) : QStringLiteral("—");
}

// What the list shows without sales: of the day, or of a search.
desk::EmptyState* emptyState(bool searched)
{
    if (searched)
        return new desk::EmptyState({ .icon = desk::Icon::Search,
                                      .title = QStringLiteral("لا مبيعات تطابق البحث"),
                                      .message = QStringLiteral("ابحث برقم الفاتورة أو اسم الزبون أو هاتفه أو اسم الصنف، أو امسح الإيصال.") });
    return new desk::EmptyState({ .icon = desk::Icon::Receipt, .title = QStringLiteral("لا مبيعات في هذا اليوم") });
}

// A found sale may be of any day: its date over its time.
Cell dayAndTimeOf(const Row& sale)
{
    const QDateTime at = desk::parseUtc(sale.value(QStringLiteral("sold_at")));
    return at.isValid() ? desk::cellText(desk::dateFmt(at), false, desk::timeFmt(at)) : desk::cellText(QStringLiteral("—"));
}

} // namespace

bool SalesScreen::canGoForward(const QDateTime& shown, const QDateTime& now)
{
    return shown.secsTo(now) > kForwardMargin;
}

SalesScreen::SalesScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage(frame(), parent)
    , m_ph(ph)
    , m_day(desk::Clock::now())
{
    setObjectName(QStringLiteral("salesScreen"));
    m_previous = findChild<QPushButton*>(QStringLiteral("previousDay"));
    m_date = findChild<QPushButton*>(QStringLiteral("pickDay"));
    m_next = findChild<QPushButton*>(QStringLiteral("nextDay"));
    connect(m_previous, &QPushButton::clicked, this, &SalesScreen::previousDay);
    connect(m_date, &QPushButton::clicked, this, &SalesScreen::pickDay);
    connect(m_next, &QPushButton::clicked, this, &SalesScreen::nextDay);

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(14);
    m_search = new desk::SearchBox({ .onChanged = [this](const QString& text) { setSearch(text); },
                                     .onSubmit = [this](const QString&) {
                                         // A scanned receipt: its sale at once.
                                         if (!m_query.isEmpty() && shown().size() == 1 && !m_live->loading())
                                             openSale(0);
                                     },
                                     .hint = QStringLiteral("رقم الفاتورة أو الزبون أو هاتفه أو الصنف"),
                                     .width = 360 },
                                   body());
    m_search->setObjectName(QStringLiteral("salesSearch"));
    searchRow->addWidget(m_search);
    m_caption = desk::styledLabel(QString(), desk::ts(13, desk::color::muted), body());
    m_caption->setObjectName(QStringLiteral("salesSearchCaption"));
    m_caption->hide();
    searchRow->addWidget(m_caption);
    searchRow->addStretch(1);
    column->addLayout(searchRow);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    m_count = new desk::StatCard({ .title = QStringLiteral("الفواتير"), .value = QStringLiteral("0"), .icon = desk::Icon::Receipt });
    m_total = new desk::StatCard({ .title = QStringLiteral("المبيعات"), .value = desk::Money::fmt(0), .icon = desk::Icon::Cart });
    m_profit = new desk::StatCard({ .title = QStringLiteral("الربح"),
                                    .value = desk::Money::fmt(0),
                                    .icon = desk::Icon::Chart,
                                    .color = desk::color::success });
    m_credit = new desk::StatCard({ .title = QStringLiteral("بالدين"),
                                    .value = desk::Money::fmt(0),
                                    .icon = desk::Icon::Wallet,
                                    .color = desk::color::warning });
    m_count->setObjectName(QStringLiteral("cardCount"));
    m_total->setObjectName(QStringLiteral("cardTotal"));
    m_profit->setObjectName(QStringLiteral("cardProfit"));
    m_credit->setObjectName(QStringLiteral("cardCredit"));
    for (desk::StatCard* card : { m_count, m_total, m_profit, m_credit })
        cards->addWidget(card, 1);
    m_profit->setVisible(m_ph->desk().can(QStringLiteral("reports")));
    column->addLayout(cards);

    m_list = new desk::DataList({ .columns = { { .title = QStringLiteral("الرقم"), .flex = 1 },
                                              { .title = QStringLiteral("الوقت"), .flex = 1 },
                                              { .title = QStringLiteral("الزبون"), .flex = 3 },
                                              { .title = QStringLiteral("الدفع"), .flex = 2 },
                                              { .title = QStringLiteral("الإجمالي"), .flex = 2, .end = true } },
                                  .empty = nullptr,
                                  .onTap = [this](int row) { openSale(row); } },
                                body());
    m_list->setEmpty(emptyState(false));
    m_list->setObjectName(QStringLiteral("salesList"));
    m_list->hide(); // shown by the live view once the first load arrives

    auto load = [this]() -> QCoro::Task<Data> {
        if (m_query.isEmpty())
            co_return Data { .sales = m_ph->daySales(m_day), .figures = m_ph->dayFigures(m_day) };
        // What the search names is found here (the items search); the sales, across every
        // day, on the store's worker.
        const Pharmacy::SaleSearch search = m_ph->saleSearch(m_query);
        auto read = [search](desk::LocalDb& db) {
            return Data { .sales = Pharmacy::searchSales(db, search), .searched = true };
        };
        auto task = m_live->offThread(std::move(read));
        co_return co_await std::move(task);
    };
    m_live = new desk::Live<Data>(
        &m_ph->desk().db(), load, [this](const Data& data, QWidget* current) { return build(data, current); },
        { m_day.toLocalTime().date(), m_query }, body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
    dayChanged();
}

QWidget* SalesScreen::build(const Data& data, QWidget*)
{
    // A search's answer lists sales of any day, without the day's figures.
    for (desk::StatCard* card : { m_count, m_total, m_credit })
        card->setVisible(!data.searched);
    m_caption->setVisible(data.searched);
    // The count as a plain name: lupdate loops on "::" among translate's arguments.
    const int limit = int(Pharmacy::kSaleSearchLimit);
    if (data.searched)
        m_caption->setText(data.sales.size() >= limit
                               ? QCoreApplication::translate("pharmacy", "أحدث %n فاتورة تطابق البحث", nullptr, limit)
                               : QStringLiteral("الفواتير المطابقة: ") + QString::number(data.sales.size()));
    if (data.searched != m_emptySearched) {
        m_emptySearched = data.searched;
        m_list->setEmpty(emptyState(data.searched));
    }
    const Pharmacy::DayFigures& f = data.figures;
    m_count->setValue(QString::number(f.count));
    // Net of returns, as the home page, the till and the reports count a day.
    m_total->setValue(desk::Money::fmt(f.sales));
    m_total->setNote(f.returns > 0 ? QStringLiteral("بعد مرتجع ") + desk::Money::fmt(f.returns) : QString());
    m_profit->setValue(desk::Money::fmt(f.profit));
    m_credit->setValue(desk::Money::fmt(f.onCredit));
    // Permissions can change while the page lives (a pull of the members).
    m_profit->setVisible(!data.searched && m_ph->desk().can(QStringLiteral("reports")));
    // The time passes while the page stays open: past midnight the next day is due.
    m_next->setEnabled(canGoForward(m_day, desk::Clock::now()));

    QList<desk::CellRow> rows;
    rows.reserve(data.sales.size());
    for (const Row& sale : data.sales) {
        const QString customer = desk::s(sale.value(QStringLiteral("customer")));
        rows.append({ desk::cellText(QString::number(desk::i(sale.value(QStringLiteral("number"))))),
                      data.searched ? dayAndTimeOf(sale) : desk::cellText(timeOf(sale)),
                      desk::cellText(customer.isEmpty() ? QStringLiteral("زبون نقدي") : customer)
                          .withColor(customer.isEmpty() ? desk::color::muted : desk::color::ink),
                      badge(*m_ph, sale),
                      desk::money(sale.value(QStringLiteral("total")), true) });
    }
    m_list->setRows(std::move(rows));
    return m_list;
}

QList<desk::StatCard*> SalesScreen::cards() const
{
    QList<desk::StatCard*> out;
    for (desk::StatCard* card : { m_count, m_total, m_profit, m_credit })
        if (!card->isHidden())
            out << card;
    return out;
}

Rows SalesScreen::shown() const
{
    return m_live->data() ? m_live->data()->sales : Rows {};
}

void SalesScreen::setDay(const QDateTime& day)
{
    if (!day.isValid())
        return;
    m_day = day;
    // A day chosen: its sales, not the search's.
    if (!m_query.isEmpty()) {
        m_query.clear();
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    dayChanged();
}

void SalesScreen::setSearch(const QString& text)
{
    const QString query = text.trimmed();
    if (query == m_query)
        return;
    m_query = query;
    if (m_search->text().trimmed() != query) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(text);
    }
    dayChanged();
}

void SalesScreen::previousDay()
{
    setDay(m_day.addSecs(-kDaySeconds));
}

void SalesScreen::nextDay()
{
    if (!canGoForward(m_day, desk::Clock::now()))
        return;
    setDay(m_day.addSecs(kDaySeconds));
}

void SalesScreen::pickDay()
{
    const QDate today = desk::Clock::now().toLocalTime().date();
    const QPointer<SalesScreen> self(this);
    desk::DatePicker::present(this,
                              { .selected = m_day.toLocalTime().date(), .min = kFirstDay, .max = today },
                              [self](std::optional<QDate> picked) {
                                  // The time of day stays, so the day keeps clear of midnight.
                                  if (self && picked)
                                      self->setDay(QDateTime(*picked, self->m_day.toLocalTime().time()));
                              });
}

void SalesScreen::dayChanged()
{
    const QDateTime local = m_day.toLocalTime();
    setSubtitle(m_query.isEmpty() ? desk::longDate(local) : QStringLiteral("البحث في مبيعات كل الأيام"));
    m_date->setText(desk::dateFmt(local));
    m_next->setEnabled(canGoForward(m_day, desk::Clock::now()));
    m_live->setDeps({ local.date(), m_query });
}

void SalesScreen::openSale(int row)
{
    const Rows now = shown();
    if (row >= 0 && row < now.size())
        showSale(this, m_ph, desk::s(now[row].value(QStringLiteral("id"))));
}

void SalesScreen::showEvent(QShowEvent* e)
{
    desk::DeskPage::showEvent(e);
    m_next->setEnabled(canGoForward(m_day, desk::Clock::now()));
}

} // namespace pharmacy
