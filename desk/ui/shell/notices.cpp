#include "desk/ui/shell/notices.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace desk {

namespace {

// A price tag: a pentagon pointing to the start side with a hole.
void paintTag(QPainter& p, const QRectF& r, const QColor& c)
{
    // The shape is laid out on a 24 by 24 grid scaled to the width of the rectangle. For a 20
    // pixel icon u is about 0.83, so the pen is 1.5 pixels wide and the tip at (3, 12) lands 2.5
    // pixels from the left and 10 from the top. The painter's state is restored for the caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = r.width() / 24.0;
    QPen pen(c, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tag;
    const auto at = [&](qreal x, qreal y) { return QPointF(r.left() + x * u, r.top() + y * u); };
    tag.moveTo(at(3, 12));
    tag.lineTo(at(9, 5));
    tag.lineTo(at(21, 5));
    tag.lineTo(at(21, 19));
    tag.lineTo(at(9, 19));
    tag.closeSubpath();
    p.drawPath(tag);
    p.drawEllipse(at(10, 12), 1.6 * u, 1.6 * u);
    p.restore();
}

// One notice: kind icon, title, body and time; clickable while unread.
class NoticeRow : public QWidget
{
public:
    // The read state is fixed for the life of the row; a notice that becomes read gets a new row
    // from rebuild().
    NoticeRow(const QVariantMap& notice, QWidget* parent)
        : QWidget(parent)
        , m_kind(s(notice.value(QStringLiteral("kind"))))
        , m_read(notice.value(QStringLiteral("read")).toBool())
    {
        setObjectName(QStringLiteral("noticeRow"));
        setProperty("noticeId", s(notice.value(QStringLiteral("id"))));
        setProperty("unread", !m_read);
        if (!m_read)
            setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which the highlight in
        // paintEvent() needs. Read rows have no highlight.
        setAttribute(Qt::WA_Hover, !m_read);

        auto* row = new QHBoxLayout(this);
        // Room for the icon at the start side; layout margins are not mirrored.
        if (isRightToLeft())
            row->setContentsMargins(12, 12, 44, 12);
        else
            row->setContentsMargins(44, 12, 12, 12);
        row->setSpacing(0);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        const QString title = s(notice.value(QStringLiteral("title")));
        auto* titleLabel = styledLabel(title, ts(14.5, color::ink, std::nullopt, m_read ? QFont::Normal : QFont::DemiBold),
                                       this, true);
        titleLabel->setObjectName(QStringLiteral("noticeTitle"));
        titleLabel->setTextFormat(Qt::PlainText);
        text->addWidget(titleLabel);
        const QString body = s(notice.value(QStringLiteral("body")));
        // An empty body gets no label, so it leaves no gap between the title and the time.
        if (!body.isEmpty()) {
            auto* bodyLabel = styledLabel(body, ts(13.5, color::muted), this, true);
            bodyLabel->setObjectName(QStringLiteral("noticeBody"));
            bodyLabel->setTextFormat(Qt::PlainText);
            text->addWidget(bodyLabel);
        }
        auto* when = styledLabel(NoticesPanel::timeText(notice.value(QStringLiteral("at"))), ts(12, color::faint), this);
        when->setObjectName(QStringLiteral("noticeTime"));
        // Latin digits, but placed at the start side like the lines above.
        when->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
        text->addWidget(when);
        row->addLayout(text, 1);
    }

    // Set by the panel after construction; while it is empty, clicks do nothing.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!m_read && underMouse())
            p.fillRect(rect(), color::side);
        const qreal size = 20;
        // The icon sits in the wide margin reserved by the constructor. In a right-to-left row 500
        // wide it covers 468 to 488, and the text ends at 456, which leaves a gap of 12.
        const qreal x = isRightToLeft() ? width() - 12 - size : 12;
        NoticesPanel::paintKind(p, m_kind, QRectF(x, 14, size, size), m_read ? color::faint : color::ink);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release, and only if the pointer is still over the row, so dragging off before
        // letting go cancels the click.
        if (!m_read && onClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onClick();
    }

private:
    QString m_kind;
    bool m_read;
};

} // namespace

void NoticesPanel::paintKind(QPainter& p, const QString& kind, const QRectF& rect, const QColor& color)
{
    // The offer tag is drawn by hand instead of through an Icon. A kind that matches none of the
    // names below, an empty one included, gets the bell.
    if (kind == QLatin1String("offer")) {
        paintTag(p, rect, color);
        return;
    }
    Icon icon = Icon::Bell;
    if (kind == QLatin1String("order"))
        icon = Icon::Truck;
    else if (kind == QLatin1String("stock"))
        icon = Icon::Box;
    else if (kind == QLatin1String("money"))
        icon = Icon::Cash;
    else if (kind == QLatin1String("patient"))
        icon = Icon::User;
    paintIcon(p, icon, rect, color);
}

QString NoticesPanel::timeText(const QVariant& at)
{
    return dateFmt(parseUtc(at), true);
}

NoticesPanel::NoticesPanel(Desk& desk, QWidget* parent)
    : QDialog(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("noticesPanel"));
    setWindowTitle(QStringLiteral("التنبيهات"));
    // Set before the rows exist, because NoticeRow chooses its margins from the inherited
    // direction in its constructor.
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(14);

