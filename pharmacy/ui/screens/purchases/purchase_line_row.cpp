#include "pharmacy/ui/screens/purchases/purchase_line_row.h"

#include "desk/core/util/money.h"
#include "desk/ui/kit/digits_formatter.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/purchases.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pharmacy {

using desk::Row;

namespace {

// The table's columns: relative widths, then a 40-wide blank above the remove buttons.
constexpr int kColumns[] = { 4, 1, 1, 2, 2, 2, 2 };
constexpr int kRemoveWidth = 40;
// Narrower inner margins than the theme's, for cells that hold a whole day.
const QString kTightCell = QStringLiteral("QLineEdit { padding: 0px 5px; }");

// The least width of the expiry column, header and cells alike: a whole day shows.
int expiryWidth()
{
    return QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("2029-06-30")) + 18;
}

// An amount as a number cell shows it: empty for 0, else the money format without
// symbol or separators.
QString plainAmount(double amount)
{
    return amount == 0 ? QString() : desk::Money::fmt(amount, {}, false).remove(QLatin1Char(','));
}

QLineEdit* cellEditor(const QString& text, const QString& hint, bool number, const QString& name)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setMinimumWidth(40);
    if (number) {
        edit->setValidator(new desk::DigitsFormatter(edit));
        edit->setLayoutDirection(Qt::LeftToRight);
    }
    return edit;
}

QString itemName(const Row& item)
{
    const QString strength = desk::s(item.value(QStringLiteral("strength"))).trimmed();
    return desk::s(item.value(QStringLiteral("name"))) + (strength.isEmpty() ? QString() : QStringLiteral("  ") + strength);
}

} // namespace

LineRow::LineRow(LinePtr line, std::function<void()> onChange, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_line(std::move(line))
{
    setObjectName(QStringLiteral("_LineRow"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 8, 12, 8);
    lay->setSpacing(8);
    const Row& item = m_line->item;
    lay->addWidget(desk::cellWidget(desk::cellText(itemName(item), true,
                                                   counted(Pharmacy::packUnits(item), Noun::Unit) + QStringLiteral(" بالعلبة"))),
                   kColumns[0]);
    m_packs = cellEditor(QString::number(m_line->packs), {}, true, QStringLiteral("linePacks"));
    m_bonus = cellEditor(m_line->bonus == 0 ? QString() : QString::number(m_line->bonus), QStringLiteral("0"), true,
                         QStringLiteral("lineBonus"));
    m_cost = cellEditor(plainAmount(m_line->cost), {}, true, QStringLiteral("lineCost"));
    m_sell = cellEditor(plainAmount(m_line->sell), {}, true, QStringLiteral("lineSell"));
    m_batch = cellEditor({}, QStringLiteral("اختياري"), false, QStringLiteral("lineBatch"));
    m_expiry = cellEditor({}, QStringLiteral("2027-06"), false, QStringLiteral("lineExpiry"));
    m_expiry->setLayoutDirection(Qt::LeftToRight);
    // A whole day ("2029-06-30", as a scan fills it) fits the cell.
    m_expiry->setStyleSheet(kTightCell);
    m_expiry->setMinimumWidth(expiryWidth());
    const QList<QLineEdit*> editors { m_packs, m_bonus, m_cost, m_sell, m_batch, m_expiry };
    for (int k = 0; k < editors.size(); ++k)
        lay->addWidget(editors[k], kColumns[k + 1]);

    const auto changed = [this, onChange] {
        Pharmacy::PurchaseLine& l = *m_line;
        l.packs = desk::i(m_packs->text());
        l.bonus = desk::i(m_bonus->text());
        l.cost = desk::n(m_cost->text());
        l.sell = desk::n(m_sell->text());
        l.batch = m_batch->text().trimmed();
        // Unreadable, the text stays as typed: receive refuses it with the reader's sentence.
        const std::optional<QString> expiry = purchaseExpiry(m_expiry->text());
        l.expiry = expiry.value_or(m_expiry->text().trimmed());
        m_expiry->setStyleSheet(expiry ? kTightCell
                                       : kTightCell + QStringLiteral(" QLineEdit { border: 1.5px solid %1; }").arg(desk::color::danger.name()));
        m_expiry->setToolTip(expiry ? QString() : Pharmacy::unreadableExpiry());
        if (onChange)
            onChange();
    };
    for (QLineEdit* e : editors)
        connect(e, &QLineEdit::textChanged, this, changed);

    m_remove = new QPushButton;
    m_remove->setObjectName(QStringLiteral("removeLine"));
    m_remove->setIcon(desk::deskIcon(desk::Icon::Close, desk::color::danger, 18));
    m_remove->setFixedSize(kRemoveWidth, 34);
    m_remove->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; min-width: 40px; max-width: 40px; border: none; background: transparent; }"));
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setToolTip(QStringLiteral("حذف السطر"));
    connect(m_remove, &QPushButton::clicked, this, [onRemove] {
        if (onRemove)
            onRemove();
    });
    lay->addWidget(m_remove);
}

QWidget* linesHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("linesHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("QWidget#linesHeader { background: %1; border-top-left-radius: 9px; border-top-right-radius: 9px; }")
                              .arg(desk::color::side.name()));
    auto* headerLay = new QHBoxLayout(header);
    headerLay->setContentsMargins(12, 9, 12, 9);
    headerLay->setSpacing(8);
    const QStringList titles { QStringLiteral("الصنف"), QStringLiteral("علب"), QStringLiteral("بونص"), QStringLiteral("تكلفة العلبة"),
                               QStringLiteral("سعر البيع"), QStringLiteral("الطبخة"), QStringLiteral("الانتهاء") };
    for (int k = 0; k < titles.size(); ++k) {
        auto* t = desk::styledLabel(titles[k], desk::ts(12, desk::color::muted, std::nullopt, QFont::DemiBold));
        t->setMinimumWidth(k == titles.size() - 1 ? expiryWidth() : 40);
        headerLay->addWidget(t, kColumns[k]);
    }
    headerLay->addSpacing(kRemoveWidth);
    return header;
}

} // namespace pharmacy
