#include "desk/ui/kit/data_list.h"

#include "desk/ui/theme/theme.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace desk {

namespace {
constexpr int kPadX = 16;
constexpr int kGap = 12;

// One line of text in `rect`, elided, in its own direction, aligned by the column.
void drawLine(QPainter& p, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::LayoutDirection dir, Qt::Alignment align)
{
    p.setFont(font);
    p.setPen(color);
    const QFontMetrics fm(font);
    QTextOption opt(align | Qt::AlignAbsolute);
    opt.setTextDirection(dir);
    opt.setWrapMode(QTextOption::NoWrap);
    const QString shown = fm.horizontalAdvance(text) <= rect.width() ? text : fm.elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(QRectF(rect), shown, opt);
}
}

QList<std::pair<int, int>> columnSpans(const QList<Col>& columns, int width, Qt::LayoutDirection dir)
{
    QList<std::pair<int, int>> spans;
    const int n = int(columns.size());
    if (n == 0)
        return spans;
    int fixed = 0, flex = 0;
    for (const Col& c : columns) {
        if (c.width)
            fixed += *c.width;
        else
            flex += qMax(0, c.flex);
    }
    const int free = qMax(0, width - 2 * kPadX - kGap * (n - 1) - fixed);
    int used = 0, flexSeen = 0;
    int x = kPadX;
    for (const Col& c : columns) {
        int w;
        if (c.width) {
            w = *c.width;
        } else {
            // Cumulative rounding: the flex columns fill the free width exactly.
            flexSeen += qMax(0, c.flex);
            const int until = flex > 0 ? qRound(double(free) * flexSeen / flex) : 0;
            w = until - used;
            used = until;
        }
        const int left = dir == Qt::RightToLeft ? width - x - w : x;
        spans.append({ left, w });
        x += w + kGap;
    }
    return spans;
}

void paintColumnTitles(QPainter& p, const QWidget& header, const QList<Col>& columns, int rowsOffset, int rowsWidth)
{
    p.setPen(color::line);
    p.drawLine(0, header.height() - 1, header.width(), header.height() - 1);
    const Qt::LayoutDirection dir = header.layoutDirection();
    const auto spans = columnSpans(columns, rowsWidth, dir);
    for (int c = 0; c < spans.size(); ++c) {
        const Col& col = columns[c];
        const QRect box(rowsOffset + spans[c].first, 0, spans[c].second, header.height() - 1);
        const bool atLeft = (dir == Qt::RightToLeft) == col.end;
        drawLine(p, box, col.title, header.font(), color::muted, dirOf(col.title),
            (atLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
}

void placeColumnWidgets(const QList<QWidget*>& cells, const QList<Col>& columns, const QWidget& row)
{
    const Qt::LayoutDirection dir = row.layoutDirection();
    const auto spans = columnSpans(columns, row.width(), dir);
    for (int c = 0; c < cells.size() && c < spans.size(); ++c) {
        QWidget* w = cells[c];
        const auto [left, span] = spans[c];
        const QSize hint = w->sizeHint().expandedTo(w->minimumSizeHint());
        const int wWidth = !columns[c].width ? span : std::min(span, hint.width());
        const int wHeight = std::min(row.height() - 2, std::max(hint.height(), 20));
        // End columns hug the end side (the left, right to left), the others the start.
        const bool atLeft = (dir == Qt::RightToLeft) == columns[c].end;
        const int x = atLeft ? left : left + span - wWidth;
        w->setGeometry(x, (row.height() - wHeight) / 2, wWidth, wHeight);
    }
}

void paintRowDivider(QPainter& p, const QRect& row)
{
    p.setPen(color::line);
    p.drawLine(row.left(), row.bottom(), row.right(), row.bottom());
}

class DataListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid() && index.row() < m_rows.size()) {
            const CellRow& r = m_rows[index.row()];
            return r.isEmpty() ? QString() : r.first().text;
        }
        return {};
    }
    void setRows(QList<CellRow> rows)
    {
        const bool sameCount = rows.size() == m_rows.size();
        bool sub = false;
        for (const CellRow& r : rows) {
            for (const Cell& c : r) {
                if (!c.sub.isEmpty()) {
                    sub = true;
                    break;
                }
            }
            if (sub)
                break;
        }
        if (sameCount && sub == m_hasSub) {
            // Same shape: repaint in place so scroll position and hover stay.
            m_rows = std::move(rows);
            if (!m_rows.isEmpty())
                emit dataChanged(index(0), index(int(m_rows.size()) - 1));
            return;
        }
        beginResetModel();
        m_rows = std::move(rows);
        m_hasSub = sub;
        endResetModel();
    }
    const QList<CellRow>& rows() const { return m_rows; }
    bool hasSub() const { return m_hasSub; }

private:
    QList<CellRow> m_rows;
    bool m_hasSub = false;
};

