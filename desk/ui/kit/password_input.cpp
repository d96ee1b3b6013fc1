#include "desk/ui/kit/password_input.h"

#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

namespace desk {

PasswordInput::PasswordInput(const QString& label, QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (!label.isEmpty())
        col->addWidget(styledLabel(label, ts(13, color::muted, std::nullopt, QFont::DemiBold), this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("passwordInput"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_eye = m_edit->addAction(deskIcon(Icon::Eye, color::muted, 18), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("passwordEye"));
    connect(m_eye, &QAction::triggered, this, [this] { setTextHidden(!textHidden()); });
    connect(m_edit, &QLineEdit::returnPressed, this, &PasswordInput::submitted);
    col->addWidget(m_edit);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTextHidden(true);
}

void PasswordInput::setTextHidden(bool hidden)
{
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(deskIcon(hidden ? Icon::Eye : Icon::EyeOff, color::muted, 18));
    m_eye->setToolTip(hidden ? QStringLiteral("إظهار كلمة المرور") : QStringLiteral("إخفاء كلمة المرور"));
}

void PasswordInput::focusInput()
{
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->selectAll();
}

} // namespace desk
