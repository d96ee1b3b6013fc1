#include "pharmacy/ui/screens/orders/catalogue_list.h"

#include "desk/core/util/money.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/order_basket.h"
#include "pharmacy/ui/screens/orders/order_parts.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy::orders {

using namespace desk;

namespace {

const QList<Col>& fullColumns()
{
    static const QList<Col> columns = { { .title = QStringLiteral("الصنف"), .flex = 6 },
                                        { .title = QStringLiteral("العرض"), .width = 64 },
                                        { .title = QStringLiteral("الصلاحية"), .width = 96 },
                                        { .title = QStringLiteral("السعر"), .end = true, .width = 120 },
                                        { .title = QStringLiteral("الكمية"), .end = true, .width = 130 } };
    return columns;
}

// Narrow: the offer rides in the product's first line, the expiry leads its second.
const QList<Col>& compactColumns()
{
    static const QList<Col> columns = { { .title = QStringLiteral("الصنف"), .flex = 6 },
                                        { .title = QStringLiteral("السعر"), .end = true, .width = 104 },
                                        { .title = QStringLiteral("الكمية"), .end = true, .width = 112 } };
    return columns;
}

qint64 whole(const QVariant& v) { return std::llround(desk::n(v)); }

QString productKey(const QVariantMap& product) { return OrderBasket::idOf(product.value(QStringLiteral("id"))); }

} // namespace

// The header: column titles over a divider, laid out like the rows under it.
class CatalogueHeader : public QWidget
{
public:
    CatalogueHeader(const CatalogueList* list, QWidget* rows, QWidget* parent)
        : QWidget(parent)
        , m_list(list)
        , m_rows(rows)
    {
        setFixedHeight(DataList::kHeaderHeight);
        setFont(ts(12.5, color::muted, std::nullopt, QFont::DemiBold).font);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The rows may be narrowed by the scroll bar: follow them.
        const bool follow = m_rows->isVisible();
        const int offset = follow ? m_rows->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x() : 0;
        paintColumnTitles(p, *this, m_list->columns(), offset, follow ? m_rows->width() : width());
    }

private:
    const CatalogueList* m_list;
    QWidget* m_rows;
};

CatalogueRow::CatalogueRow(const CatalogueList* list, const QList<QWidget*>& cells, QWidget* parent)
    : QWidget(parent)
    , m_list(list)
    , m_cells(cells)
{
    setObjectName(QStringLiteral("catalogueRow"));
    setFixedHeight(DataList::kRowHeightWithSub);
    for (QWidget* w : m_cells)
        w->setParent(this);
}

void CatalogueRow::setCell(int column, QWidget* w)
{
    delete m_cells[column];
    m_cells[column] = w;
    w->setParent(this);
    w->show();
    place();
}

void CatalogueRow::place() { placeColumnWidgets(m_cells, m_list->columns(), *this); }

void CatalogueRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintRowDivider(p, rect());
}

CatalogueList::CatalogueList(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("catalogueList"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_rowsHost = new QWidget;
    m_rowsHost->setObjectName(QStringLiteral("catalogueRows"));
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    m_header = new CatalogueHeader(this, m_rowsHost, this);
    col->addWidget(m_header);
    m_stack = new QStackedLayout;
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_rowsHost);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setSingleStep(24);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, m_header, qOverload<>(&QWidget::update));
    m_stack->addWidget(m_scroll);
    m_emptyHost = new QWidget(this);
    auto* emptyCol = new QVBoxLayout(m_emptyHost);
    emptyCol->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_emptyHost);
    col->addLayout(m_stack, 1);
}

const QList<Col>& CatalogueList::columns() const
{
    return m_compact ? compactColumns() : fullColumns();
}

void CatalogueList::setProducts(const QVariantList& items, QtyFactory qty, const QString& search)
{
    m_items = items;
    m_qty = std::move(qty);
    m_search = search;
    rebuild();
    m_scroll->verticalScrollBar()->setValue(0);
}

