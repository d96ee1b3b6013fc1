#include "desk/ui/shell/side_bar.h"

#include "desk/core/session/desk.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace desk {

namespace {

const QColor kCurrentTint(0xEA, 0xEA, 0xE7);
const QColor kHoverTint(0xF0, 0xF0, 0xEE);
const QColor kTileText(0x3F, 0x3E, 0x3A);
const QColor kBadgeRed(0xE0, 0x3E, 0x3E);

SideBarFooter& footerBuilder()
{
    static SideBarFooter builder;
    return builder;
}

// Geometry of one row: the tinted rounded rectangle, the icon box at the start
// side and the text box after it, mirrored for left to right.
struct RowBoxes
{
    QRectF tile;
    QRectF icon;
    QRectF text;
};

RowBoxes rowBoxes(const QWidget* w)
{
    RowBoxes b;
    b.tile = QRectF(w->rect()).adjusted(8, 1, -8, -1);
    const qreal iconSize = 18;
    const qreal y = (w->height() - iconSize) / 2.0;
    if (w->isRightToLeft()) {
        b.icon = QRectF(b.tile.right() - 10 - iconSize, y, iconSize, iconSize);
        b.text = QRectF(b.tile.left() + 10, 0, b.icon.left() - 10 - (b.tile.left() + 10), w->height());
    } else {
        b.icon = QRectF(b.tile.left() + 10, y, iconSize, iconSize);
        b.text = QRectF(b.icon.right() + 10, 0, b.tile.right() - 10 - (b.icon.right() + 10), w->height());
    }
    return b;
}

// Text at the start of `box` (right in right to left), cut with an ellipsis.
void drawStartText(QPainter& p, const QWidget* w, const QRectF& box, const QString& text)
{
    const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, int(box.width()));
    QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (w->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    option.setTextDirection(dirOf(text));
    option.setWrapMode(QTextOption::NoWrap);
    p.drawText(box, shown, option);
}

QFont tileFont(bool strong)
{
    return ts(14, color::ink, std::nullopt, strong ? QFont::DemiBold : QFont::Normal).font;
}

} // namespace

void setSideBarFooter(SideBarFooter footer) { footerBuilder() = std::move(footer); }

void paintRingingBell(QPainter& p, const QRectF& rect, const QColor& color)
{
    const qreal inset = rect.width() * 0.14;
    paintIcon(p, Icon::Bell, rect.adjusted(inset, inset, -inset, -inset), color);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, qMax<qreal>(1.4, rect.width() / 12.0), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal r = rect.width() * 0.42;
    const QPointF c = rect.center() + QPointF(0, -rect.height() * 0.06);
    const QRectF arc(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Two short arcs at the upper sides: the bell is ringing.
    p.drawArc(arc, 20 * 16, 35 * 16);
    p.drawArc(arc, 125 * 16, 35 * 16);
    p.restore();
}

// ---- NavTile --------------------------------------------------------------------

NavTile::NavTile(const NavItem& item, QWidget* parent)
    : QWidget(parent)
    , m_label(item.label)
    , m_icon(item.icon)
    , m_key(item.shortcut ? keyName(*item.shortcut) : QString())
{
    setObjectName(QStringLiteral("_NavTile"));
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(m_key.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(m_label, m_key));
}

void NavTile::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    update();
}

QString NavTile::shownKey() const { return (m_current || m_hover) ? m_key : QString(); }

void NavTile::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void NavTile::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void NavTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void NavTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const RowBoxes b = rowBoxes(this);
    if (m_current || m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_current ? kCurrentTint : kHoverTint);
        p.drawRoundedRect(b.tile, 6, 6);
    }
    const QColor ink = m_current ? color::ink : kTileText;
    paintIcon(p, m_icon, b.icon, m_current ? color::ink : color::muted);

    QRectF text = b.text;
    const QString key = shownKey();
    if (!key.isEmpty()) {
        const QFont keyFont = ts(11.5, color::faint).font;
        const QFontMetricsF fm(keyFont);
        const qreal kw = fm.horizontalAdvance(key) + 2;
        QRectF keyBox = isRightToLeft() ? QRectF(text.left(), 0, kw, height()) : QRectF(text.right() - kw, 0, kw, height());
        p.setFont(keyFont);
        p.setPen(color::faint);
        QTextOption option(Qt::AlignCenter);
        option.setTextDirection(Qt::LeftToRight);
        p.drawText(keyBox, key, option);
        if (isRightToLeft())
            text.setLeft(keyBox.right() + 8);
        else
            text.setRight(keyBox.left() - 8);
    }
    p.setFont(tileFont(m_current));
    p.setPen(ink);
    drawStartText(p, this, text, m_label);
}

// ---- Bell -----------------------------------------------------------------------

Bell::Bell(Desk& desk, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("_Bell"));
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    refresh();
}

void Bell::refresh()
{
    const qint64 count = m_desk.unread();
    if (count == m_count)
        return;
    m_count = count;
    setAccessibleName(m_count > 0 ? QStringLiteral("التنبيهات (%1)").arg(m_count) : QStringLiteral("التنبيهات"));
    update();
}

