/*
 * Delivers each dialog's result to its callback once, whichever comes first: finishing, dismissal
 * or destruction. All three go through answer(), and m_answered turns the later ones into no-ops.
 */
#include "desk/ui/kit/dialogs.h"

#include <QCoreApplication>
#include <QPointer>

namespace desk {

DeskDialog::DeskDialog(QWidget* owner)
    : QDialog(owner)
{
    setLayoutDirection(Qt::RightToLeft);
    connect(this, &QDialog::finished, this, [this](int result) { answer(result == QDialog::Accepted, false); });
}

DeskDialog::~DeskDialog() { answer(false, true); }

void DeskDialog::onAnswer(std::function<void(bool)> done) { m_done = std::move(done); }

void DeskDialog::answer(bool yes, bool later)
{
    if (m_answered)
        return;
    m_answered = true;
    // The callback is moved out before it runs, so it may close or delete the dialog.
    auto done = std::exchange(m_done, {});
    if (!done)
        return;
    if (!later) {
        done(yes);
        return;
    }
    // Posted to the application, which outlives every dialog and page.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done), yes] { done(yes); }, Qt::QueuedConnection);
}

void DeskDialog::dismiss()
{
    answer(false, true);
    hide();
    deleteLater();
}

void closeDialogs(QWidget* owner)
{
    if (!owner)
        return;
    // Closing one dialog can destroy another in this list, such as one nested inside it; QPointer
    // then reads null.
    for (const QPointer<QDialog> d : owner->findChildren<QDialog*>()) {
        if (!d)
            continue;
        if (auto* own = qobject_cast<DeskDialog*>(d.data()))
            own->dismiss();
        else if (d->isVisible())
            d->reject();
    }
}

} // namespace desk
