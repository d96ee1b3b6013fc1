#pragma once

#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QColor>
#include <QRectF>
#include <QList>
#include <QString>
#include <QVariant>
#include <exception>
#include <optional>

class QLabel;
class QPainter;
class QRect;
class QRectF;
class QWidget;

namespace desk {

// One cell as lists and labels show it. A text cell reads, from the start side: an
// optional icon, the text (cut with an ellipsis when the column is narrow), two spaces
// and an optional semi-bold part ("name  strength": that part is cut last), and an
// optional pill; under them an optional second line (faint 12, its own direction). A
// pill cell is a pill alone. Lists paint cells without a widget per row.
struct Cell
{
    enum class Kind { Text, Pill };

    QString text;
    QString sub;                    // second line (faint, 12), with its own direction
    bool bold = false;              // the text semi-bold
    QColor color = color::ink;      // text colour; for a pill cell, the pill's colour
    qreal size = 14;                // logical pixels
    Kind kind = Kind::Text;
    std::optional<Qt::LayoutDirection> dir; // none: dirOf(text)
    QString strong;                 // the semi-bold part after the text
    std::optional<Icon> icon;       // at the start of the first line
    QColor iconColor;               // invalid: muted
    QString pill;                   // a pill after the text
    QColor pillColor;               // invalid: muted
    QColor subColor;                // invalid: faint

    Qt::LayoutDirection direction() const;

    // The same cell with one more part (for one-line building: cellText(name).withStrong(strength)).
    Cell withStrong(const QString& part) const;
    Cell withSub(const QString& line) const;
    Cell withIcon(Icon i, const QColor& c = {}) const;
    Cell withPill(const QString& text, const QColor& c) const;
    Cell withColor(const QColor& c) const;
};
using CellRow = QList<Cell>;

// Right to left when the text holds a character of U+0600..U+06FF, else left to right,
// so that Latin names, barcodes and numbers read correctly in the right-to-left layout.
Qt::LayoutDirection dirOf(const QString& text);

// A one-line list cell; a non-empty `sub` adds a faint 12-point second line.
Cell cellText(const QString& text, bool bold = false, const QString& sub = {});

// An amount formatted by Money as 14-point text, semi-bold when `bold`.
Cell money(const QVariant& amount, bool bold = false, const QColor& c = color::ink);

// A pill cell: `text` (12) in `c` on a light tint of `c`.
Cell pillCell(const QString& text, const QColor& c);

// The text of a failure for the user: the message of a UserError, otherwise
// what() without a leading "Exception: ".
QString errorText(const std::exception& e);
QString errorText(const QString& raw);

// Where the parts of `cell` go inside `box`: the content hugs the left side when
// `atLeft`, else the right side; the icon comes first from the start side of `listDir`,
// then the text and its semi-bold part in the text's own direction, then the pill.
// The shown texts are the ones cut to fit.
struct CellLayout
{
    QRectF icon, text, strong, pill, sub;
    QString shownText, shownStrong, shownSub;
};
CellLayout layoutCell(const Cell& cell, const QRect& box, bool atLeft, Qt::LayoutDirection listDir);
// Paints `cell` in `box` as laid out by layoutCell (a pill cell: the pill alone).
void paintCell(QPainter& p, const Cell& cell, const QRect& box, bool atLeft, Qt::LayoutDirection listDir);
// The height a cell needs: one line, or two with a second line.
int cellHeight(const Cell& cell);

// A widget showing a cell: a label for plain text, a Pill for a pill cell, and a small
// painted view for a cell with an icon, a semi-bold part, a pill or a second line.
QWidget* cellWidget(const Cell& cell, QWidget* parent = nullptr);

// A label in the given text style; word-wrapped when `wrap`.
QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr, bool wrap = false);

} // namespace desk
