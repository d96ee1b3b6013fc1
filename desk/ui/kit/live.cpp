#include "desk/ui/kit/live.h"

#include "desk/core/db/local_db.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"

#include <QPushButton>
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
    // Before the first answer, a retry after a failure shows the spinner again.
    if (m_error) {
        m_stack->setCurrentWidget(m_loading);
        m_stack->removeWidget(m_error);
        m_error->deleteLater();
        m_error = nullptr;
    }
    startLoad(++m_ticket);
}

QString LiveBase::errorShown() const
{
    if (!m_error)
        return {};
    auto* state = qobject_cast<EmptyState*>(m_error);
    return state ? state->message() : QString();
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
    if (m_error) {
        m_stack->removeWidget(m_error);
        m_error->deleteLater();
        m_error = nullptr;
    }
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
}

void LiveBase::failed(int ticket, const QString& error)
{
    // An older load's failure is as stale as its answer: a newer load runs or ran.
    if (!isCurrent(ticket))
        return;
    answered(ticket);
    const QString text = errorText(error);
    if (!m_hasData) {
        // Nothing to keep on screen: the spinner gives way to the reason and a retry.
        auto* retry = button(QStringLiteral("إعادة المحاولة"));
        retry->setObjectName(QStringLiteral("liveRetry"));
        auto* state = new EmptyState({ .icon = Icon::Warning,
                                       .title = QStringLiteral("تعذّر تحميل البيانات"),
                                       .message = text,
                                       .action = retry });
        connect(retry, &QPushButton::clicked, this, &LiveBase::reload);
        if (m_error) {
            m_stack->removeWidget(m_error);
            m_error->deleteLater();
        }
        m_error = state;
        m_error->setObjectName(QStringLiteral("liveError"));
        m_stack->addWidget(m_error);
        m_stack->setCurrentWidget(m_error);
    }
    emit loadFailed(text);
}

} // namespace desk
