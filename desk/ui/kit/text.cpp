/*
 * Builds the cell values that lists and labels show, and turns failures and styled text into
 * something a widget can display. The builders start from a default Cell and set a few fields,
 * while the with methods change a copy and return it, so calls chain and the source cell stays as
 * it was.
 */
#include "desk/ui/kit/text.h"

#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"

#include <QFontMetricsF>
#include <QLabel>

namespace desk {

Qt::LayoutDirection Cell::direction() const { return dir ? *dir : dirOf(text); }

Cell Cell::withStrong(const QString& part) const
{
    Cell c = *this;
    c.strong = part;
    return c;
}

Cell Cell::withSub(const QString& line) const
{
    Cell c = *this;
    c.sub = line;
    return c;
}

Cell Cell::withIcon(Icon i, const QColor& color) const
{
    Cell c = *this;
    c.icon = i;
    c.iconColor = color;
    return c;
}

Cell Cell::withPill(const QString& text, const QColor& color) const
{
    Cell c = *this;
    c.pill = text;
    c.pillColor = color;
    return c;
}

Cell Cell::withColor(const QColor& color) const
{
    Cell c = *this;
    c.color = color;
    return c;
}

Qt::LayoutDirection dirOf(const QString& text)
{
    for (const QChar c : text) {
        // One such character anywhere decides, so "Panadol حبة" runs right to left; an empty text
        // runs left to right.
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF)
            return Qt::RightToLeft;
    }
    return Qt::LeftToRight;
}

Cell cellText(const QString& text, bool bold, const QString& sub)
{
    Cell c;
    c.text = text;
    c.bold = bold;
    c.sub = sub;
    return c;
}

Cell money(const QVariant& amount, bool bold, const QColor& c)
{
    Cell cell;
    cell.text = Money::fmt(amount);
    cell.bold = bold;
    cell.color = c;
    return cell;
}

Cell pillCell(const QString& text, const QColor& c)
{
    Cell cell;
    cell.text = text;
    // A pill cell carries its colour here; pillColor is for the pill that follows a text.
    cell.color = c;
    cell.size = 12;
    cell.kind = Cell::Kind::Pill;
    return cell;
}

QString errorText(const QString& raw)
{
    static const QString prefix = QStringLiteral("Exception: ");
    QString t = raw.trimmed();
    // Trimmed first so that leading blanks cannot hide the prefix. One prefix goes at most:
    // "Exception: Exception: x" gives "Exception: x".
    if (t.startsWith(prefix))
        t = t.mid(prefix.size()).trimmed();
    return t;
}

QString errorText(const std::exception& e)
{
    if (const auto* user = dynamic_cast<const UserError*>(&e))
        return user->message();
    return errorText(QString::fromUtf8(e.what()));
}

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent, bool wrap)
{
    auto* l = new QLabel(parent);
    applyTextStyle(l, style);
    if (style.lineHeight && wrap) {
        l->setTextFormat(Qt::RichText);
        // The height is a multiple of the font size; Qt's percentage is of the natural line.
        const qreal natural = QFontMetricsF(style.font).lineSpacing();
        const qreal wanted = style.font.pixelSize() * *style.lineHeight;
        // With 14 pixels, a multiple of 1.6 and a natural line of 17.5, 22.4 is wanted and the
        // result is 128. A multiple of 1 would give 80 and is raised to 100.
        const int percent = natural > 0 ? qMax(100, qRound(wanted / natural * 100)) : 100;
        // Escaping comes before the line breaks, or the inserted tags would show as text. The text
        // goes in last, so a "%1" inside it stays as it is.
        l->setText(QStringLiteral("<p style=\"line-height:%1%\">%2</p>")
                       .arg(percent)
                       .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    } else {
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
    }
    l->setWordWrap(wrap);
    return l;
}

} // namespace desk
