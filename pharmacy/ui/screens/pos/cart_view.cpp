#include "pharmacy/ui/screens/pos/cart_view.h"

#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/digits_formatter.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pharmacy {

namespace {

// A square icon button of the stepper and the delete button: no focus, so typing stays
// in the search box.
QPushButton* squareButton(desk::Icon icon, const QString& name, const QString& tip, QWidget* parent)
{
    auto* b = desk::button(QString(), desk::ButtonKind::Secondary, parent);
    b->setObjectName(name);
    b->setIcon(desk::deskIcon(icon, desk::color::muted, 15));
    b->setIconSize(QSize(15, 15));
    b->setFixedSize(28, 28);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(tip);
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; min-width: 28px; max-width: 28px; min-height: 28px; "
                                    "max-height: 28px; border-radius: 7px; }"));
    return b;
}

QLineEdit* numberInput(const QString& name, int width, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new desk::DigitsFormatter(e));
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    e->setLayoutDirection(Qt::LeftToRight);
    e->setFixedWidth(width);
    e->setStyleSheet(QStringLiteral("QLineEdit { min-height: 30px; max-height: 30px; padding: 0px 6px; }"));
    return e;
}

} // namespace

QString CartRow::priceText(double price) { return desk::Money::fmt(price, {}, false).remove(QLatin1Char(',')); }

CartRow::CartRow(const PosCart::Line& line, bool canPrice, CartRowActions actions, CartRowMarks marks, QWidget* parent)
    : QWidget(parent)
    , m_line(line)
    , m_actions(std::move(actions))
    , m_marks(std::move(marks))
{
    setObjectName(QStringLiteral("_CartRow"));
    // A long cart scrolls; its rows never squeeze.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(CartView::kRowLeft, 9, CartView::kRowRight, 9);
    lines->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(CartView::kSpacing);
    m_top = row;
    lines->addLayout(row);
    m_bottomLine = new QWidget(this);
    m_bottom = new QHBoxLayout(m_bottomLine);
    m_bottom->setContentsMargins(0, 0, 0, 0);
    m_bottom->setSpacing(CartView::kSpacing);
    lines->addWidget(m_bottomLine);
    m_bottomLine->hide();

    const Row& item = line.item;
    // A prescription-only item says so first under its name, in red: the name keeps its room.
    QStringList below;
    for (const QString& part : { m_marks.prescription ? QStringLiteral("بوصفة") : QString(),
                                 desk::s(item.value(QStringLiteral("generic_name"))).trimmed(), m_marks.batch })
        if (!part.isEmpty())
            below << part;
    desk::Cell name = desk::cellText(desk::s(item.value(QStringLiteral("name"))), true)
                          .withStrong(desk::s(item.value(QStringLiteral("strength"))))
                          .withSub(below.join(QStringLiteral(" · ")));
    if (m_marks.prescription)
        name.subColor = desk::color::danger;
    auto* title = desk::cellWidget(name, this);
    m_title = title;
    title->setObjectName(QStringLiteral("cartItemName"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title->setMinimumWidth(100);
    row->addWidget(title, 1);

    auto* units = new QWidget(this);
    m_units = units;
    units->setFixedWidth(CartView::kUnitsWidth);
    auto* unitRow = new QHBoxLayout(units);
    unitRow->setContentsMargins(0, 0, 0, 0);
    unitRow->setSpacing(4);
    auto* group = new QButtonGroup(units);
    group->setExclusive(true);
    for (const auto& [code, label] : Pharmacy::saleUnits(item)) {
        auto* chip = new desk::Chip(label, { .value = code, .compact = true, .focus = false }, units);
        chip->setChecked(code == line.unit);
        group->addButton(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, code = code] {
            if (m_actions.unit && code != m_line.unit)
                m_actions.unit(code);
        });
        unitRow->addWidget(chip);
        m_chips << chip;
    }
    unitRow->addStretch(1);
    row->addWidget(units);

    auto* stepper = new QWidget(this);
    m_stepper = stepper;
    stepper->setFixedWidth(CartView::kQtyWidth);
    auto* stepRow = new QHBoxLayout(stepper);
    stepRow->setContentsMargins(0, 0, 0, 0);
    stepRow->setSpacing(4);
    m_minus = squareButton(desk::Icon::Minus, QStringLiteral("qtyMinus"), QString(), stepper);
    m_plus = squareButton(desk::Icon::Plus, QStringLiteral("qtyPlus"), QString(), stepper);
    m_qty = numberInput(QStringLiteral("qtyField"), 40, stepper);
    m_qty->setAlignment(Qt::AlignCenter);
    // Right to left: plus at the start (right), minus at the end.
    stepRow->addWidget(m_plus);
    stepRow->addWidget(m_qty);
    stepRow->addWidget(m_minus);
    stepRow->addStretch(1);
    connect(m_minus, &QPushButton::clicked, this, [this] {
        if (m_actions.qty)
            m_actions.qty(qMax<qint64>(1, m_line.qty - 1));
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        if (m_actions.qty)
            m_actions.qty(m_line.qty + 1);
    });
    connect(m_qty, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.qty)
            m_actions.qty(desk::i(text) > 0 ? desk::i(text) : 1);
    });
    // Leaving the field shows the quantity it stands for (an emptied field reads 1).
    connect(m_qty, &QLineEdit::editingFinished, this, [this] { m_qty->setText(QString::number(m_line.qty)); });
    connect(m_qty, &QLineEdit::returnPressed, this, [this] {
        if (m_actions.done)
            m_actions.done();
    });
    row->addWidget(stepper);

    m_price = numberInput(QStringLiteral("priceField"), CartView::kPriceWidth, this);
    m_price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_price->setReadOnly(!canPrice);
    if (!canPrice) {
        m_price->setFocusPolicy(Qt::NoFocus);
        m_price->setToolTip(QStringLiteral("تعديل السعر من صلاحيات الصيدلي المسؤول."));
        m_price->setStyleSheet(m_price->styleSheet()
                               + QStringLiteral("QLineEdit { background: %1; border-color: %2; color: %3; }")
                                     .arg(desk::color::side.name(), desk::color::line.name(), desk::color::soft.name()));
    }
    m_price->setText(priceText(line.price));
    connect(m_price, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.price)
            m_actions.price(desk::n(text));
    });
    connect(m_price, &QLineEdit::returnPressed, this, [this] {
        if (m_actions.done)
            m_actions.done();
    });
    row->addWidget(m_price);

    m_amount = desk::styledLabel(QString(), desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold), this);
    m_amount->setObjectName(QStringLiteral("lineAmount"));
    m_amount->setFixedWidth(CartView::kAmountWidth);
    m_amount->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_amount);

    m_remove = squareButton(desk::Icon::Trash, QStringLiteral("removeLine"), QStringLiteral("حذف"), this);
    m_remove->setStyleSheet(m_remove->styleSheet() + QStringLiteral("QPushButton { border-color: transparent; }"));
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (m_actions.remove)
            m_actions.remove();
    });
    row->addWidget(m_remove);

    display(line);
}

