#include "pharmacy/ui/screens/items/stock_count_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/divider.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/items_data.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Row;

namespace {

QString itemText(const Row& item)
{
    return desk::s(item.value(QStringLiteral("name"))) + QLatin1Char(' ') + desk::s(item.value(QStringLiteral("strength")));
}

} // namespace

StockCountScreen::StockCountScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage({ .title = QStringLiteral("جرد المخزون"),
                       .subtitle = QStringLiteral("امسح الصنف، اكتب ما على الرف، Enter. الفروقات تُسجّل وحدها."),
                       .body = new QWidget,
                       .back = true },
                     parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("stockCountScreen"));
    auto* row = new QHBoxLayout(body());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    // The main panel: the scan field, then the chosen item with its two counts.
    auto* main = new QWidget;
    auto* col = new QVBoxLayout(main);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);
    m_search = new desk::SearchBox({ .onSubmit = [this](const QString& text) { submit(text); },
                                     .hint = QStringLiteral("الباركود أو اسم الصنف…"),
                                     .autofocus = true,
                                     .width = 0,
                                     .icon = desk::Icon::Barcode });
    m_search->setObjectName(QStringLiteral("countSearch"));
    col->addWidget(m_search);
    m_prompt = desk::styledLabel(QStringLiteral("ابدأ بمسح أول صنف."), desk::ts(14, desk::color::muted));
    m_prompt->setObjectName(QStringLiteral("countPrompt"));
    col->addWidget(m_prompt);

    m_chosenBox = new QWidget;
    auto* chosen = new QVBoxLayout(m_chosenBox);
    chosen->setContentsMargins(0, 0, 0, 0);
    chosen->setSpacing(10);
    m_name = desk::styledLabel({}, desk::ts(22, desk::color::ink, std::nullopt, QFont::Bold));
    m_name->setObjectName(QStringLiteral("countName"));
    m_stock = desk::styledLabel({}, desk::ts(14, desk::color::muted));
    m_stock->setObjectName(QStringLiteral("countStock"));
    m_pack = desk::styledLabel({}, desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold));
    m_pack->setObjectName(QStringLiteral("countScannedPack"));
    chosen->addWidget(m_name);
    chosen->addWidget(m_pack);
    chosen->addWidget(m_stock);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    m_packs = new desk::Field({ .label = QStringLiteral("علب على الرف"), .number = true, .onSubmit = [this](const QString&) { record(); } });
    m_packs->setObjectName(QStringLiteral("countPacks"));
    m_units = new desk::Field({ .label = QStringLiteral("حبات"), .number = true, .onSubmit = [this](const QString&) { record(); } });
    m_units->setObjectName(QStringLiteral("countUnits"));
    fields->addWidget(m_packs, 1);
    fields->addWidget(m_units, 1);
    chosen->addLayout(fields);
    auto* save = desk::button(QStringLiteral("تسجيل  (Enter)"), desk::ButtonKind::Primary);
    save->setObjectName(QStringLiteral("recordCount"));
    connect(save, &QPushButton::clicked, this, &StockCountScreen::record);
    chosen->addWidget(save, 0, Qt::AlignLeading);
    col->addWidget(m_chosenBox);
    col->addStretch(1);
    row->addWidget(new desk::Panel({ .child = main, .inset = { 20, 20, 20, 20 }, .expand = true }), 1);

    // The side panel: what was counted here.
    auto* listBox = new QWidget;
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_side = new desk::Panel({ .title = QStringLiteral("تم جردها (0)"), .child = listBox, .expand = true });
    m_side->setObjectName(QStringLiteral("countedPanel"));
    m_side->setFixedWidth(380);
    row->addWidget(m_side);

    showChosen();
    showCounted();
}

void StockCountScreen::submit(const QString& text)
{
    std::optional<Row> item;
    const std::optional<desk::Gs1Code> code = desk::parseGs1(text);
    try {
        if (code)
            item = m_ph->byGs1(*code).item;
        else
            item = m_ph->byBarcode(text);
        if (!item && !code) {
            const desk::Rows found = m_ph->searchItems(text, 1);
            if (!found.isEmpty())
                item = found.first();
        }
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
        return;
    }
    if (!item) {
        desk::toast(this, QStringLiteral("لا يوجد صنف بهذا الباركود أو الاسم."), true);
        return;
    }
    m_item = item;
    m_scanned = code;
    m_packs->setText({});
    m_units->setText({});
    showChosen();
    m_packs->focusInput();
}

