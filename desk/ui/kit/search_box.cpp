#include "desk/ui/kit/search_box.h"

#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QAction>
#include <QTimer>

namespace desk {

SearchBox::SearchBox(Options options, QWidget* parent)
    : QLineEdit(parent)
    , m_options(std::move(options))
{
    setPlaceholderText(m_options.hint);
    addAction(deskIcon(m_options.icon, color::faint, 18), QLineEdit::LeadingPosition);
    setClearButtonEnabled(false);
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

void SearchBox::showEvent(QShowEvent* e)
{
    QLineEdit::showEvent(e);
    if (m_options.autofocus && !m_focusedOnce) {
        m_focusedOnce = true;
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    }
}

} // namespace desk
