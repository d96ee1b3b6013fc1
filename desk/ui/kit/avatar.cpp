/*
 * Draws a name's first character centred on a filled round or rounded-square tile. The constructor
 * completes the options, then setName derives the initial that painting uses, so a later name
 * change needs only setName.
 */
#include "desk/ui/kit/avatar.h"

#include "desk/ui/theme/theme.h"

#include <QPainter>
#include <QTextBoundaryFinder>

namespace desk {

QString initialOf(const QString& name, const QString& fallback)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    // Cuts at a grapheme boundary, so a letter with combining marks or a surrogate pair stays
    // whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : 1);
}

Avatar::Avatar(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("deskAvatar"));
    if (!m_options.ink.isValid())
        m_options.ink = color::accent;
    // Comes after the ink default, since the tint is made from the final ink.
    if (!m_options.background.isValid())
        m_options.background = tint(m_options.ink, 0.12);
    if (m_options.textSize <= 0)
        m_options.textSize = m_options.size * 0.45;
    setFixedSize(m_options.size, m_options.size);
    setName(m_options.name);
}

void Avatar::setName(const QString& name)
{
    m_options.name = name;
    // Computed here once, so repainting does no text analysis.
    m_initial = initialOf(name, m_options.fallback);
    setAccessibleName(name);
    update();
}

void Avatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_options.background);
    const QRectF r = rect();
    const qreal radius = m_options.shape == Shape::Round ? r.width() / 2.0 : r.width() * 0.23;
    p.drawRoundedRect(r, radius, radius);
    p.setFont(ts(m_options.textSize, m_options.ink, std::nullopt, QFont::Bold).font);
    p.setPen(m_options.ink);
    p.drawText(r, Qt::AlignCenter, m_initial);
}

} // namespace desk