    auto* head = new QHBoxLayout;
    auto* title = styledLabel(QStringLiteral("التنبيهات"), ts(18, color::ink, std::nullopt, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("noticesTitle"));
    head->addWidget(title);
    head->addStretch(1);
    m_markAll = button(QStringLiteral("تعليم الكل كمقروء"), ButtonKind::Ghost, this);
    m_markAll->setObjectName(QStringLiteral("markAllRead"));
    m_markAll->setCursor(Qt::PointingHandCursor);
    connect(m_markAll, &QPushButton::clicked, this, [this] {
        // Called without an id here, whereas a row passes the id of its own notice.
        auto task = m_desk.readNotices();
        Q_UNUSED(task);
    });
    head->addWidget(m_markAll);
    column->addLayout(head);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("noticesBody"));
    // The fixed size keeps the dialog from resizing when a rebuild changes the number of rows or
    // empties the list.
    m_content->setFixedSize(520, 460);
    m_body = new QVBoxLayout(m_content);
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content);

    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    auto* close = button(QStringLiteral("إغلاق"), ButtonKind::Secondary, this);
    close->setObjectName(QStringLiteral("closeNotices"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    foot->addWidget(close);
    column->addLayout(foot);

    // Connected with the panel as receiver, so the connection ends when the panel is deleted.
    connect(&m_desk, &Desk::changed, this, &NoticesPanel::rebuild);
    rebuild();
}

QList<QWidget*> NoticesPanel::rows() const
{
    // Rows of an earlier build wait hidden for their deferred deletion: they are not the list.
    QList<QWidget*> rows = m_content->findChildren<QWidget*>(QStringLiteral("noticeRow"));
    rows.removeIf([this](const QWidget* row) { return !row->isVisibleTo(m_content); });
    return rows;
}

void NoticesPanel::rebuild()
{
    m_markAll->setVisible(m_desk.unread() > 0);

    // Keep the reader's place in the list across rebuilds.
    int scrolled = 0;
    if (auto* old = m_content->findChild<QScrollArea*>())
        scrolled = old->verticalScrollBar()->value();
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }

    const QVariantList notices = m_desk.notices();
    if (notices.isEmpty()) {
        auto* none = styledLabel(QStringLiteral("لا تنبيهات."), ts(14, color::muted), m_content);
        none->setObjectName(QStringLiteral("noNotices"));
        none->setAlignment(Qt::AlignCenter);
        m_body->addWidget(none, 1);
        return;
    }

    auto* scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("noticesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("noticesList"));
    list->setStyleSheet(QStringLiteral("QWidget#noticesList { background: %1; }").arg(color::white.name()));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype k = 0; k < notices.size(); ++k) {
        if (k > 0) {
            rows->addWidget(new Divider(list));
        }
        const QVariantMap notice = notices[k].toMap();
        auto* row = new NoticeRow(notice, list);
        const QString id = s(notice.value(QStringLiteral("id")));
        row->onClick = [this, id] {
            // Out of the click: the answer rebuilds this list and deletes the row.
            QTimer::singleShot(0, this, [this, id] {
                auto task = m_desk.readNotices(id);
                Q_UNUSED(task);
            });
        };
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    m_body->addWidget(scroll);
    if (scrolled > 0)
        QTimer::singleShot(0, scroll, [scroll, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); });
}

NoticesPanel* showNotices(QWidget* context, Desk& desk)
{
    {
        // The result is not awaited: the panel opens with the notices the session already holds,
        // and a later change signal fills in the rest.
        auto task = desk.loadNotices();
        Q_UNUSED(task);
    }
    // Owned by the context (the shell): locking or a change of user closes it with the shell.
    auto* panel = new NoticesPanel(desk, context);
    // Closing the panel deletes it, so a caller that keeps the returned pointer needs a guarded
    // one, as DeskShell has.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the caller's event handling goes on while the
    // panel is shown.
    panel->open();
    return panel;
}

} // namespace desk
