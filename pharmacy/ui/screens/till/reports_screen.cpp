#include "pharmacy/ui/screens/till/reports_screen.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/counts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy {

namespace {

QString periodLabel(int days)
{
    switch (days) {
    case 1:
        return QStringLiteral("اليوم");
    case 7:
        return QStringLiteral("7 أيام");
    case 30:
        return QStringLiteral("30 يوماً");
    default:
        return QStringLiteral("3 أشهر");
    }
}

desk::DeskPage::Options frame()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("reportPeriods"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    for (const int days : ReportsScreen::kPeriods) {
        auto* chip = new desk::Chip(periodLabel(days), bar);
        chip->setObjectName(QStringLiteral("period_%1").arg(days));
        chip->setProperty("days", days);
        group->addButton(chip);
        row->addWidget(chip);
    }
    return { .title = QStringLiteral("التقارير"),
             .subtitle = QStringLiteral("الأرقام من بيانات هذا الجهاز، وهي نفسها على الموقع بعد المزامنة"),
             .actions = { bar },
             .body = new QWidget };
}

// A best seller: its rank in a small circle, the name and strength, the quantity, the amount.
QWidget* bestLine(int rank, const desk::Row& r, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("bestSeller"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(12);
    auto* circle = new QLabel(QString::number(rank), line);
    circle->setObjectName(QStringLiteral("bestRank"));
    circle->setAlignment(Qt::AlignCenter);
    circle->setFixedSize(26, 26);
    circle->setStyleSheet(QStringLiteral("QLabel#bestRank { background: %1; color: %2; border-radius: 13px; }")
                              .arg(desk::color::hover.name(), desk::color::muted.name()));
    circle->setFont(desk::ts(12, desk::color::muted, std::nullopt, QFont::DemiBold).font);
    row->addWidget(circle, 0, Qt::AlignVCenter);
    const desk::Cell name = desk::cellText(desk::s(r.value(QStringLiteral("name"))))
                                .withStrong(desk::s(r.value(QStringLiteral("strength"))));
    auto* nameWidget = desk::cellWidget(name, line);
    nameWidget->setObjectName(QStringLiteral("bestName"));
    row->addWidget(nameWidget, 3);
    auto* qty = desk::styledLabel(Pharmacy::stockLabel(r, std::llround(desk::n(r.value(QStringLiteral("u"))))),
                                  desk::ts(13, desk::color::muted), line);
    qty->setObjectName(QStringLiteral("bestQty"));
    row->addWidget(qty, 2);
    auto* amount = desk::styledLabel(desk::Money::fmt(r.value(QStringLiteral("t"))),
                                     desk::ts(14, desk::color::ink, std::nullopt, QFont::Bold), line);
    amount->setObjectName(QStringLiteral("bestAmount"));
    amount->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    row->addWidget(amount, 1);
    return line;
}

} // namespace

ReportsScreen::ReportsScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage(frame(), parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("reportsScreen"));
    m_chips = findChild<QWidget*>(QStringLiteral("reportPeriods"))->findChildren<desk::Chip*>();
    for (desk::Chip* chip : std::as_const(m_chips)) {
        chip->setChecked(chip->property("days").toInt() == m_days);
        connect(chip, &QAbstractButton::toggled, this, [this, chip](bool on) {
            if (on)
                setDays(chip->property("days").toInt());
        });
    }

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    // A long period groups tens of thousands of sale lines (a fifth of a second on a large
    // pharmacy): the report is read on the store's worker, off the painting path.
    m_live = new desk::Live<Pharmacy::Report>(
        &m_ph->desk().db(),
        [this] {
            const Pharmacy::ReportPeriod period = Pharmacy::reportPeriod(m_days);
            return m_live->offThread([period](desk::LocalDb& db) { return Pharmacy::report(db, period); });
        },
        [this](const Pharmacy::Report& report, QWidget*) { return build(report); }, { m_days }, body());
    column->addWidget(m_live, 1);
    // A failed reload keeps the figures shown and says why; before the first answer, or
    // after another period was chosen, the view itself shows the reason with a retry.
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) {
        if (m_live->errorShown().isEmpty())
            desk::toast(this, error, true);
    });
}

void ReportsScreen::setDays(int days)
{
    m_days = days;
    for (desk::Chip* chip : std::as_const(m_chips))
        if (chip->property("days").toInt() == days && !chip->isChecked())
            chip->setChecked(true);
    m_live->setDeps({ m_days });
}

QWidget* ReportsScreen::build(const Pharmacy::Report& report)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reportContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    const auto card = [content](const char* name, desk::StatCard::Options o) {
        auto* c = new desk::StatCard(std::move(o), content);
        c->setObjectName(QString::fromLatin1(name));
        // A row of cards is as tall as its tallest (a note adds a line).
        c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return c;
    };
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    first->addWidget(card("salesCard", { .title = QStringLiteral("المبيعات"),
                                         .value = desk::Money::fmt(report.sales),
                                         .icon = desk::Icon::Receipt,
                                         .note = counted(report.count, Noun::Invoice) }),
                     1);
    first->addWidget(card("grossCard", { .title = QStringLiteral("الربح الإجمالي"),
                                         .value = desk::Money::fmt(report.grossProfit()),
                                         .icon = desk::Icon::Chart,
                                         .color = desk::color::success }),
                     1);
    first->addWidget(card("expensesCard", { .title = QStringLiteral("المصاريف"),
                                            .value = desk::Money::fmt(report.expenses),
                                            .icon = desk::Icon::Wallet,
                                            .color = desk::color::danger }),
                     1);
    const double net = report.netProfit();
    first->addWidget(card("netCard", { .title = QStringLiteral("صافي الربح"),
                                       .value = desk::Money::fmt(net),
                                       .icon = desk::Icon::Cash,
                                       .color = desk::Money::round(net) < 0 ? desk::color::danger : desk::color::ink }),
                     1);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    second->addWidget(card("purchasesCard", { .title = QStringLiteral("المشتريات"),
                                              .value = desk::Money::fmt(report.purchases),
                                              .icon = desk::Icon::Truck,
                                              .color = desk::color::muted }),
                      1);
    second->addWidget(card("stockCard", { .title = QStringLiteral("قيمة المخزون بالتكلفة"),
                                          .value = desk::Money::fmt(report.stockValue),
                                          .icon = desk::Icon::Box }),
                      1);
    second->addWidget(card("discountsCard", { .title = QStringLiteral("الحسومات الممنوحة"),
                                              .value = desk::Money::fmt(report.discounts),
                                              .icon = desk::Icon::Pill,
                                              .color = desk::color::warning }),
                      1);
    // The fourth place stays empty, as wide as a card.
    auto* place = new QWidget(content);
    place->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    second->addWidget(place, 1);
    column->addLayout(second);

    auto* best = new QWidget;
    auto* bestColumn = new QVBoxLayout(best);
    bestColumn->setContentsMargins(0, 0, 0, 0);
    bestColumn->setSpacing(0);
    if (report.best.isEmpty())
        bestColumn->addWidget(desk::styledLabel(QStringLiteral("لا مبيعات في هذه الفترة."), desk::ts(14, desk::color::muted), best));
    for (int k = 0; k < report.best.size(); ++k)
        bestColumn->addWidget(bestLine(k + 1, report.best[k], best));
    auto* panel = new desk::Panel({ .title = QStringLiteral("الأكثر مبيعاً"), .child = best }, content);
    panel->setObjectName(QStringLiteral("bestPanel"));
    column->addWidget(panel);
    column->addStretch(1);

    scroll->setWidget(content);
    return scroll;
}

} // namespace pharmacy
