#pragma once

#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <exception>
#include <optional>

class QLabel;
class QWidget;

namespace desk {

// One piece of text as lists and labels show it: a line cut with an ellipsis,
// an optional faint second line, or a pill.
struct Cell
{
    enum class Kind { Text, Pill };

    QString text;
    QString sub;                    // second line (faint, 12), with its own direction
    bool bold = false;              // semi-bold
    QColor color = color::ink;      // text colour; for a pill, the pill's colour
    qreal size = 14;                // logical pixels
    Kind kind = Kind::Text;
    std::optional<Qt::LayoutDirection> dir; // none: dirOf(text)

    Qt::LayoutDirection direction() const;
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

// A label showing a cell (a pill cell becomes a Pill).
QWidget* cellWidget(const Cell& cell, QWidget* parent = nullptr);

// A label in the given text style; word-wrapped when `wrap`.
QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr, bool wrap = false);

} // namespace desk