void Bell::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void Bell::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void Bell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void Bell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const RowBoxes b = rowBoxes(this);
    if (m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHoverTint);
        p.drawRoundedRect(b.tile, 6, 6);
    }
    if (m_count > 0)
        paintRingingBell(p, b.icon.adjusted(-2, -2, 2, 2), color::ink);
    else
        paintIcon(p, Icon::Bell, b.icon, color::muted);

    QRectF text = b.text;
    if (m_count > 0) {
        const QString n = m_count > 99 ? QStringLiteral("99+") : QString::number(m_count);
        const QFont badgeFont = ts(11.5, color::white, std::nullopt, QFont::DemiBold).font;
        const QFontMetricsF fm(badgeFont);
        const qreal w = qMax<qreal>(20, fm.horizontalAdvance(n) + 12);
        const qreal h = 20;
        const QRectF badge = isRightToLeft() ? QRectF(text.left(), (height() - h) / 2, w, h)
                                             : QRectF(text.right() - w, (height() - h) / 2, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(kBadgeRed);
        p.drawRoundedRect(badge, h / 2, h / 2);
        p.setFont(badgeFont);
        p.setPen(color::white);
        QTextOption option(Qt::AlignCenter);
        option.setTextDirection(Qt::LeftToRight);
        p.drawText(badge, n, option);
        if (isRightToLeft())
            text.setLeft(badge.right() + 8);
        else
            text.setRight(badge.left() - 8);
    }
    p.setFont(tileFont(m_count > 0));
    p.setPen(m_count > 0 ? color::ink : kTileText);
    drawStartText(p, this, text, QStringLiteral("التنبيهات"));
}

// ---- SideBar --------------------------------------------------------------------

QString SideBar::headerTitle(const QString& appTitle)
{
    static const QString lead = QStringLiteral("فيلمورا لل");
    if (appTitle.startsWith(lead))
        return QStringLiteral("ال") + appTitle.mid(lead.size());
    return appTitle;
}

QString SideBar::badgeFor(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        const QString latin = product().shortName;
        return latin.isEmpty() ? QStringLiteral("V") : latin.left(1).toUpper();
    }
    // A whole grapheme: a letter with its marks, or a surrogate pair, stays together.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : 1);
}

SideBar::SideBar(Desk& desk, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("_SideBar"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 12);
    column->setSpacing(0);

    // Header: the wordmark and the short title.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 0, 18, 0);
    header->setSpacing(10);
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("sideWordmark"));
    mark->setPixmap(wordmarkPixmap(22, devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0));
    header->addWidget(mark, 0, Qt::AlignVCenter);
    auto* title = styledLabel(headerTitle(product().title), ts(14, color::muted, std::nullopt, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("sideTitle"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);
    column->addSpacing(16);

    // Workspace chip: initial badge and the pharmacy's name.
    auto* chip = new QWidget(this);
    chip->setObjectName(QStringLiteral("workspaceChip"));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(18, 0, 18, 0);
    chipRow->setSpacing(10);
    m_badge = new QLabel(chip);
    m_badge->setObjectName(QStringLiteral("workspaceBadge"));
    m_badge->setFixedSize(26, 26);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFont(ts(13, color::white, std::nullopt, QFont::Bold).font);
    m_badge->setStyleSheet(QStringLiteral("QLabel#workspaceBadge { background: #191919; color: #ffffff; border-radius: 6px; }"));
    chipRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_workspace = new ElidedLabel({}, chip);
    m_workspace->setObjectName(QStringLiteral("workspaceName"));
    applyTextStyle(m_workspace, ts(14.5, color::ink, std::nullopt, QFont::DemiBold));
    chipRow->addWidget(m_workspace, 1, Qt::AlignVCenter);
    column->addWidget(chip);
    column->addSpacing(14);

    // The entries scroll when the window is short.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sideEntries"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#sideEntries, QWidget#sideEntryList { background: transparent; }"));
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("sideEntryList"));
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    m_list->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // Bottom: the bell, then the footer (sync card and user row) when registered.
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #E9E9E7; border: none;"));
    column->addSpacing(8);
    column->addWidget(divider);
    column->addSpacing(8);
    m_bell = new Bell(m_desk, this);
    connect(m_bell, &Bell::clicked, this, &SideBar::bellClicked);
    column->addWidget(m_bell);
    if (footerBuilder()) {
        if (QWidget* footer = footerBuilder()(m_desk, this))
            column->addWidget(footer);
    }
    refresh();
}

void SideBar::setEntries(const QList<NavItem>& items, int current)
{
    qDeleteAll(m_tiles);
    m_tiles.clear();
    for (int k = 0; k < items.size(); ++k) {
        auto* tile = new NavTile(items[k], m_list->parentWidget());
        tile->setCurrent(k == current);
        connect(tile, &NavTile::clicked, this, [this, k] { emit entryClicked(k); });
        m_list->insertWidget(k, tile);
        m_tiles << tile;
    }
}

void SideBar::setCurrent(int position)
{
    for (int k = 0; k < m_tiles.size(); ++k)
        m_tiles[k]->setCurrent(k == position);
}

void SideBar::refresh()
{
    const QString name = m_desk.wsName();
    m_workspace->setText(name);
    m_workspace->setToolTip(name);
    m_badge->setText(badgeFor(name));
    m_bell->refresh();
}

QString SideBar::workspaceName() const { return m_workspace->text(); }
QString SideBar::badgeText() const { return m_badge->text(); }

void SideBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color::side);
    // The divider toward the main area: the left edge in right to left.
    p.fillRect(isRightToLeft() ? QRect(0, 0, 1, height()) : QRect(width() - 1, 0, 1, height()), color::line);
}

} // namespace desk
