#include "desk/ui/shell/side_bar.h"

#include "desk/core/session/desk.h"
#include "desk/ui/kit/avatar.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace desk {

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
    : ClickableRow({ .text = item.label, .icon = item.icon, .trail = Trail::KeyName,
                     .keyName = item.shortcut ? keyName(*item.shortcut) : QString() },
                   parent)
{
    setObjectName(QStringLiteral("_NavTile"));
    setFocusPolicy(Qt::NoFocus);
    const QString key = options().keyName;
    setToolTip(key.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(item.label, key));
}

// ---- Bell -----------------------------------------------------------------------

Bell::Bell(Desk& desk, QWidget* parent)
    : ClickableRow({ .text = QStringLiteral("التنبيهات"), .icon = Icon::Bell }, parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("_Bell"));
    setFocusPolicy(Qt::NoFocus);
    m_count = -1;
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

void Bell::paintLead(QPainter& p, const Boxes& b)
{
    if (m_count > 0)
        paintRingingBell(p, b.lead.adjusted(-2, -2, 2, 2), color::ink);
    else
        paintIcon(p, Icon::Bell, b.lead, color::muted);
}

QRectF Bell::paintTrail(QPainter& p, const Boxes& b)
{
    QRectF text = b.text;
    if (m_count > 0) {
        const QString n = m_count > 99 ? QStringLiteral("99+") : QString::number(m_count);
        const QFont badgeFont = ts(11.5, color::white, std::nullopt, QFont::DemiBold).font;
        const QFontMetricsF fm(badgeFont);
        const qreal w = qMax<qreal>(20, fm.horizontalAdvance(n) + 12);
        const qreal h = 20;
        const qreal y = b.frame.center().y() - h / 2;
        const QRectF badge = isRightToLeft() ? QRectF(text.left(), y, w, h) : QRectF(text.right() - w, y, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(color::badge);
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
    return text;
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
    const QString latin = product().shortName;
    return initialOf(name, latin.isEmpty() ? QStringLiteral("V") : latin.left(1).toUpper());
}

SideBar::SideBar(Desk& desk, const SideBarFooter& footer, QWidget* parent)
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
    m_badge = new Avatar({ .fallback = badgeFor(QString()), .size = 26, .shape = Avatar::Shape::Square,
                           .background = color::ink, .ink = color::white, .textSize = 13 },
                         chip);
    m_badge->setObjectName(QStringLiteral("workspaceBadge"));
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
    column->addSpacing(8);
    column->addWidget(new Divider(this));
    column->addSpacing(8);
    m_bell = new Bell(m_desk, this);
    connect(m_bell, &Bell::clicked, this, &SideBar::bellClicked);
    column->addWidget(m_bell);
    if (footer) {
        m_footer = footer(m_desk, this);
        if (m_footer)
            column->addWidget(m_footer);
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
    m_badge->setName(name);
    m_bell->refresh();
}

QString SideBar::workspaceName() const { return m_workspace->text(); }
QString SideBar::badgeText() const { return m_badge->initial(); }

void SideBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color::side);
    // The divider toward the main area: the left edge in right to left.
    p.fillRect(isRightToLeft() ? QRect(0, 0, 1, height()) : QRect(width() - 1, 0, 1, height()), color::line);
}

} // namespace desk
