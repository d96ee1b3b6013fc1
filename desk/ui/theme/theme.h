#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <optional>

class QApplication;
class QWidget;

namespace desk {

// The colour roles of every screen (text and icons on white).
namespace color {
inline const QColor ink { 0x19, 0x19, 0x19 };     // normal text, primary figures
inline const QColor muted { 0x6B, 0x6A, 0x66 };   // secondary text, labels, icons
inline const QColor faint { 0xA5, 0xA4, 0xA0 };   // hints, sub-lines, key names
inline const QColor line { 0xE9, 0xE9, 0xE7 };    // card and list borders, dividers
inline const QColor border { 0xDC, 0xDC, 0xD9 };  // input and button borders
inline const QColor side { 0xF7, 0xF7, 0xF5 };    // sidebar, side pane, row hover
inline const QColor accent { 0x1E, 0x54, 0xE6 };  // primary buttons, focus, information
inline const QColor danger { 0xC4, 0x30, 0x2B };  // errors, destructive actions, expired
inline const QColor warning { 0x9A, 0x67, 0x00 }; // close to a limit
inline const QColor success { 0x0F, 0x7B, 0x6C }; // completed, positive amounts
inline const QColor white { 0xFF, 0xFF, 0xFF };

// Derived roles of particular places.
inline const QColor hover { 0xF0, 0xF0, 0xEE };    // a row under the mouse or with keyboard focus on the side background
inline const QColor selected { 0xEA, 0xEA, 0xE7 }; // the current row on the side background; pressed small buttons
inline const QColor soft { 0x3F, 0x3E, 0x3A };     // text of rows that are not current
inline const QColor badge { 0xE0, 0x3E, 0x3E };    // unread counts, a failed sync
inline const QColor online { 0x0F, 0x9D, 0x7A };   // a sync that succeeded
inline const QColor pending { 0xD9, 0xA4, 0x00 };  // working offline
inline const QColor toastOk { 0x5F, 0xD4, 0xB8 };  // the check icon on the ink message strip
inline const QColor toastError { 0xFF, 0x8A, 0x85 }; // the error icon on the ink message strip
inline const QColor whatsapp { 0x1A, 0x9E, 0x4B }; // the messaging service's own green
}

// The interface face and the display (title) face.
inline constexpr const char* kUiFamily = "IBM Plex Sans Arabic";
inline constexpr const char* kDisplayFamily = "IBM Plex Sans Arabic";

// A text style: face, size in logical pixels, weight, colour and an optional line height.
struct TextStyle
{
    QFont font;
    QColor color = color::ink;
    std::optional<qreal> lineHeight;
};

// Interface text of `size` logical pixels, colour `c`, line height `h`, weight `w`.
TextStyle ts(qreal size, const QColor& c = color::ink, std::optional<qreal> h = std::nullopt,
    QFont::Weight w = QFont::Normal);
// Bold title text in the display face, line height 1.3, ink.
TextStyle display(qreal size);

// Sets the widget's font and text colour (window text and text roles).
void applyTextStyle(QWidget* widget, const TextStyle& style);

// The one light theme: a style sheet over a palette and the interface font.
struct DeskTheme
{
    QString styleSheet;
    QPalette palette;
    QFont font;
};
DeskTheme buildDeskTheme();

// Registers the embedded fonts with the font database (once); false when none were found.
bool installDeskFonts();

// Installs fonts, style, palette, font and style sheet on the application,
// right to left. Tool tips wake after 400 ms; scroll bars never fade.
void applyDeskTheme(QApplication& app);

// `c` at `alpha` (0..1) over white, for tints such as pills and error boxes.
QColor tint(const QColor& c, qreal alpha);

} // namespace desk
