#include "desk/ui/kit/live.h"

#include "desk/core/db/local_db.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace desk {

LiveBase::LiveBase(LocalDb* db, QVariantList deps, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_deps(std::move(deps))
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_loading = new QWidget(this);
    auto* centre = new QVBoxLayout(m_loading);
    centre->addStretch(1);
    centre->addWidget(new Spinner(22), 0, Qt::AlignCenter);
    centre->addStretch(1);
    m_stack->addWidget(m_loading);

    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &LiveBase::reload);
}

LiveBase::~LiveBase()
{
    if (m_connection)
        disconnect(m_connection);
}

void LiveBase::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_connection && m_db) {
        m_connection = connect(m_db.data(), &LocalDb::changed, this, &LiveBase::onChanged);
        reload();
    }
}

void LiveBase::onChanged()
{
    // The first announcement of a burst arms the timer; the rest ride along.
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

void LiveBase::reload()
{
    m_coalesce.stop();
    startLoad(++m_ticket);
}

void LiveBase::setDeps(const QVariantList& deps)
{
    if (deps == m_deps)
        return;
    m_deps = deps;
    if (m_connection)
        reload();
}

void LiveBase::setContent(QWidget* content)
{
    if (content == m_content || !content)
        return;
    QWidget* old = m_content;
    m_content = content;
    m_stack->addWidget(content);
    m_stack->setCurrentWidget(content);
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
}

void LiveBase::failed(int ticket, const QString& error)
{
    Q_UNUSED(ticket);
    emit loadFailed(errorText(error));
}

} // namespace desk
