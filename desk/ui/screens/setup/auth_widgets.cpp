#include "desk/ui/screens/setup/auth_widgets.h"

#include "desk/core/api/api_error.h"

#include "desk/ui/kit/split_screen.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace desk {

QString failureText(std::exception_ptr error)
{
    const QString unexpected = QStringLiteral("حدث خطأ غير متوقع: ");
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return unexpected + errorText(e);
    } catch (...) {
        return unexpected + QStringLiteral("خطأ غير معروف.");
    }
}

PasswordInput::PasswordInput(const QString& label, QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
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

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_text(text)
{
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setButtonKind(this, ButtonKind::Primary);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner = new Spinner(18, color::white, this);
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_text);
    m_spinner->setVisible(busy);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

QSize FormColumn::sizeHint() const
{
    QLayout* lay = layout();
    if (!lay)
        return QWidget::sizeHint();
    const int w = width() > 0 && testAttribute(Qt::WA_Resized) ? width() : SplitScreen::kFormWidth;
    return { w, lay->totalHeightForWidth(w) };
}

void FormColumn::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (e->oldSize().width() != e->size().width())
        updateGeometry(); // the wrapped texts take another height at this width
}

void setEmailInput(QLineEdit* edit)
{
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
}

} // namespace desk
