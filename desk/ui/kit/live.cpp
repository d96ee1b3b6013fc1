#include "desk/ui/kit/live.h"

#include "desk/core/db/local_db.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"

#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace desk {

namespace {

// Over data of earlier inputs while the new answer is read: the data shows through,
// faded, with the spinner in the middle; a click on it reaches nothing beneath.
class StaleMark : public QWidget
{
public:
    explicit StaleMark(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("liveStale"));
        auto* centre = new QVBoxLayout(this);
        centre->addStretch(1);
        centre->addWidget(new Spinner(22), 0, Qt::AlignCenter);
        centre->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor veil = color::white;
        veil.setAlphaF(0.6);
        QPainter p(this);
        p.fillRect(rect(), veil);
    }
};

} // namespace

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

void LiveBase::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_staleMark)
        m_staleMark->setGeometry(rect());
}

void LiveBase::answered(int ticket)
{
    m_answered = ticket;
    setStale(false);
}

void LiveBase::setStale(bool stale)
{
    m_stale = stale;
    if (stale && !m_staleMark)
        m_staleMark = new StaleMark(this);
    if (!m_staleMark)
        return;
    if (stale) {
        m_staleMark->setGeometry(rect());
        m_staleMark->raise();
    }
    m_staleMark->setVisible(stale);
}

bool LiveBase::staleShown() const { return m_stale && m_staleMark && m_staleMark->isVisibleTo(this); }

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
    if (!m_connection)
        return;
    reload();
    // What is shown answers the earlier inputs: faded under the spinner until the new
    // answer (a load answering at once shows none).
    if (loading() && m_hasData && !m_error)
        setStale(true);
}

void LiveBase::setContent(QWidget* content)
{
    if (!content)
        return;
    // The same view updated in place may have been behind an error or the spinner of a retry.
    QWidget* old = content == m_content ? nullptr : m_content;
    if (old || !m_content) {
        m_content = content;
        m_stack->addWidget(content);
    }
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
    const bool stale = m_stale;
    answered(ticket);
    const QString text = errorText(error);
    if (!m_hasData || stale) {
        // Nothing to keep on screen (none yet, or only what answered other inputs): the
        // spinner or the faded data give way to the reason and a retry.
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
