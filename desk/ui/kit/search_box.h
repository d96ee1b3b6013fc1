#pragma once

#include "desk/ui/theme/icons.h"

#include <QLineEdit>
#include <functional>

namespace desk {

// A single-line search input `width` wide with an icon (a magnifier unless told) and the hint:
// `onChanged` on every edit, `onSubmit` on Enter. A 2D scanner's group separator (Ctrl+], or
// ASCII 29 typed, pasted or committed) stays in the text as the mark kGroupSeparatorMark ("␝",
// desk/core/text/gs1.h), which parseGs1 reads as the separator; a plain QLineEdit drops it.
class SearchBox : public QLineEdit
{
    Q_OBJECT
public:
    struct Options
    {
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmit;
        QString hint;
        bool autofocus = false;
        int width = 320; // 0: stretch
        Icon icon = Icon::Search;
    };

    explicit SearchBox(Options options, QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The key a scanner sends for the group separator: Ctrl+] (whatever the keyboard layout
    // makes of it) or a key whose text is ASCII 29.
    static bool isSeparatorKey(const QKeyEvent* e);

    Options m_options;
    bool m_focusedOnce = false;
};

} // namespace desk