void CatalogueList::rebuild()
{
    for (CatalogueRow* row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    m_byId.clear();
    for (const QVariant& v : std::as_const(m_items)) {
        const QVariantMap p = v.toMap();
        auto* row = new CatalogueRow(this, cells(p, m_qty ? m_qty(p) : new QWidget), m_rowsHost);
        row->setProperty("productId", productKey(p));
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows << row;
        m_byId.insert(productKey(p), row);
    }
    delete m_empty;
    m_empty = nullptr;
    if (m_items.isEmpty()) {
        m_empty = new EmptyState({ .icon = Icon::Search,
                                    .title = m_search.isEmpty() ? QStringLiteral("لا أصناف معروضة")
                                                                : QStringLiteral("لا نتائج لـ «") + m_search + QStringLiteral("»") },
                                  m_emptyHost);
        m_empty->setObjectName(QStringLiteral("catalogueEmpty"));
        m_emptyHost->layout()->addWidget(m_empty);
        m_stack->setCurrentWidget(m_emptyHost);
    } else {
        m_stack->setCurrentWidget(m_scroll);
    }
    m_header->update();
}

void CatalogueList::setQty(const QString& productId, QWidget* qty)
{
    if (CatalogueRow* row = m_byId.value(productId))
        row->setCell(int(columns().size()) - 1, qty);
    else
        delete qty;
}

void CatalogueList::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const bool compact = width() < kCompactBelow;
    if (compact != m_compact) {
        m_compact = compact;
        rebuild();
    }
}

QList<QWidget*> CatalogueList::cells(const QVariantMap& p, QWidget* qty) const
{
    const QString expiry = expiryMonth(desk::s(p.value(QStringLiteral("expires_on"))));
    QStringList second;
    if (m_compact && expiry != QStringLiteral("—"))
        second << QStringLiteral("صلاحية ") + expiry;
    for (const QString& part : { desk::s(p.value(QStringLiteral("generic_name"))), desk::s(p.value(QStringLiteral("manufacturer"))) })
        if (!part.trimmed().isEmpty())
            second << part.trimmed();
    if (p.value(QStringLiteral("available")).toBool() != true)
        second << QStringLiteral("غير متوفر حالياً");
    Cell product = cellText(desk::s(p.value(QStringLiteral("name"))), true).withSub(second.join(QStringLiteral(" · ")));
    const QString strength = desk::s(p.value(QStringLiteral("strength"))).trimmed();
    if (!strength.isEmpty())
        product = product.withStrong(strength);

    const qint64 buy = whole(p.value(QStringLiteral("offer_buy")));
    const qint64 get = whole(p.value(QStringLiteral("offer_get")));
    const bool hasOffer = buy >= 1 && get >= 1;
    const QString offerText = QString::number(buy) + QStringLiteral("+") + QString::number(get);
    if (m_compact && hasOffer)
        product = product.withPill(offerText, color::success);

    QWidget* productCell = cellWidget(product);
    productCell->setObjectName(QStringLiteral("catalogueProduct"));
    // The cell cuts a long name and its second line: the tooltip shows both whole.
    const QString sub = second.join(QStringLiteral(" · "));
    productCell->setToolTip(desk::s(p.value(QStringLiteral("name"))) + (strength.isEmpty() ? QString() : QStringLiteral("  ") + strength)
                            + (sub.isEmpty() ? QString() : QStringLiteral("\n") + sub));

    QList<QWidget*> out { productCell };
    if (!m_compact) {
        QWidget* offerCell = cellWidget(hasOffer ? pillCell(offerText, color::success)
                                                 : cellText(QStringLiteral("—")).withColor(color::faint));
        offerCell->setObjectName(QStringLiteral("catalogueOffer"));
        out << offerCell;
    }
    if (!m_compact) {
        QWidget* expiryCell = cellWidget(cellText(expiry));
        expiryCell->setObjectName(QStringLiteral("catalogueExpiry"));
        out << expiryCell;
    }
    Cell price = money(p.value(QStringLiteral("price")), true);
    if (desk::n(p.value(QStringLiteral("public_price"))) > 0)
        price = price.withSub(QStringLiteral("للعموم ") + Money::fmt(p.value(QStringLiteral("public_price"))));
    QWidget* priceCell = cellWidget(price);
    priceCell->setObjectName(QStringLiteral("cataloguePrice"));
    out << priceCell << qty;
    return out;
}

} // namespace pharmacy::orders
