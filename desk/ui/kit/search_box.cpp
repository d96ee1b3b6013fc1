#include "desk/ui/kit/search_box.h"

#include "desk/core/text/gs1.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QAction>
#include <QKeyEvent>
#include <QTimer>
#include <QValidator>

namespace desk {

namespace {

// Every edit but setText passes here (typing, paste, drop, input methods): ASCII 29 becomes
// the mark in place, the caret where it was.
class SeparatorMark : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input.replace(QChar(kGroupSeparator), QChar(kGroupSeparatorMark));
        return Acceptable;
    }
};

} // namespace

SearchBox::SearchBox(Options options, QWidget* parent)
    : QLineEdit(parent)
    , m_options(std::move(options))
{
    setPlaceholderText(m_options.hint);
    addAction(deskIcon(m_options.icon, color::faint, 18), QLineEdit::LeadingPosition);
    setClearButtonEnabled(false);
    setValidator(new SeparatorMark(this));
    if (m_options.width > 0)
        setFixedWidth(m_options.width);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_options.onChanged)
            m_options.onChanged(t);
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (m_options.onSubmit)
            m_options.onSubmit(text());
    });
}

bool SearchBox::isSeparatorKey(const QKeyEvent* e)
{
    if (e->text() == QChar(kGroupSeparator))
        return true;
    // Ctrl alone: Ctrl+Alt is AltGr on Windows, which types a plain "]" on many layouts.
    const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != Qt::ControlModifier)
        return false;
    // Qt reports the Latin key of a non-Latin layout (Arabic) when Ctrl is held.
    if (e->key() == Qt::Key_BracketRight)
        return true;
#ifdef Q_OS_WIN
    // The "]" key of a US keyboard: its virtual key, and its place (scan code), where a
    // keyboard-wedge scanner presses it whatever the layout.
    constexpr quint32 kVkOem6 = 0xDD;
    constexpr quint32 kScanRightBracket = 0x1B;
    return e->nativeVirtualKey() == kVkOem6 || e->nativeScanCode() == kScanRightBracket;
#else
    return false;
#endif
}

bool SearchBox::event(QEvent* e)
{
    // A window shortcut must not take the scanner's Ctrl+] from the box.
    if (e->type() == QEvent::ShortcutOverride && isSeparatorKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QLineEdit::event(e);
}

void SearchBox::keyPressEvent(QKeyEvent* e)
{
    if (isSeparatorKey(e)) {
        insert(QString(QChar(kGroupSeparatorMark)));
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void SearchBox::showEvent(QShowEvent* e)
{
    QLineEdit::showEvent(e);
    if (m_options.autofocus && !m_focusedOnce) {
        m_focusedOnce = true;
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    }
}

} // namespace desk
