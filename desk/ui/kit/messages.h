#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace desk {

// Shows `message` in the strip at the bottom of the context's window, with a check
// icon (or an error icon when `error`), replacing the strip already shown at once.
// It stays 3 seconds, 5 seconds for an error.
void toast(QWidget* context, const QString& message, bool error = false);

// The strip currently shown in the context's window, if any (tests read its text).
QWidget* currentToast(QWidget* context);

// A window-modal question with "إلغاء" and `confirmLabel`; the confirm button has the
// focus, so Enter confirms, while Enter on a focused "إلغاء" cancels; drawn in danger red
// when `danger`. Esc or closing answers no. The dialog belongs to `context` (a DeskDialog):
// when that page goes, the dialog closes and answers no. No nested event loop: the
// answer arrives through `done` or the returned task.
void confirm(QWidget* context, const QString& title, const QString& message, const QString& confirmLabel, bool danger,
    std::function<void(bool)> done);
QCoro::Task<bool> confirm(QWidget* context, QString title, QString message, QString confirmLabel, bool danger = false);

} // namespace desk
