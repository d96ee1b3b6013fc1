#pragma once

#include "desk/ui/theme/icons.h"

#include <QPushButton>
#include <QString>

class QKeyEvent;
class QResizeEvent;

namespace desk {

class Spinner;

// The looks of the house's push buttons.
enum class ButtonKind { Secondary, Primary, Danger, Ghost };

// A push button of the house. A focused button takes Enter as a press, in dialogs too,
// where Qt would otherwise press the dialog's default button: Enter on a focused "إلغاء"
// cancels. A held-down Enter presses once.
class Button : public QPushButton
{
    Q_OBJECT
public:
    explicit Button(const QString& text = {}, ButtonKind kind = ButtonKind::Secondary, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// A Button that, while busy, cannot be pressed and shows a small turning ring instead of
// its text, keeping its size. The form's main action of the first-run screens and the
// save button of FormDialog.
class BusyButton : public Button
{
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr, ButtonKind kind = ButtonKind::Primary);

    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    // The text shown while not busy.
    QString label() const { return m_text; }
    void setLabel(const QString& text);

signals:
    void busyChanged(bool busy);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeSpinner();

    QString m_text;
    Spinner* m_spinner = nullptr;
    bool m_busy = false;
    int m_minWidthBefore = 0;
};

// A Button of `kind`: no ripple, a pointing hand, never a dialog's default by focus alone.
QPushButton* button(const QString& text, ButtonKind kind = ButtonKind::Secondary, QWidget* parent = nullptr);
// The same with an 18-pixel icon before the text (white on filled kinds, muted otherwise).
QPushButton* iconButton(const QString& text, Icon icon, ButtonKind kind = ButtonKind::Secondary, QWidget* parent = nullptr);
void setButtonKind(QPushButton* b, ButtonKind kind);

} // namespace desk
