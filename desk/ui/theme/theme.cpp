/*
 * Gives the application its look: a Fusion-based style, the fonts, a palette and one style sheet.
 * applyDeskTheme is the entry point; it prepares assets and fonts, has buildDeskTheme compute the
 * values, and then installs them application-wide. The palette and the sheet draw on the same
 * colour constants, so painted and style-sheet widgets match. The text helpers serve single
 * widgets that need a font or colour of their own.
 */
#include "desk/ui/theme/theme.h"

#include "desk/assets/assets.h"

#include <QApplication>
#include <QFontDatabase>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace desk {

namespace {

// Fusion with the house's timings: tool tips after 400 ms, scroll bars that stay.
class DeskStyle : public QProxyStyle
{
public:
    // The proxy style takes ownership of the Fusion style passed to it.
    DeskStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* ret) const override
    {
        // Only the hints listed here are fixed; the rest go to the base style, which must stay so
        // or widgets lose their Fusion behaviour.
        switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return 400;
        case SH_ScrollBar_Transient:
            return 0;
        // Zero means that a single click only selects an item and does not activate it.
        case SH_ItemView_ActivateItemOnSingleClick:
            return 0;
        case SH_DialogButtonBox_ButtonsHaveIcons:
            return 0;
        case SH_LineEdit_PasswordCharacter:
            return 0x2022;
        default:
            return QProxyStyle::styleHint(hint, option, widget, ret);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Matches the 6px scroll bar width and height in the style sheet; change them together.
        if (metric == PM_ScrollBarExtent)
            return 6;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Gives the #rrggbb form that style sheets accept; a colour's alpha is dropped.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// The second family is a fallback for when the first is not available or lacks a character.
QFont uiFont(qreal size, QFont::Weight w, const char* family)
{
    QFont f(QString::fromLatin1(family));
    f.setFamilies({ QString::fromLatin1(family), QStringLiteral("DejaVu Sans") });
    // Qt refuses pixel sizes of zero or less, so a size such as 0.4, which rounds to 0, becomes 1.
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(w);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace

// `h` is only carried along in the result; it does not alter the font, and applyTextStyle does not
// read it.
TextStyle ts(qreal size, const QColor& c, std::optional<qreal> h, QFont::Weight w)
{
    return TextStyle { uiFont(size, w, kUiFamily), c, h };
}

TextStyle display(qreal size) { return TextStyle { uiFont(size, QFont::Bold, kDisplayFamily), color::ink, 1.3 }; }

// Starts from the widget's current palette so that its other roles survive. Setting a role without
// a group covers the active, inactive and disabled states, so the text does not fade when the
// widget is disabled. Both roles are set because widgets differ in which one they draw their text
// with.
void applyTextStyle(QWidget* widget, const TextStyle& style)
{
    widget->setFont(style.font);
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, style.color);
    p.setColor(QPalette::Text, style.color);
    widget->setPalette(p);
}

// Mixes the colour with white and returns an opaque result, so it looks the same on any
// background. A channel of 100 at alpha 0.2 gives 20 + 204 = 224. Alpha must lie between 0 and 1,
// as other values can push a channel outside 0 to 255. The colour's own alpha is ignored.
QColor tint(const QColor& c, qreal alpha)
{
    const auto mix = [alpha](int v) { return qRound(v * alpha + 255 * (1 - alpha)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// True if at least one font file was registered. The work is done on the first call only, and
// later calls return the stored answer, even a failed one.
bool installDeskFonts()
{
    static const bool ok = [] {
        bool any = false;
        // The call stands left of `|| any` on purpose: the other way round, the first success
        // would short-circuit and the remaining files would not be loaded. A negative id means
        // that the file was refused.
        for (const QString& path : deskFontFiles())
            any = QFontDatabase::addApplicationFont(path) >= 0 || any;
        return any;
    }();
    return ok;
}

// Only computes values and leaves the application untouched; applyDeskTheme installs them.
DeskTheme buildDeskTheme()
{
    DeskTheme t;
    t.font = ts(14).font;

    QPalette& p = t.palette;
    // Active and inactive get the same colours, so a selection keeps its accent when the window
    // loses focus. Disabled differs only in its text roles, which turn faint.
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, color::white);
        p.setColor(group, QPalette::WindowText, off ? color::faint : color::ink);
        p.setColor(group, QPalette::Base, color::white);
        p.setColor(group, QPalette::AlternateBase, color::side);
        p.setColor(group, QPalette::Text, off ? color::faint : color::ink);
        p.setColor(group, QPalette::Button, color::white);
        p.setColor(group, QPalette::ButtonText, off ? color::faint : color::ink);
        p.setColor(group, QPalette::BrightText, color::white);
        p.setColor(group, QPalette::Highlight, color::accent);
        p.setColor(group, QPalette::HighlightedText, color::white);
        p.setColor(group, QPalette::PlaceholderText, color::faint);
        p.setColor(group, QPalette::ToolTipBase, color::ink);
        p.setColor(group, QPalette::ToolTipText, color::white);
        p.setColor(group, QPalette::Link, color::accent);
        p.setColor(group, QPalette::Light, color::white);
        p.setColor(group, QPalette::Midlight, color::line);
        p.setColor(group, QPalette::Mid, color::border);
        p.setColor(group, QPalette::Dark, color::muted);
        p.setColor(group, QPalette::Shadow, color::border);
    }

    // The first arg call fills %1 to %8 in this same order, ink to danger, and the second fills
    // the lowest markers left, %9 and %10, with the two chevron paths. Inserting or moving an
    // argument shifts the meaning of the markers throughout the sheet. Qt reads %10 as a two-digit
    // marker, not as %1 followed by a zero.
    const QString ink = hex(color::ink), muted = hex(color::muted), faint = hex(color::faint),
                  line = hex(color::line), border = hex(color::border), side = hex(color::side),
                  accent = hex(color::accent), danger = hex(color::danger);

    // Fonts are never set here: a style sheet font would override every setFont.
    t.styleSheet = QStringLiteral(R"(
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit {
  background: #ffffff; color: %1; border: 1px solid %5; border-radius: 8px;
  selection-background-color: %7; selection-color: #ffffff;
}
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit { padding: 0px 11px; min-height: 38px; }
QPlainTextEdit, QTextEdit { padding: 6px 7px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus,
QDoubleSpinBox:focus, QDateEdit:focus, QTimeEdit:focus { border: 2px solid %7; }
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus,
QTimeEdit:focus { padding: 0px 10px; }
QPlainTextEdit:focus, QTextEdit:focus { padding: 5px 6px; }
QLineEdit:disabled, QComboBox:disabled, QPlainTextEdit:disabled { background: %6; color: %3; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 18px; border: none; }
QComboBox::down-arrow { image: url(%9); width: 16px; height: 16px; }
QComboBox::down-arrow:disabled { image: url(%10); }
QComboBox QAbstractItemView { background: #ffffff; border: 1px solid %5; outline: 0; padding: 4px;
  selection-background-color: %6; selection-color: %1; }

QPushButton, QToolButton[kind] {
  background: #ffffff; color: %1; border: 1px solid %5; border-radius: 8px;
  padding: 0px 16px; min-height: 38px; min-width: 38px; font-weight: 600;
}
QPushButton:hover, QToolButton[kind]:hover { background: %6; }
QPushButton:pressed, QToolButton[kind]:pressed { background: %4; }
QPushButton:focus { border: 1px solid %7; }
QPushButton:disabled { color: %3; background: #ffffff; border-color: %4; }
QPushButton[kind="primary"] { background: %7; color: #ffffff; border: 1px solid %7; }
QPushButton[kind="primary"]:hover { background: #1948c7; border-color: #1948c7; }
QPushButton[kind="primary"]:pressed { background: #163fae; }
QPushButton[kind="primary"]:focus { border: 1px solid #0f2f86; }
QPushButton[kind="primary"]:disabled { background: #8fa9f2; border-color: #8fa9f2; color: #ffffff; }
QPushButton[kind="danger"] { background: %8; color: #ffffff; border: 1px solid %8; }
QPushButton[kind="danger"]:hover { background: #ab2924; border-color: #ab2924; }
QPushButton[kind="danger"]:focus { border: 1px solid #7d1d1a; }
QPushButton[kind="danger"]:disabled { background: #e39a97; border-color: #e39a97; color: #ffffff; }
QPushButton[kind="ghost"] { background: transparent; border: none; color: %2; }
QPushButton[kind="ghost"]:hover { background: %6; color: %1; }

QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0px; }
QScrollBar:horizontal { height: 6px; background: transparent; margin: 0px 2px; }
QScrollBar::handle:vertical { background: #c9c8c4; border-radius: 3px; min-height: 28px; }
QScrollBar::handle:horizontal { background: #c9c8c4; border-radius: 3px; min-width: 28px; }
QScrollBar::handle:hover { background: %3; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QToolTip { background: %1; color: #ffffff; border: none; padding: 6px 9px; border-radius: 6px; }
QDialog { background: #ffffff; }
QMenu { background: #ffffff; border: 1px solid %4; padding: 4px; }
QMenu::item { padding: 7px 14px; border-radius: 6px; color: %1; }
QMenu::item:selected { background: %6; }
QCheckBox { spacing: 8px; color: %1; }
QProgressBar { background: %4; border: none; border-radius: 3px; max-height: 6px; }
QProgressBar::chunk { background: %7; border-radius: 3px; }
)")
                       .arg(ink, muted, faint, line, border, side, accent, danger)
                       .arg(QLatin1String(kChevronDown), QLatin1String(kChevronDownFaint));
    // In the sheet, a focused field gives up one pixel of padding for its thicker border, so the
    // text does not jump: 1 + 11 = 12 becomes 2 + 10 = 12. Text areas do the same with 1 + 6 and 2
    // + 5.
    return t;
}

// Needs the application object to exist. The result of installDeskFonts is not checked, so
// start-up goes on with fallback fonts if none could be loaded.
void applyDeskTheme(QApplication& app)
{
    initDeskAssets();
    installDeskFonts();
    const DeskTheme t = buildDeskTheme();
    // QApplication takes ownership of the style, so it must not be deleted elsewhere.
    QApplication::setStyle(new DeskStyle);
    QApplication::setPalette(t.palette);
    QApplication::setFont(t.font);
    // Mirrors layouts for right-to-left reading, which the directional icons rely on: the Back
    // arrow points right.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    app.setStyleSheet(t.styleSheet);
}

} // namespace desk
