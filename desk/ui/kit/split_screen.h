#pragma once

#include "desk/ui/theme/icons.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <utility>

class QScrollArea;

namespace desk {

// The frame of the first-run screens. At 720 logical pixels and wider: the form pane
// (five ninths, at the start side) with the form centred 380 wide, and the side pane
// (four ninths) with the wordmark, the product chip, the headline and the features,
// and the version at the bottom. Narrower: one scrolling column, a header above the form.
class SplitScreen : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QWidget* form = nullptr;
        QString headline;
        QList<std::pair<Icon, QString>> features;
    };

    static constexpr int kWideFrom = 720;
    static constexpr int kFormWidth = 380;

    explicit SplitScreen(Options options, QWidget* parent = nullptr);

    bool wide() const { return m_wide; }
    QWidget* form() const { return m_options.form; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void arrange(bool wide);

    Options m_options;
    bool m_wide = false;
    bool m_arranged = false;
    QWidget* m_widePage = nullptr;
    QWidget* m_narrowPage = nullptr;
    QScrollArea* m_formScroll = nullptr;
    QWidget* m_formHolderWide = nullptr;
    QWidget* m_formHolderNarrow = nullptr;
};

} // namespace desk
