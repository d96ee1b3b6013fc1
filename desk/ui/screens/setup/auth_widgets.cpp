#include "desk/ui/screens/setup/auth_widgets.h"

#include "desk/core/api/api_error.h"
#include "desk/core/util/user_error.h"

#include "desk/ui/kit/split_screen.h"
#include "desk/ui/kit/text.h"

#include <QLayout>
#include <QResizeEvent>

namespace desk {

QString failureText(std::exception_ptr error)
{
    const QString unexpected = QStringLiteral("حدث خطأ غير متوقع: ");
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.message();
    } catch (const UserError& e) {
        return e.message(); // a complete sentence already (a store that failed, a refusal)
    } catch (const std::exception& e) {
        return unexpected + errorText(e);
    } catch (...) {
        return unexpected + QStringLiteral("خطأ غير معروف.");
    }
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