QString StockCountScreen::scannedText() const
{
    if (!m_item || !m_scanned)
        return {};
    QStringList parts;
    if (!m_scanned->batch.isEmpty())
        parts << QStringLiteral("طبخة ") + m_scanned->batch;
    if (!m_scanned->expiry.isEmpty())
        parts << QStringLiteral("تنتهي ") + _expiry(m_scanned->expiry).text;
    return parts.isEmpty() ? QString() : QStringLiteral("العبوة: ") + parts.join(QStringLiteral(" · "));
}

bool StockCountScreen::hasUnsavedInput() const
{
    return m_item && (!m_packs->text().trimmed().isEmpty() || !m_units->text().trimmed().isEmpty());
}

void StockCountScreen::record()
{
    if (!m_item)
        return;
    // The stock as stored now: the count's difference is taken against it.
    const Row item = m_ph->desk().db().find(QStringLiteral("ph_items"), desk::s(m_item->value(QStringLiteral("id")))).value_or(*m_item);
    const qint64 counted = desk::i(m_packs->text()) * Pharmacy::packUnits(item) + desk::i(m_units->text());
    qint64 difference = 0;
    try {
        difference = m_ph->count(item, counted);
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
        return;
    }
    m_counted.prepend({ .text = itemText(item), .difference = difference });
    m_item.reset();
    m_scanned.reset();
    m_search->clear();
    showChosen();
    showCounted();
    m_search->setFocus(Qt::OtherFocusReason);
}

void StockCountScreen::showChosen()
{
    m_prompt->setVisible(!m_item);
    m_chosenBox->setVisible(m_item.has_value());
    if (!m_item)
        return;
    const QString strength = desk::s(m_item->value(QStringLiteral("strength")));
    m_name->setText(desk::s(m_item->value(QStringLiteral("name"))) + (strength.isEmpty() ? QString() : QStringLiteral("  ") + strength));
    // The scanned pack's expiry, coloured as the lists colour it (expired red, near amber).
    const QString pack = scannedText();
    m_pack->setVisible(!pack.isEmpty());
    m_pack->setText(pack);
    if (m_scanned && !m_scanned->expiry.isEmpty()) {
        const desk::Cell expiry = _expiry(m_scanned->expiry);
        desk::applyTextStyle(m_pack, desk::ts(14, expiry.color, std::nullopt, QFont::DemiBold));
    }
    m_stock->setText(QStringLiteral("في البرنامج: ")
                     + Pharmacy::stockLabel(*m_item, desk::i(m_item->value(QStringLiteral("stock_units")))));
}

void StockCountScreen::showCounted()
{
    m_side->setTitle(QStringLiteral("تم جردها (") + QString::number(m_counted.size()) + QStringLiteral(")"));
    while (QLayoutItem* old = m_list->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    for (int k = 0; k < m_counted.size() && k < kShownEntries; ++k) {
        const Entry& e = m_counted[k];
        if (k > 0)
            m_list->addWidget(new desk::Divider);
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("countedLine"));
        auto* lay = new QHBoxLayout(line);
        lay->setContentsMargins(0, 9, 0, 9);
        lay->addWidget(desk::cellWidget(desk::cellText(e.text, true)), 1);
        QLabel* diff = e.difference == 0
            ? desk::styledLabel(QStringLiteral("مطابق"), desk::ts(13, desk::color::success, std::nullopt, QFont::DemiBold))
            : desk::styledLabel(signedCount(e.difference, Noun::Unit),
                                desk::ts(13, desk::color::warning, std::nullopt, QFont::DemiBold));
        diff->setObjectName(QStringLiteral("countedDifference"));
        lay->addWidget(diff);
        m_list->addWidget(line);
    }
    m_list->addStretch(1);
}

} // namespace pharmacy
