#pragma once

#include <QDialog>
#include <functional>

class QWidget;

namespace desk {

// A dialog of the kit. It belongs to the widget that opened it (its `owner`, a page or a
// screen): it is the owner's child, so it goes with it, and closeDialogs() closes it
// when the owner is discarded. It answers exactly once: at once when the user answers,
// and "no" when it goes unanswered, then always later from the event loop, so a waiting
// caller never resumes inside a destructor or in the middle of a screen change.
class DeskDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DeskDialog(QWidget* owner);
    ~DeskDialog() override;

    // Receives the answer: true when accepted.
    void onAnswer(std::function<void(bool)> done);
    bool answered() const { return m_answered; }

    // The owner goes: hides now, answers no from the event loop, and is deleted later.
    // Unlike reject(), nothing of the dialog can refuse it.
    virtual void dismiss();

protected:
    void answer(bool yes, bool later);

private:
    std::function<void(bool)> m_done;
    bool m_answered = false;
};

// Closes every dialog that belongs to `owner` or to a widget inside it: kit dialogs are
// dismissed (answering no), other dialogs rejected. Called when a screen or a page is
// discarded, before it is deleted.
void closeDialogs(QWidget* owner);

} // namespace desk
