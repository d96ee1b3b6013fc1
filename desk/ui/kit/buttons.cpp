/*
 * Push buttons whose look hangs on a "kind" property, set by setButtonKind and picked up when the
 * style polishes the widget again. Button turns a plain Enter into a click, and BusyButton builds
 * on it by swapping its text for a spinner. The label is kept in m_text apart from the text on
 * show, so it survives a busy spell and may change during one.
 */
#include "desk/ui/kit/buttons.h"

#include "desk/ui/kit/states.h"
#include "desk/ui/theme/theme.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QStyle>

namespace desk {

Button::Button(const QString& text, ButtonKind kind, QWidget* parent)
    : QPushButton(text, parent)
{
    // Enter is handled below: with auto-default, Qt would make the first button of a
    // dialog its default and Enter in any field would press it.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setButtonKind(this, kind);
}

void Button::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that bit is masked out; Ctrl+Enter and the
    // like go on to Qt.
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        if (!e->isAutoRepeat() && isEnabled())
            click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

BusyButton::BusyButton(const QString& text, QWidget* parent, ButtonKind kind)
    : Button(text, kind, parent)
    , m_text(text)
{
    const bool filled = kind == ButtonKind::Primary || kind == ButtonKind::Danger;
    m_spinner = new Spinner(18, filled ? color::white : color::accent, this);
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& text)
{
    m_text = text;
    if (!m_busy)
        setText(text);
}

void BusyButton::setBusy(bool busy)
{
    // A repeated setBusy(true) must stop here, or the raised minimum would be saved as the width
    // to restore.
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy) {
        // Keep the width the label gave it while the label is away.
        m_minWidthBefore = minimumWidth();
        setMinimumWidth(qMax(minimumWidth(), width()));
    } else {
        setMinimumWidth(m_minWidthBefore);
    }
    setEnabled(!busy);
    setText(busy ? QString() : m_text);
    m_spinner->setVisible(busy);
    placeSpinner();
    emit busyChanged(busy);
}

void BusyButton::resizeEvent(QResizeEvent* e)
{
    Button::resizeEvent(e);
    placeSpinner();
}

void BusyButton::placeSpinner()
{
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void setButtonKind(QPushButton* b, ButtonKind kind)
{
    // Indexed by the enum's value, so the order must match ButtonKind: Danger is 2, "danger".
    static const char* const names[] = { "secondary", "primary", "danger", "ghost" };
    b->setProperty("kind", QLatin1String(names[static_cast<int>(kind)]));
    // A style sheet does not look at a changed property again by itself; polishing anew applies
    // the new kind.
    b->style()->unpolish(b);
    b->style()->polish(b);
}

QPushButton* button(const QString& text, ButtonKind kind, QWidget* parent) { return new Button(text, kind, parent); }

QPushButton* iconButton(const QString& text, Icon icon, ButtonKind kind, QWidget* parent)
{
    auto* b = button(text, kind, parent);
    const bool filled = kind == ButtonKind::Primary || kind == ButtonKind::Danger;
    b->setIcon(deskIcon(icon, filled ? color::white : color::muted, 18));
    b->setIconSize(QSize(18, 18));
    return b;
}

} // namespace desk
