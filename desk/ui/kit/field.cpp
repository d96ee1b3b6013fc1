/*
 * Wraps one text editor in a widget with an optional label and unit suffix. The constructor
 * creates either m_line or m_multi and leaves the other null; later methods choose their path by
 * testing those pointers. Typed text goes from the editor's signal to onChanged, and Enter in the
 * single-line editor goes to onSubmit. Two helpers do geometry by hand: one positions the suffix,
 * the other sizes the multi-line editor to its text.
 */
#include "desk/ui/kit/field.h"

#include "desk/core/util/util.h"
#include "desk/ui/kit/digits_formatter.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace desk {

Field::Field(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (!m_options.label.isEmpty()) {
        m_label = styledLabel(m_options.label, ts(13, color::muted, std::nullopt, QFont::DemiBold), this);
        col->addWidget(m_label);
    }

    // A value of 0 or less counts as 1, and number wins over lines: a number field asking for 3
    // lines still gets the single-line editor.
    const int lines = qMax(1, m_options.lines);
    if (!m_options.number && lines > 1) {
        m_multi = new QPlainTextEdit(this);
        m_multi->setPlaceholderText(m_options.hint);
        m_multi->setPlainText(m_options.text);
        m_multi->setTabChangesFocus(true);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Connected after the initial text is set, so construction does not call onChanged, and
        // fitLines() has to be called by hand below. Later, textChanged also fires for
        // setPlainText(), so setText() on a multi-line field does reach onChanged.
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            fitLines();
            if (m_options.onChanged)
                m_options.onChanged(m_multi->toPlainText());
        });
        col->addWidget(m_multi);
        fitLines();
    } else {
        m_line = new QLineEdit(this);
        m_line->setPlaceholderText(m_options.hint);
        if (m_options.number) {
            m_line->setValidator(new DigitsFormatter(m_line));
            m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            m_line->setLayoutDirection(Qt::LeftToRight);
            m_line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            const auto cleaned = DigitsFormatter::clean(m_options.text);
            m_line->setText(cleaned.value_or(QString()));
        } else {
            m_line->setText(m_options.text);
        }
        // textEdited is emitted for the user's edits and not for setText(), so a programmatic
        // change on this path leaves onChanged silent.
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString& t) {
            if (m_options.onChanged)
                m_options.onChanged(t);
        });
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            if (m_options.onSubmit)
                m_options.onSubmit(m_line->text());
        });
        col->addWidget(m_line);
        if (!m_options.suffix.isEmpty()) {
            // A child of the input but in no layout, so its position is relative to m_line and
            // must be recomputed when m_line resizes. Mouse events pass through it, so a click on
            // the unit still lands in the input.
            m_suffix = styledLabel(m_options.suffix, ts(13, color::faint), m_line);
            m_suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_line->installEventFilter(this);
            placeSuffix();
        }
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* Field::input() const { return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi); }

QString Field::text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }

void Field::setText(const QString& text)
{
    if (m_line)
        m_line->setText(m_options.number ? DigitsFormatter::clean(text).value_or(QString()) : text);
    else
        m_multi->setPlainText(text);
}

double Field::value() const { return n(text()); }

void Field::focusInput()
{
    input()->setFocus(Qt::OtherFocusReason);
    if (m_line)
        m_line->selectAll();
}

void Field::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_options.autofocus && !m_focusedOnce) {
        // Set before the timer fires, so hiding and showing the field again does not grab the
        // focus a second time.
        m_focusedOnce = true;
        // After the window has settled, so that the focus is not taken back.
        QTimer::singleShot(0, this, [this] { focusInput(); });
    }
}

bool Field::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_line && (e->type() == QEvent::Resize || e->type() == QEvent::LayoutDirectionChange))
        placeSuffix();
    return QWidget::eventFilter(watched, e);
}

void Field::placeSuffix()
{
    if (!m_suffix)
        return;
    m_suffix->adjustSize();
    const int w = m_suffix->sizeHint().width();
    const int margin = 12;
    // The suffix sits at the end (left in right to left) of the input; the text keeps clear of it.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With an input 300 wide and a suffix 20 wide, x is 300 - 12 - 20 = 268 left to right and 12
    // right to left; the text margin on that side is 28.
    const int x = rtl ? margin : m_line->width() - margin - w;
    m_suffix->setGeometry(x, 0, w, m_line->height());
    m_suffix->setAlignment(Qt::AlignVCenter);
    if (rtl)
        m_line->setTextMargins(w + 8, 0, 0, 0);
    else
        m_line->setTextMargins(0, 0, w + 8, 0);
}

void Field::fitLines()
{
    if (!m_multi)
        return;
    const int lines = qMax(1, m_options.lines);
    const QFontMetrics fm(m_multi->font());
    const int lineH = fm.lineSpacing();
    int visual = 0;
    // Counts wrapped lines rather than paragraphs; a block that is not laid out yet has no lines
    // and counts as one.
    for (QTextBlock b = m_multi->document()->begin(); b.isValid(); b = b.next())
        visual += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    // With lines = 3, one line of text still shows 3, 7 show 7, and 20 stop at 12, where the
    // scroll bar becomes available.
    const int shown = qBound(lines, visual, lines * 4);
    const int chrome = 2 * 8 + 2 * 2 + 6; // padding, border, document margin
    m_multi->setFixedHeight(shown * lineH + chrome);
    m_multi->setVerticalScrollBarPolicy(visual > lines * 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

} // namespace desk