QList<QWidget*> CartRow::columns() const { return { m_title, m_units, m_stepper, m_price, m_amount }; }

void CartRow::display(const PosCart::Line& line)
{
    const bool unitChanged = line.unit != m_line.unit;
    m_line = line;
    for (desk::Chip* chip : std::as_const(m_chips))
        chip->setChecked(chip->value() == line.unit);
    if (!m_qty->hasFocus() || desk::i(m_qty->text()) != line.qty)
        if (!(m_qty->hasFocus() && m_qty->text().trimmed().isEmpty()))
            m_qty->setText(QString::number(line.qty));
    if (unitChanged || !m_price->hasFocus())
        m_price->setText(priceText(line.price));
    m_amount->setText(desk::Money::fmt(line.price * double(line.qty)));
    m_minus->setEnabled(line.qty > 1);
}

void CartRow::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    QHBoxLayout* from = narrow ? m_top : m_bottom;
    QHBoxLayout* to = narrow ? m_bottom : m_top;
    for (QWidget* w : { static_cast<QWidget*>(m_units), m_stepper, static_cast<QWidget*>(m_price) })
        from->removeWidget(w);
    if (narrow) {
        to->addWidget(m_units);
        to->addWidget(m_stepper);
        to->addWidget(m_price);
        to->addStretch(1);
    } else {
        while (QLayoutItem* it = m_bottom->takeAt(0))
            delete it;
        to->insertWidget(1, m_units);
        to->insertWidget(2, m_stepper);
        to->insertWidget(3, m_price);
    }
    m_bottomLine->setVisible(narrow);
}

