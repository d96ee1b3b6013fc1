#pragma once

#include "desk/ui/theme/icons.h"

#include <QLineEdit>
#include <functional>

namespace desk {

// A single-line search input `width` wide with an icon (a magnifier unless told) and the hint:
// `onChanged` on every edit, `onSubmit` on Enter.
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
    void showEvent(QShowEvent* e) override;

private:
    Options m_options;
    bool m_focusedOnce = false;
};

} // namespace desk