class DataListDelegate : public QStyledItemDelegate
{
public:
    DataListDelegate(DataList* list, DataListModel* model)
        : QStyledItemDelegate(list)
        , m_list(list)
        , m_model(model)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(100, m_model->hasSub() ? DataList::kRowHeightWithSub : DataList::kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const bool tappable = m_list->tappable();
        const bool hover = tappable && (option.state & QStyle::State_MouseOver);
        const bool current = tappable && (option.state & QStyle::State_HasFocus);
        p->save();
        if (hover || current)
            p->fillRect(r, current && !hover ? tint(color::accent, 0.06) : color::side);
        paintRowDivider(*p, r);

        const CellRow& row = m_model->rows().at(index.row());
        const Qt::LayoutDirection dir = m_list->layoutDirection();
        const auto spans = columnSpans(m_list->columns(), r.width(), dir);
        for (int c = 0; c < spans.size() && c < row.size(); ++c) {
            const Col& col = m_list->columns()[c];
            const QRect box(r.left() + spans[c].first, r.top(), spans[c].second, r.height() - 1);
            const bool atLeft = (dir == Qt::RightToLeft) == col.end;
            paintCell(*p, row[c], box, atLeft, dir);
        }
        p->restore();
    }

private:
    DataList* m_list;
    DataListModel* m_model;
};

// The header row: column titles (muted 12.5) over a divider, laid out like the rows.
class DataListHeader : public QWidget
{
public:
    DataListHeader(DataList* list, QListView* view)
        : QWidget(list)
        , m_list(list)
        , m_view(view)
    {
        setFixedHeight(DataList::kHeaderHeight);
        setFont(ts(12.5, color::muted, std::nullopt, QFont::DemiBold).font);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The rows live in the viewport, which the scroll bar may narrow: follow it.
        const QWidget* vp = m_view->viewport();
        const int offset = vp->isVisible() ? vp->mapTo(m_list, QPoint(0, 0)).x() - x() : 0;
        const int width = vp->isVisible() ? vp->width() : this->width();
        paintColumnTitles(p, *this, m_list->columns(), offset, width);
    }

private:
    DataList* m_list;
    QListView* m_view;
};

DataList::DataList(Options options, QWidget* parent)
    : QWidget(parent)
    , m_columns(std::move(options.columns))
    , m_onTap(std::move(options.onTap))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_model = new DataListModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("dataListView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new DataListDelegate(this, m_model));
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->verticalScrollBar()->setSingleStep(24);
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->setAutoFillBackground(false);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setStyleSheet(QStringLiteral("QListView#dataListView { background: transparent; border: none; }"));
    m_view->installEventFilter(this);

    m_header = new DataListHeader(this, m_view);
    col->addWidget(m_header);

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_view);
    m_emptyHolder = new QWidget(this);
    auto* holder = new QVBoxLayout(m_emptyHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_emptyHolder);
    col->addWidget(m_stack, 1);

    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (m_onTap && index.isValid())
            m_onTap(index.row());
    });
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, m_header, qOverload<>(&QWidget::update));

    setEmpty(options.empty);
    setRows(std::move(options.rows));
    refreshState();
}

void DataList::setRows(QList<CellRow> rows)
{
    m_model->setRows(std::move(rows));
    m_stack->setCurrentWidget(m_model->rows().isEmpty() && m_empty ? m_emptyHolder : static_cast<QWidget*>(m_view));
    m_header->update();
}

const QList<CellRow>& DataList::rows() const { return m_model->rows(); }

int DataList::rowCount() const { return int(m_model->rows().size()); }

bool DataList::showingEmpty() const { return m_stack->currentWidget() == m_emptyHolder; }

void DataList::setEmpty(QWidget* empty)
{
    if (m_empty == empty)
        return;
    delete m_empty;
    m_empty = empty;
    if (m_empty) {
        m_empty->setParent(m_emptyHolder);
        m_emptyHolder->layout()->addWidget(m_empty);
    }
    m_stack->setCurrentWidget(m_model->rows().isEmpty() && m_empty ? m_emptyHolder : static_cast<QWidget*>(m_view));
}

void DataList::setOnTap(std::function<void(int)> onTap)
{
    m_onTap = std::move(onTap);
    refreshState();
}

void DataList::refreshState()
{
    m_view->viewport()->setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_view->setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    m_view->viewport()->update();
}

QRect DataList::rowRect(int row) const { return m_view->visualRect(m_model->index(row)); }

bool DataList::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_view && e->type() == QEvent::KeyPress && m_onTap) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && m_view->currentIndex().isValid()) {
            m_onTap(m_view->currentIndex().row());
            return true;
        }
    }
    if (watched == m_view && e->type() == QEvent::Resize)
        m_header->update();
    return QWidget::eventFilter(watched, e);
}

} // namespace desk
