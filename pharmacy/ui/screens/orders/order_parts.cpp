#include "pharmacy/ui/screens/orders/order_parts.h"

#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/counts.h"

#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QVBoxLayout>
#include <cmath>

namespace pharmacy::orders {

using namespace desk;

namespace {

// A small square stepper button with an icon.
QPushButton* stepButton(Icon icon, const QString& name, QWidget* parent)
{
    auto* b = new Button(QString(), ButtonKind::Secondary, parent);
    b->setObjectName(name);
    b->setIcon(deskIcon(icon, color::ink, 16));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(32, 32);
    b->setStyleSheet(QStringLiteral("QPushButton#%1 { padding: 0px; min-width: 32px; min-height: 32px; }").arg(name));
    return b;
}

} // namespace

Qty::Qty(qint64 value, std::function<void(qint64)> onChange, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
{
    setObjectName(QStringLiteral("_Qty"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(6);
    // The change is reported from the event loop: the list it lives in is rebuilt by it.
    auto report = [this, onChange](qint64 next) {
        QMetaObject::invokeMethod(this, [onChange, next] { onChange(next); }, Qt::QueuedConnection);
    };
    if (value <= 0) {
        m_add = iconButton(QStringLiteral("أضف"), Icon::Plus, ButtonKind::Secondary, this);
        m_add->setObjectName(QStringLiteral("qtyAdd"));
        m_add->setMinimumHeight(32);
        m_add->setStyleSheet(QStringLiteral("QPushButton#qtyAdd { min-height: 32px; padding: 0px 12px; }"));
        connect(m_add, &QPushButton::clicked, this, [report] { report(1); });
        row->addWidget(m_add);
        return;
    }
    m_minus = stepButton(Icon::Minus, QStringLiteral("qtyMinus"), this);
    connect(m_minus, &QPushButton::clicked, this, [report, value] { report(value - 1); });
    auto* shown = styledLabel(QString::number(value), ts(14, color::ink, std::nullopt, QFont::DemiBold), this);
    shown->setObjectName(QStringLiteral("qtyValue"));
    shown->setAlignment(Qt::AlignCenter);
    shown->setFixedWidth(36);
    m_plus = stepButton(Icon::Plus, QStringLiteral("qtyPlus"), this);
    connect(m_plus, &QPushButton::clicked, this, [report, value] { report(value + 1); });
    // Read from the start side: minus, the value, plus.
    row->addWidget(m_minus);
    row->addWidget(shown);
    row->addWidget(m_plus);
    setFixedWidth(4 + 32 + 6 + 36 + 6 + 32);
}

Offline::Offline(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("_Offline"));
    m_retry = iconButton(QStringLiteral("إعادة المحاولة"), Icon::Sync, ButtonKind::Primary);
    m_retry->setObjectName(QStringLiteral("offlineRetry"));
    connect(m_retry, &QPushButton::clicked, this, [onRetry] { onRetry(); });
    m_state = new EmptyState({ .icon = Icon::WifiOff,
                                .title = QStringLiteral("الطلب من المستودعات يحتاج إنترنت"),
                                .message = message + QStringLiteral("\nالبيع وباقي البرنامج يعملان بدون إنترنت كالمعتاد."),
                                .action = m_retry },
                              this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_state);
}

QString Offline::message() const { return m_state->message(); }

Segments::Segments(const QList<std::pair<QString, Icon>>& parts, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("segments"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "QWidget#segments { background: %1; border: 1px solid %2; border-radius: 10px; }"
        "QPushButton[segment=\"true\"] { min-height: 34px; border: 1px solid transparent; border-radius: 8px;"
        " background: transparent; color: %3; padding: 0px 14px; }"
        "QPushButton[segment=\"true\"]:hover { color: %4; }"
        "QPushButton[segment=\"true\"]:checked { background: %6; color: %4; border-color: %2; }"
        "QPushButton[segment=\"true\"]:focus { border-color: %5; }")
                      .arg(color::side.name(), color::line.name(), color::muted.name(), color::ink.name(),
                          color::accent.name(), color::white.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (int k = 0; k < parts.size(); ++k) {
        auto* b = new Button(parts[k].first, ButtonKind::Secondary, this);
        b->setProperty("segment", true);
        b->setCheckable(true);
        b->setObjectName(QStringLiteral("segment%1").arg(k));
        b->setIcon(deskIcon(parts[k].second, color::ink, 18));
        b->setIconSize(QSize(18, 18));
        connect(b, &QPushButton::clicked, this, [this, k] {
            setCurrent(k);
            emit chosen(k);
        });
        row->addWidget(b);
        m_parts << b;
    }
}

void Segments::setCurrent(int index)
{
    m_current = index;
    for (int k = 0; k < m_parts.size(); ++k)
        m_parts[k]->setChecked(k == index);
}

QColor statusColor(const QString& status)
{
    static const QMap<QString, QColor> colors = {
        { QStringLiteral("sent"), QColor(0x19, 0x19, 0x19) },      { QStringLiteral("confirmed"), QColor(0x1E, 0x54, 0xE6) },
        { QStringLiteral("preparing"), QColor(0x9A, 0x67, 0x00) }, { QStringLiteral("delivered"), QColor(0x7C, 0x3A, 0xED) },
        { QStringLiteral("received"), QColor(0x0F, 0x7B, 0x6C) },  { QStringLiteral("rejected"), QColor(0xC4, 0x30, 0x2B) },
        { QStringLiteral("cancelled"), QColor(0x6B, 0x6A, 0x66) },
    };
    return colors.value(status, QColor(0x6B, 0x6A, 0x66));
}

QString eventLabel(const QString& type)
{
    static const QMap<QString, QString> labels = {
        { QStringLiteral("sent"), QStringLiteral("أُرسلت") },
        { QStringLiteral("seen"), QStringLiteral("شاهدها المستودع") },
        { QStringLiteral("confirmed"), QStringLiteral("أُكدت") },
        { QStringLiteral("preparing"), QStringLiteral("قيد التجهيز") },
        { QStringLiteral("delivered"), QStringLiteral("في الطريق") },
        { QStringLiteral("received"), QStringLiteral("استُلمت") },
        { QStringLiteral("rejected"), QStringLiteral("رُفضت") },
        { QStringLiteral("cancelled"), QStringLiteral("أُلغيت") },
    };
    return labels.value(type, type);
}

namespace {

QDateTime localInstant(const QString& iso)
{
    QDateTime at = QDateTime::fromString(iso.trimmed(), Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(iso.trimmed(), Qt::ISODate);
    return at.isValid() ? at.toLocalTime() : QDateTime();
}

} // namespace

QString orderTime(const QString& iso)
{
    const QDateTime at = localInstant(iso);
    return at.isValid() ? at.toString(QStringLiteral("yyyy/MM/dd  HH:mm")) : QStringLiteral("—");
}

QString eventTime(const QString& iso)
{
    const QDateTime at = localInstant(iso);
    return at.isValid() ? at.toString(QStringLiteral("HH:mm")) : QStringLiteral("—");
}

QString expiryMonth(const QString& expiresOn)
{
    if (expiresOn.size() < 10)
        return QStringLiteral("—");
    const QDate day = QDate::fromString(expiresOn.left(10), QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? day.toString(QStringLiteral("yyyy/MM")) : QStringLiteral("—");
}

QString linePacks(const QVariantMap& line)
{
    const auto whole = [](const QVariant& v) { return std::llround(desk::n(v)); };
    const qint64 packs = whole(line.value(QStringLiteral("packs")));
    QString text = counted(packs, Noun::Pack);
    const qint64 bonus = whole(line.value(QStringLiteral("bonus_packs")));
    if (bonus >= 1)
        text += QStringLiteral(" + ") + QString::number(bonus);
    const QVariant requested = line.value(QStringLiteral("requested_packs"));
    if (requested.isValid() && !requested.isNull() && whole(requested) != packs)
        text += QStringLiteral(" (طلبت ") + QString::number(whole(requested)) + QStringLiteral(")");
    return text;
}

QString plainNumber(const QVariant& value)
{
    const double d = desk::n(value);
    if (d == std::floor(d) && std::abs(d) < 9e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 12);
}

QString productName(const QVariantMap& product)
{
    QString name = desk::s(product.value(QStringLiteral("name")));
    const QString strength = desk::s(product.value(QStringLiteral("strength"))).trimmed();
    if (!strength.isEmpty())
        name += QStringLiteral(" ") + strength;
    return name;
}

namespace {

// Takes all but the last `keep` items out of `layout`; their widgets hide and go at the next turn.
void dropItems(QLayout* layout, int keep)
{
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

void setRows(QBoxLayout* list, const QList<QWidget*>& rows)
{
    dropItems(list, 1);
    int at = 0;
    for (QWidget* row : rows)
        list->insertWidget(at++, row);
}

QWidget* holder(QWidget* child)
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    if (child)
        col->addWidget(child);
    return w;
}

void replaceChild(QWidget* holder, QWidget* child)
{
    dropItems(holder->layout(), 0);
    if (child)
        holder->layout()->addWidget(child);
}

QWidget* centredSpinner()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->addStretch(1);
    col->addWidget(new Spinner(28), 0, Qt::AlignHCenter);
    col->addStretch(1);
    return w;
}

} // namespace pharmacy::orders
