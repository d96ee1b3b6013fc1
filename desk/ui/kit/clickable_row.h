#pragma once

#include "desk/ui/theme/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace desk {

class Spinner;

// A row that acts as a button: a pointing hand, a tint under the mouse, a focus mark,
// Enter and Space press it (clicked()). At the start side an icon (plain, or on a tinted
// square), or a status dot; then the text on one line cut with an ellipsis, with an
// optional muted second line; at the end a chevron, a radio mark or a key name.
//  - Tile: flat, on the side background (sidebar entries, the sync card): tinted while
//    hovered or focused with the keyboard, darker with semi-bold ink text while current.
//  - Card: a white bordered card (choices of the first-run screens, lists of choices):
//    a darker border under the mouse, an accent border with the focus, and, while
//    checked, a thicker ink border on the side background.
// Every colour comes from the theme.
class ClickableRow : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { Tile, Card };
    enum class Trail { None, Chevron, Radio, KeyName };

    struct Options
    {
        QString text;
        QString sub;              // second line, muted 12
        std::optional<Icon> icon; // at the start side
        bool iconBox = false;     // the icon (accent) on a 40-pixel tinted square
        QColor dot;               // a status dot in place of the icon; invalid: none
        Trail trail = Trail::None;
        QString keyName;          // Trail::KeyName: shown while current or hovered
        Look look = Look::Tile;
        int height = 34;
        qreal textSize = 14;
        bool strong = false;      // the text always semi-bold
        bool checkable = false;   // pressing checks it (Card: the checked look; Radio: the mark)
    };

    explicit ClickableRow(Options options, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setSub(const QString& sub);
    void setDot(const QColor& dot);
    QString sub() const { return m_options.sub; }
    QColor dot() const { return m_options.dot; }

    // The current entry of a list (Tile: the darker tint and semi-bold text).
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    bool hovered() const { return m_hover; }
    // Whether the focus mark shows: Card rows show any focus, Tile rows only a focus
    // reached with the keyboard (a window's first focus is not a choice).
    bool showsFocus() const;
    // A small turning ring in place of the end mark while its action runs.
    void setWorking(bool working);
    bool working() const;
    // The key name when it shows now (current or hovered), else empty.
    QString shownKey() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The parts of the row, in the widget's coordinates (mirrored for right to left).
    struct Boxes
    {
        QRectF frame; // the tinted or bordered shape
        QRectF lead;  // icon, icon square or dot column
        QRectF text;  // between the lead and the end mark
        QRectF trail; // the end mark
    };
    Boxes boxes() const;
    const Options& options() const { return m_options; }

    void paintEvent(QPaintEvent*) override;
    // Parts a subclass may draw differently (the bell draws a ringing bell and a badge).
    virtual void paintFrame(QPainter& p, const Boxes& b);
    virtual void paintLead(QPainter& p, const Boxes& b);
    // Draws the end mark and returns the text box left beside it.
    virtual QRectF paintTrail(QPainter& p, const Boxes& b);
    // Whether the text reads ink and semi-bold (Tile: current; Card: checked).
    virtual bool emphasised() const;
    void paintTexts(QPainter& p, const QRectF& box, const QColor& ink, QFont::Weight weight);

    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeSpinner();

    Options m_options;
    bool m_current = false;
    bool m_hover = false;
    bool m_keyFocus = false;
    Spinner* m_spinner = nullptr;
};

} // namespace desk
