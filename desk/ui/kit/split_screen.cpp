#include "desk/ui/kit/split_screen.h"

#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "3.6.0"
#endif

namespace desk {

namespace {

QScrollArea* scrollOf(QWidget* content, QWidget* parent)
{
    auto* s = new QScrollArea(parent);
    s->setFrameShape(QFrame::NoFrame);
    s->setWidgetResizable(true);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s->setWidget(content);
    return s;
}

QLabel* wordmark(int height, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(wordmarkPixmap(height));
    return l;
}

// The side pane: wordmark, product chip, headline, features, version.
QWidget* sidePane(const SplitScreen::Options& o, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("splitSide"));
    pane->setStyleSheet(QStringLiteral("QWidget#splitSide { background: %1; border-right: 1px solid %2; }"
                                       " QLabel#productChip { background: %3; border: 1px solid %2; border-radius: 14px;"
                                       " padding: 4px 12px; }"
                                       " QLabel#featureIcon { background: %3; border: 1px solid %2; border-radius: 8px; }")
                            .arg(color::side.name(), color::line.name(), color::white.name()));
    pane->setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(48, 44, 48, 32);
    col->setSpacing(0);
    col->addWidget(wordmark(28, pane), 0, Qt::AlignLeading);
    col->addStretch(2);

    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(0);
    auto* chip = new QWidget(pane);
    auto* chipLay = new QHBoxLayout(chip);
    chipLay->setContentsMargins(0, 0, 0, 0);
    chipLay->setSpacing(6);
    auto* chipIcon = new QLabel(chip);
    chipIcon->setPixmap(iconPixmap(Icon::Pharmacy, color::accent, 16));
    auto* chipText = styledLabel(QStringLiteral("فيلمورا للصيدليات"), ts(13, color::ink, std::nullopt, QFont::DemiBold), chip);
    chipLay->addWidget(chipIcon);
    chipLay->addWidget(chipText);
    chip->setObjectName(QStringLiteral("productChipBox"));
    chip->setStyleSheet(QStringLiteral("QWidget#productChipBox { background: %1; border: 1px solid %2; border-radius: 15px; }")
                            .arg(color::white.name(), color::line.name()));
    chip->setAttribute(Qt::WA_StyledBackground);
    chipLay->setContentsMargins(12, 5, 12, 5);
    chipRow->addWidget(chip);
    chipRow->addStretch(1);
    col->addLayout(chipRow);
    col->addSpacing(18);

    const TextStyle head = display(34);
    auto* headline = styledLabel(o.headline, head, pane, true);
    col->addWidget(headline);
    col->addSpacing(26);

    for (const auto& [icon, text] : o.features) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* box = new QLabel(pane);
        box->setObjectName(QStringLiteral("featureIcon"));
        box->setFixedSize(32, 32);
        box->setAlignment(Qt::AlignCenter);
        box->setPixmap(iconPixmap(icon, color::muted, 17));
        line->addWidget(box, 0, Qt::AlignTop);
        auto* t = styledLabel(text, ts(14.5, color::ink, 1.5), pane, true);
        line->addWidget(t, 1, Qt::AlignVCenter);
        col->addLayout(line);
        col->addSpacing(12);
    }
    col->addStretch(3);
    col->addWidget(styledLabel(QStringLiteral("الإصدار ") + QLatin1String(VELMORA_VERSION), ts(12.5, color::faint), pane));
    return pane;
}

} // namespace

SplitScreen::SplitScreen(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("deskSplitScreen"));
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    // Wide: the form pane then the side pane, start to end (right to left).
    m_widePage = new QWidget(this);
    auto* wideRow = new QHBoxLayout(m_widePage);
    wideRow->setContentsMargins(0, 0, 0, 0);
    wideRow->setSpacing(0);
    auto* formPane = new QWidget;
    auto* formCol = new QVBoxLayout(formPane);
    formCol->setContentsMargins(24, 32, 24, 32);
    formCol->addStretch(1);
    m_formHolderWide = new QWidget(formPane);
    m_formHolderWide->setFixedWidth(kFormWidth);
    auto* holderLay = new QVBoxLayout(m_formHolderWide);
    holderLay->setContentsMargins(0, 0, 0, 0);
    formCol->addWidget(m_formHolderWide, 0, Qt::AlignHCenter);
    formCol->addStretch(1);
    m_formScroll = scrollOf(formPane, m_widePage);
    wideRow->addWidget(m_formScroll, 5);
    wideRow->addWidget(sidePane(m_options, m_widePage), 4);
    stack->addWidget(m_widePage);

    // Narrow: one column, header above the form.
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(24, 28, 24, 28);
    col->setSpacing(0);
    col->addWidget(wordmark(24, column), 0, Qt::AlignLeading);
    col->addSpacing(16);
    auto* head = styledLabel(m_options.headline, display(24), column, true);
    col->addWidget(head);
    col->addSpacing(22);
    m_formHolderNarrow = new QWidget(column);
    m_formHolderNarrow->setMaximumWidth(kFormWidth + 60);
    auto* narrowLay = new QVBoxLayout(m_formHolderNarrow);
    narrowLay->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_formHolderNarrow);
    col->addStretch(1);
    m_narrowPage = scrollOf(column, this);
    stack->addWidget(m_narrowPage);

    arrange(width() >= kWideFrom);
}

void SplitScreen::arrange(bool wide)
{
    if (m_arranged && wide == m_wide)
        return;
    m_arranged = true;
    m_wide = wide;
    QWidget* holder = wide ? m_formHolderWide : m_formHolderNarrow;
    if (m_options.form) {
        const bool hadFocus = m_options.form->isAncestorOf(QApplication::focusWidget());
        QWidget* focused = hadFocus ? QApplication::focusWidget() : nullptr;
        m_options.form->setParent(holder);
        holder->layout()->addWidget(m_options.form);
        m_options.form->show();
        if (focused)
            focused->setFocus(Qt::OtherFocusReason);
    }
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(wide ? m_widePage : m_narrowPage);
}

void SplitScreen::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    arrange(e->size().width() >= kWideFrom);
}

} // namespace desk
