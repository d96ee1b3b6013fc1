/*
 * Provides the wrapping card layout and the small widgets that settings panels are built from,
 * laid out for both reading directions. CardFlow uses one routine, arrange, for measuring as well
 * as placing, so the height it reports matches the rows it makes. InfoRow sends its values through
 * setStartText, which settles direction and alignment. SwitchRow draws itself but leaves its
 * on/off state to QAbstractButton. ChoiceChips keeps its state in the checked flags of its buttons
 * and emits a signal for clicks, not for selections made in code.
 */
#include "desk/ui/screens/settings/settings_parts.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWidgetItem>

namespace desk {

// ---- CardFlow -------------------------------------------------------------------

CardFlow::CardFlow(QWidget* parent, int gap) : QLayout(parent), m_gap(gap) { }

// The layout owns its items, and QLayout leaves their storage to the subclass, so they are deleted
// here. Deleting an item does not delete the widget it holds.
CardFlow::~CardFlow()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CardFlow::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* CardFlow::takeAt(int index)
{
    // Null for an index out of range is part of the QLayout contract, and it is what ends the loop
    // in the destructor.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

// The largest width and the largest height are taken separately: cards of 200 × 100 and 150 × 180
// give 200 × 180 plus margins. The height really needed by the rows comes from heightForWidth.
QSize CardFlow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void CardFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height used, margins included, and moves the items only when place is true. With no
// margins, a gap of 16 and a width of 500, three cards of 240 × 100 go like this: the second
// starts at 256 and ends at 496, so it fits; the third would start at 512, so it wraps to y = 116,
// and the height is 216.
int CardFlow::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rtl = parentWidget() ? parentWidget()->layoutDirection() == Qt::RightToLeft
                                    : QGuiApplication::layoutDirection() == Qt::RightToLeft;
    int x = 0;
    int y = area.top();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        // Hidden widgets count as empty and take neither room nor a gap.
        if (item->isEmpty())
            continue;
        // A card wider than the area is narrowed to it, with 1 as the lowest limit for an area
        // without width. The height is asked for this final width, since narrowed text may need
        // more lines.
        const int w = std::min(item->sizeHint().width(), std::max(area.width(), 1));
        const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
        // x > 0 means the row already holds a card, so a first card never opens another row,
        // however little room there is.
        if (x > 0 && x + w > area.width()) {
            y += rowHeight + m_gap;
            x = 0;
            rowHeight = 0;
        }
        if (place) {
            // QRect::right() is the last pixel inside, hence the + 1. In an area from 0 with width
            // 500, a card of 240 at x = 256 gets left = 4 in right to left and 256 otherwise.
            const int left = rtl ? area.right() + 1 - x - w : area.left() + x;
            item->setGeometry(QRect(left, y, w, h));
        }
        x += w + m_gap;
        rowHeight = std::max(rowHeight, h);
    }
    // Subtracting the top makes the result independent of where the rectangle lies. With no
    // visible items only the margins remain.
    return y + rowHeight - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

void setStartText(QLabel* label, const QString& text)
{
    // A label takes the direction of its first letter: "SYP (ل.س)" must still read right
    // to left, and a Latin address or a time must still sit at the start side.
    const bool rtl = dirOf(text) == Qt::RightToLeft;
    // The mark is added only to right-to-left text whose first character is not itself a
    // right-to-left letter. It is invisible but becomes part of the label's text, so code reading
    // the text back has to remove it.
    label->setText(rtl && !text.isEmpty() && text.front().direction() != QChar::DirAL
                           && text.front().direction() != QChar::DirR
                       ? kRlm + text
                       : text);
    const bool startRight = label->layoutDirection() == Qt::RightToLeft;
    // The side has already been worked out from the layout direction; AlignAbsolute stops Qt from
    // mirroring it a second time.
    label->setAlignment(Qt::AlignAbsolute | (startRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
}

// ---- InfoRow --------------------------------------------------------------------

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    m_label = styledLabel(label, ts(13.5, color::muted), this);
    m_label->setObjectName(QStringLiteral("infoLabel"));
    m_label->setFixedWidth(140);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    row->addWidget(m_label, 0, Qt::AlignTop);
    m_value = styledLabel(QString(), ts(13.5, color::ink, std::nullopt, QFont::DemiBold), this, true);
    m_value->setObjectName(QStringLiteral("infoValue"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_value, 1);
    // The value label is created empty and filled here, so the first value gets the same dash and
    // direction handling as later ones.
    setValue(value);
}

void InfoRow::setValue(const QString& value)
{
    // Text made only of spaces counts as empty. Other values are shown untrimmed.
    const QString shown = value.trimmed().isEmpty() ? QStringLiteral("—") : value;
    setStartText(m_value, shown);
}

// Gives the text as shown without the direction marks, so an empty value comes back as "—" and not
// as an empty string.
QString InfoRow::value() const { return m_value->text().remove(kRlm); }
QString InfoRow::label() const { return m_label->text(); }

// ---- SwitchRow ------------------------------------------------------------------

namespace {
constexpr int kTrackWidth = 38;
constexpr int kTrackHeight = 22;
}

SwitchRow::SwitchRow(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(ts(14).font);
    setAccessibleName(text);
}

QSize SwitchRow::sizeHint() const
{
    const QFontMetrics fm(font());
    // The 16 must cover the 14 that paintEvent keeps free beside the track; at this width the text
    // box is 2 pixels wider than the text.
    return QSize(fm.horizontalAdvance(text()) + kTrackWidth + 16, std::max(kTrackHeight, fm.height()) + 12);
}

void SwitchRow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // click() toggles the switch and emits clicked just as the mouse does, so listeners need
        // no separate path for Enter. Space is handled by the base class.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void SwitchRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The text at the start side, the switch at the end side.
    const QRect track(rtl ? 2 : width() - kTrackWidth - 2, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
    // At width 200 in left to right, the track covers 160 to 197 and the text box 0 to 147, which
    // leaves 12 pixels between them.
    const QRect textBox = rtl ? QRect(track.right() + 12, 0, width() - track.width() - 14, height())
                              : QRect(0, 0, width() - track.width() - 14, height());
    p.setPen(isEnabled() ? color::ink : color::faint);
    p.setFont(font());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, text());

    const QColor on = isEnabled() ? color::accent : tint(color::accent, 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : color::border);
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const int knob = kTrackHeight - 6;
    // On: the knob at the end of the track (its left in right to left).
    const bool knobLeft = isChecked() == rtl;
    // The knob is 16 wide and sits 3 pixels inside the track. For a track from 160 to 197 it
    // starts at 163 on the left, or at 197 - 2 - 16 = 179 on the right.
    const QRect knobRect(knobLeft ? track.left() + 3 : track.right() - 2 - knob, track.top() + 3, knob, knob);
    p.setBrush(color::white);
    p.drawEllipse(knobRect);
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(color::accent, 1.5));
        p.setBrush(Qt::NoBrush);
        // The focus ring lies 2 pixels outside the track, which is why the track is kept 2 pixels
        // away from the widget's side. The radius grows by the same 2 so that the curves stay
        // parallel.
        p.drawRoundedRect(QRectF(track).adjusted(-2, -2, 2, 2), kTrackHeight / 2.0 + 2, kTrackHeight / 2.0 + 2);
    }
}

