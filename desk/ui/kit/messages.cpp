/*
 * Shows short notices over a window and asks yes/no questions in a modal dialog. Toasts are kept
 * in no list: a strip is a named direct child of its window, and toast() and currentToast() find
 * it again by that name, which lets a new toast replace the one before. confirm() comes in two
 * forms; the awaited one calls the callback one and suspends until the answer arrives, so neither
 * needs a nested event loop.
 */
#include "desk/ui/kit/messages.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/dialogs.h"
#include "desk/ui/kit/pending.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace desk {

namespace {

// Also spelled out in the style sheet selector below; the two must change together or the strip
// loses its background.
const char* const kToastName = "deskToast";

// The message strip: floats over the bottom of its window, follows its resizes.
class ToastStrip : public QFrame
{
public:
    ToastStrip(QWidget* window, const QString& message, bool error)
        : QFrame(window)
    {
        setObjectName(QLatin1String(kToastName));
        // The class is local to this file and currentToast() returns a plain QWidget, so these
        // properties are how a caller can read the message and its kind.
        setProperty("message", message);
        setProperty("error", error);
        setStyleSheet(QStringLiteral("QFrame#deskToast { background: %1; border-radius: 10px; }").arg(color::ink.name()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(10);
        auto* icon = new QLabel(this);
        icon->setFixedSize(20, 20);
        icon->setPixmap(iconPixmap(error ? Icon::Error : Icon::CheckCircle, error ? color::toastError : color::toastOk, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        m_text = styledLabel(message, ts(14, color::white, std::nullopt, QFont::Medium), this, true);
        m_text->setLayoutDirection(Qt::RightToLeft);
        row->addWidget(m_text, 1);
        window->installEventFilter(this);
        place();
        // Errors stay 5 seconds, other messages 3. With the strip as context, the timer lapses if
        // the strip is deleted earlier, as when a newer toast replaces it.
        QTimer::singleShot(error ? 5000 : 3000, this, [this] { dismiss(); });
    }

    void dismiss()
    {
        // Hidden at once because deleteLater() waits for the event loop, and currentToast() skips
        // hidden strips.
        hide();
        deleteLater();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parentWidget() && e->type() == QEvent::Resize)
            place();
        return QFrame::eventFilter(watched, e);
    }

private:
    void place()
    {
        const QWidget* w = parentWidget();
        // A window of 1000 by 700 and a strip 50 high give width 460, x 270 and y 626; a window
        // 400 wide gives width 368.
        const int width = qMin(460, w->width() - 32);
        // Wrapped text gets taller as it narrows, so the height is asked for the chosen width.
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
        setGeometry((w->width() - width) / 2, w->height() - height - 24, width, height);
        raise();
    }

    QLabel* m_text = nullptr;
};

// A null context yields null, which makes toast() do nothing and currentToast() answer null.
QWidget* windowOf(QWidget* context) { return context ? context->window() : nullptr; }

} // namespace

QWidget* currentToast(QWidget* context)
{
    QWidget* w = windowOf(context);
    if (!w)
        return nullptr;
    // ToastStrip declares no Q_OBJECT, so the search goes by QFrame and the object name.
    for (auto* strip : w->findChildren<QFrame*>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly)) {
        if (!strip->isHidden())
            return strip;
    }
    return nullptr;
}

void toast(QWidget* context, const QString& message, bool error)
{
    QWidget* w = windowOf(context);
    if (!w)
        return;
    for (auto* old : w->findChildren<QFrame*>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto* strip = new ToastStrip(w, message, error);
    strip->show();
}

void confirm(QWidget* context, const QString& title, const QString& message, const QString& confirmLabel, bool danger,
    std::function<void(bool)> done)
{
    auto* dialog = new DeskDialog(context);
    dialog->setObjectName(QStringLiteral("deskConfirm"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 22, 24, 20);
    col->setSpacing(0);
    col->addWidget(styledLabel(title, ts(18, color::ink, std::nullopt, QFont::DemiBold), dialog));
    col->addSpacing(10);
    auto* text = styledLabel(message, ts(14.5, color::muted, 1.6), dialog, true);
    text->setFixedWidth(420);
    col->addWidget(text);
    col->addSpacing(22);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto* cancel = button(QStringLiteral("إلغاء"), ButtonKind::Secondary, dialog);
    auto* ok = button(confirmLabel, danger ? ButtonKind::Danger : ButtonKind::Primary, dialog);
    ok->setObjectName(QStringLiteral("confirmButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter with the focus nowhere in particular confirms; on a focused button it presses that one.
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    col->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Registered before show(), so the receiver is in place before the user can answer.
    dialog->onAnswer(std::move(done));

    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    ok->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> confirm(QWidget* context, QString title, QString message, QString confirmLabel, bool danger)
{
    Pending<bool> pending;
    // The sixth argument selects the callback overload, so this does not call itself.
    confirm(context, title, message, confirmLabel, danger, pending.resolver());
    co_return co_await pending;
}

} // namespace desk