CartView::CartView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cartView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* empty = new desk::EmptyState({ .icon = desk::Icon::Cart,
                                         .title = QStringLiteral("السلة فارغة"),
                                         .message = QStringLiteral("امسح باركود الصنف أو اكتب اسمه ثم اضغط Enter.") });
    empty->setObjectName(QStringLiteral("cartEmpty"));
    m_stack->addWidget(empty);

    auto* table = new QWidget(m_stack);
    auto* col = new QVBoxLayout(table);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* head = new QWidget(table);
    head->setObjectName(QStringLiteral("cartHead"));
    head->setFixedHeight(38);
    // The headings never widen the cart: below their width the rows take two lines and the
    // middle headings go.
    head->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_head = new QHBoxLayout(head);
    const auto heading = [&](const QString& text, int width) {
        auto* l = desk::styledLabel(text, desk::ts(12.5, desk::color::muted), head);
        // At the start side (the right, mirrored in right to left) as every column's content.
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setMinimumWidth(0);
        if (width > 0)
            l->setFixedWidth(width);
        m_head->addWidget(l, width > 0 ? 0 : 1);
        m_headings << l;
        return l;
    };
    m_head->setContentsMargins(kRowLeft, 0, kRowRight, 0);
    m_head->setSpacing(kSpacing);
    heading(QStringLiteral("الصنف"), 0);
    m_wideHeadings << heading(QStringLiteral("الوحدة"), kUnitsWidth) << heading(QStringLiteral("الكمية"), kQtyWidth)
                   << heading(QStringLiteral("السعر"), kPriceWidth);
    heading(QStringLiteral("المجموع"), kAmountWidth);
    // The delete buttons' column: a widget, so that the spacing before it counts as in the rows.
    auto* removeColumn = new QWidget(head);
    removeColumn->setFixedWidth(kRemoveWidth);
    m_head->addWidget(removeColumn);
    col->addWidget(head);
    col->addWidget(new desk::Divider(table));

    m_scroll = new QScrollArea(table);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click in the cart (a chip, the stepper) must not take the focus from the search box.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // A long cart's scroll bar narrows the rows: the headings leave it the same room.
    m_scroll->verticalScrollBar()->installEventFilter(this);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("cartRows"));
    body->setStyleSheet(QStringLiteral("QWidget#cartRows { background: %1; }").arg(desk::color::white.name()));
    m_list = new QVBoxLayout(body);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addStretch(1);
    m_scroll->setWidget(body);
    col->addWidget(m_scroll, 1);
    m_stack->addWidget(table);
}

bool CartView::showingEmpty() const { return m_stack->currentIndex() == 0; }

void CartView::rebuild(const PosCart& cart, bool canPrice, const std::function<CartRowActions(int)>& actionsFor,
                       const std::function<CartRowMarks(int)>& marksFor)
{
    // Everything in the list but the closing stretch goes.
    while (m_list->count() > 1) {
        QLayoutItem* it = m_list->takeAt(0);
        if (QWidget* w = it->widget())
            w->deleteLater();
        delete it;
    }
    m_rows.clear();
    for (int k = 0; k < cart.size(); ++k) {
        auto* row = new CartRow(cart.lines()[k], canPrice, actionsFor(k), marksFor ? marksFor(k) : CartRowMarks {},
                                m_scroll->widget());
        row->setNarrow(m_narrow);
        m_list->insertWidget(m_list->count() - 1, row);
        m_rows << row;
        if (k + 1 < cart.size())
            m_list->insertWidget(m_list->count() - 1, new desk::Divider(m_scroll->widget()));
    }
    m_stack->setCurrentIndex(cart.isEmpty() ? 0 : 1);
}

bool CartView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_scroll->verticalScrollBar() && (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::Resize)) {
        // The bar stands at the left in right to left.
        const int bar = m_scroll->verticalScrollBar()->isVisibleTo(m_scroll) ? m_scroll->verticalScrollBar()->width() : 0;
        m_head->setContentsMargins(kRowLeft + (isRightToLeft() ? bar : 0), 0, kRowRight + (isRightToLeft() ? 0 : bar), 0);
    }
    return QWidget::eventFilter(watched, e);
}

void CartView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    arrange();
}

void CartView::arrange()
{
    const bool narrow = width() < kNarrowBelow;
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    for (QWidget* h : std::as_const(m_wideHeadings))
        h->setVisible(!narrow);
    for (CartRow* row : std::as_const(m_rows))
        row->setNarrow(narrow);
}

void CartView::refresh(const PosCart& cart)
{
    for (int k = 0; k < m_rows.size() && k < cart.size(); ++k)
        m_rows[k]->display(cart.lines()[k]);
}

} // namespace pharmacy