// ---- ChoiceChips ----------------------------------------------------------------

ChoiceChips::ChoiceChips(const QList<std::pair<QString, QString>>& choices, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(false); // none selected while the setting holds another value
    for (const auto& [code, label] : choices) {
        // A kit button: Enter presses it when it has the focus, as Space does.
        auto* chip = new Button(label, ButtonKind::Secondary, this);
        chip->setObjectName(QStringLiteral("chip_") + code);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Keeps a focused chip from becoming the default button of a dialog around it.
        chip->setAutoDefault(false);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton { min-height: 32px; padding: 0px 14px; border-radius: 16px; font-weight: 500; }"
            "QPushButton:checked { background: %1; border: 1px solid %2; color: %2; font-weight: 600; }")
                                .arg(tint(color::accent, 0.1).name(), color::accent.name()));
        m_group->addButton(chip);
        m_chips.append({ code, chip });
        // Qt has already toggled the chip when clicked arrives, so pressing the selected chip
        // unchecks it; select checks it again, and a click can't leave the row without a choice.
        // chosen is emitted even then, and after select, so listeners see the new state in
        // selected().
        connect(chip, &QPushButton::clicked, this, [this, code] {
            select(code);
            emit chosen(code);
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
}

void ChoiceChips::select(const QString& code)
{
    // With a non-exclusive group, this loop is what keeps at most one chip checked. setChecked
    // does not emit clicked, so chosen stays silent.
    for (const auto& [c, chip] : m_chips)
        chip->setChecked(c == code);
}

QString ChoiceChips::selected() const
{
    for (const auto& [c, chip] : m_chips)
        if (chip->isChecked())
            return c;
    // Empty when no chip is checked, as before the first select.
    return {};
}

QAbstractButton* ChoiceChips::chip(const QString& code) const
{
    for (const auto& [c, chip] : m_chips)
        if (c == code)
            return chip;
    // Null for an unknown code, so callers have to check before using the result.
    return nullptr;
}

} // namespace desk
