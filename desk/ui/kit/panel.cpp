#include "desk/ui/kit/panel.h"

#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace desk {

Panel::Panel(Options options, QWidget* parent)
    : QFrame(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("deskPanel"));
    setStyleSheet(QStringLiteral("QFrame#deskPanel { background: %2; border: 1px solid %1; border-radius: 10px; }"
                                 " QFrame#deskPanelDivider { background: %1; border: none; }")
                      .arg(color::line.name(), color::white.name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);
    if (!m_options.title.isEmpty()) {
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(16, 10, 16, 10);
        titleRow->setSpacing(8);
        m_title = styledLabel(m_options.title, ts(15, color::ink, std::nullopt, QFont::DemiBold), this);
        m_title->setMinimumHeight(28);
        titleRow->addWidget(m_title, 1);
        if (m_options.trailing) {
            m_options.trailing->setParent(this);
            titleRow->addWidget(m_options.trailing, 0, Qt::AlignVCenter);
        }
        col->addLayout(titleRow);
        auto* divider = new QFrame(this);
        divider->setObjectName(QStringLiteral("deskPanelDivider"));
        divider->setFixedHeight(1);
        col->addWidget(divider);
    }
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(m_options.inset);
    m_body->setSpacing(0);
    col->addLayout(m_body, m_options.expand ? 1 : 0);
    if (!m_options.expand)
        col->addStretch(0);
    setChild(m_options.child);
    setSizePolicy(QSizePolicy::Preferred, m_options.expand ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

void Panel::setChild(QWidget* child)
{
    if (m_child == child)
        return;
    if (m_child) {
        m_body->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (m_child) {
        m_child->setParent(this);
        m_body->addWidget(m_child, m_options.expand ? 1 : 0);
    }
}

void Panel::setTitle(const QString& title)
{
    if (m_title)
        m_title->setText(title);
}

} // namespace desk
