#include "pharmacy/ui/screens/pos/results_popup.h"

#include "desk/core/util/money.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/cell_button.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pharmacy {

namespace {
const QString kPrescriptionMark = QStringLiteral("بوصفة");
}

ResultsPopup::ResultsPopup(std::function<void(int)> onItem, std::function<void(int)> onDrug, QWidget* parent)
    : QFrame(parent)
    , m_onItem(std::move(onItem))
    , m_onDrug(std::move(onDrug))
{
    setObjectName(QStringLiteral("posResults"));
    setStyleSheet(QStringLiteral("QFrame#posResults { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(desk::color::white.name(), desk::color::border.name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 40));
    setGraphicsEffect(shadow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 6, 1, 6);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus); // a click on a result leaves the focus in the search box
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("posResultsBody"));
    body->setStyleSheet(QStringLiteral("QWidget#posResultsBody { background: %1; }").arg(desk::color::white.name()));
    m_list = new QVBoxLayout(body);
    m_list->setContentsMargins(4, 0, 4, 0);
    m_list->setSpacing(0);
    m_list->addStretch(1);
    m_scroll->setWidget(body);
    outer->addWidget(m_scroll);
}

void ResultsPopup::clearRows()
{
    for (CellButton* r : std::as_const(m_itemRows))
        delete r;
    for (CellButton* r : std::as_const(m_drugRows))
        delete r;
    for (QWidget* w : std::as_const(m_extras))
        delete w;
    m_itemRows.clear();
    m_drugRows.clear();
    m_extras.clear();
}

void ResultsPopup::setResults(const PosResults& results, int selected)
{
    clearRows();
    QWidget* body = m_scroll->widget();
    int at = 0;
    for (int k = 0; k < results.items.size(); ++k) {
        const Row& item = results.items[k];
        const qint64 units = results.sellable.value(desk::s(item.value(QStringLiteral("id"))));
        QStringList parts;
        for (const char* key : { "generic_name", "manufacturer" }) {
            const QString part = desk::s(item.value(QString::fromLatin1(key))).trimmed();
            if (!part.isEmpty())
                parts << part;
        }
        const QString shelf = desk::s(item.value(QStringLiteral("shelf"))).trimmed();
        if (!shelf.isEmpty())
            parts << QStringLiteral("رف ") + shelf;
        desk::Cell start = desk::cellText(desk::s(item.value(QStringLiteral("name"))), true)
                               .withStrong(desk::s(item.value(QStringLiteral("strength"))))
                               .withSub(parts.join(QStringLiteral(" · ")))
                               .withPill(units < 1 ? QStringLiteral("نفد") : Pharmacy::stockLabel(item, units),
                                         units < 1 ? desk::color::danger : desk::color::success);
        desk::Cell end = desk::cellText(desk::Money::fmt(item.value(QStringLiteral("sell_price"))), true);
        // Under the price (the row's end keeps the price's width): a prescription-only item.
        if (results.prescription.contains(desk::s(item.value(QStringLiteral("id"))))) {
            end = end.withSub(kPrescriptionMark);
            end.subColor = desk::color::danger;
        }
        auto* row = new CellButton({ .start = start, .end = end, .minHeight = 54 }, body);
        row->setObjectName(QStringLiteral("posItemResult"));
        connect(row, &QAbstractButton::clicked, this, [this, k] { m_onItem(k); });
        m_list->insertWidget(at++, row);
        m_itemRows << row;
    }
    if (!results.drugs.isEmpty()) {
        auto* heading = desk::styledLabel(QStringLiteral("من دليل الأدوية — غير موجود في صيدليتك"),
                                          desk::ts(12.5, desk::color::muted, std::nullopt, QFont::DemiBold), body);
        heading->setObjectName(QStringLiteral("posDrugHeading"));
        heading->setContentsMargins(14, results.items.isEmpty() ? 4 : 12, 14, 6);
        m_list->insertWidget(at++, heading);
        m_extras << heading;
    }
    for (int k = 0; k < results.drugs.size(); ++k) {
        const Row& drug = results.drugs[k];
        QStringList parts;
        for (const char* key : { "generic_name", "form_label", "manufacturer" }) {
            const QString part = desk::s(drug.value(QString::fromLatin1(key))).trimmed();
            if (!part.isEmpty())
                parts << part;
        }
        desk::Cell start = desk::cellText(desk::s(drug.value(QStringLiteral("name"))))
                               .withStrong(desk::s(drug.value(QStringLiteral("strength"))))
                               .withSub(parts.join(QStringLiteral(" · ")))
                               .withIcon(desk::Icon::Receipt, desk::color::faint);
        auto* row = new CellButton({ .start = start,
                                     .end = desk::pillCell(QStringLiteral("إضافة للصيدلية"), desk::color::accent),
                                     .minHeight = 52 },
                                   body);
        row->setObjectName(QStringLiteral("posDrugResult"));
        connect(row, &QAbstractButton::clicked, this, [this, k] { m_onDrug(k); });
        m_list->insertWidget(at++, row);
        m_drugRows << row;
    }
    setSelected(selected);
    m_scroll->verticalScrollBar()->setValue(0);
}

void ResultsPopup::setSelected(int selected)
{
    for (int k = 0; k < m_itemRows.size(); ++k)
        m_itemRows[k]->setSelected(k == selected);
    if (selected >= 0 && selected < m_itemRows.size())
        m_scroll->ensureWidgetVisible(m_itemRows[selected], 0, 8);
}

int ResultsPopup::wantedHeight() const
{
    int h = 12 + 2;
    for (const CellButton* r : m_itemRows)
        h += r->sizeHint().height();
    for (const CellButton* r : m_drugRows)
        h += r->sizeHint().height();
    for (const QWidget* w : m_extras)
        h += w->sizeHint().height();
    return qMin(h, kMaxHeight);
}

} // namespace pharmacy
