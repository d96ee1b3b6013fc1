#include "pharmacy/ui/screens/items/item_dialogs.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/item_lists.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/drug_picker.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <cmath>
#include <memory>

namespace pharmacy {

using desk::Field;
using desk::Row;

namespace {

// Fields side by side, sharing the width.
QWidget* fieldRow(std::initializer_list<QWidget*> fields)
{
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);
    for (QWidget* f : fields)
        lay->addWidget(f, 1);
    return row;
}

// An amount as a number field shows it: the money format without symbol or separators.
QString plainMoney(const QVariant& amount) { return desk::Money::fmt(amount, {}, false).remove(QLatin1Char(',')); }

// A count of 1 or more as a field shows it, else empty.
QString wholeOrEmpty(const QVariant& value)
{
    const qint64 v = desk::i(value);
    return v >= 1 ? QString::number(v) : QString();
}

QString wholePrice(double price) { return QString::number(qint64(std::round(price))); }

Field* numberField(const QString& label, const QString& text = {}, const QString& hint = {}, bool money = false,
                   bool autofocus = false)
{
    return new Field({ .label = label,
                       .text = text,
                       .hint = hint,
                       .number = true,
                       .autofocus = autofocus,
                       .suffix = money ? desk::Money::symbol() : QString() });
}

QLabel* explanation(const QString& text)
{
    auto* label = desk::styledLabel(text, desk::ts(14, desk::color::muted, 1.6), nullptr, true);
    label->setObjectName(QStringLiteral("dialogExplanation"));
    return label;
}

} // namespace

std::optional<QString> expiryFromText(const QString& typed) { return Pharmacy::readExpiry(typed); }

QCoro::Task<std::optional<QString>> editItem(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, std::optional<Row> item,
                                             QString barcode)
{
    const bool editing = item.has_value();
    const Row row = item.value_or(Row());
    const QString itemId = desk::s(row.value(QStringLiteral("id")));
    // The editor shows costs: someone who may not save an item is told so before typing.
    if (!pharmacy->desk().can(QStringLiteral("items"))) {
        desk::toast(context, QStringLiteral("إضافة الأصناف وتعديلها من صلاحيات الصيدلي المسؤول."), true);
        co_return std::nullopt;
    }

    auto* name = new Field({ .label = QStringLiteral("الاسم التجاري"), .text = desk::s(row.value("name")),
                             .autofocus = editing });
    name->setObjectName(QStringLiteral("itemName"));
    auto* strength = new Field({ .label = QStringLiteral("العيار"), .text = desk::s(row.value("strength")),
                                 .hint = QStringLiteral("500 mg") });
    strength->setObjectName(QStringLiteral("itemStrength"));
    auto* generic = new Field({ .label = QStringLiteral("الاسم العلمي"), .text = desk::s(row.value("generic_name")) });
    generic->setObjectName(QStringLiteral("itemGeneric"));
    auto* maker = new Field({ .label = QStringLiteral("الشركة المصنعة"), .text = desk::s(row.value("manufacturer")) });
    maker->setObjectName(QStringLiteral("itemMaker"));
    const QString ownCode = desk::s(row.value(QStringLiteral("barcode")));
    auto* code = new Field({ .label = QStringLiteral("الباركود"), .text = ownCode.isEmpty() ? barcode : ownCode });
    code->setObjectName(QStringLiteral("itemBarcode"));
    auto* shelf = new Field({ .label = QStringLiteral("الرف"), .text = desk::s(row.value("shelf")),
                              .hint = QStringLiteral("A3") });
    shelf->setObjectName(QStringLiteral("itemShelf"));
    auto* pack = numberField(QStringLiteral("حبات العلبة"),
                             editing ? QString::number(Pharmacy::packUnits(row)) : QStringLiteral("1"));
    pack->setObjectName(QStringLiteral("itemPackUnits"));
    auto* strip = numberField(QStringLiteral("حبات الشريط"), wholeOrEmpty(row.value("strip_units")),
                              QStringLiteral("اختياري"));
    strip->setObjectName(QStringLiteral("itemStripUnits"));
    auto* minimum = numberField(QStringLiteral("حد الطلب (علب)"), wholeOrEmpty(row.value("min_stock")),
                                QStringLiteral("اختياري"));
    minimum->setObjectName(QStringLiteral("itemMinStock"));
    auto* sell = numberField(QStringLiteral("سعر بيع العلبة"), editing ? plainMoney(row.value("sell_price")) : QString(),
                             {}, true);
    sell->setObjectName(QStringLiteral("itemSellPrice"));
    auto* cost = numberField(QStringLiteral("تكلفة العلبة"), editing ? plainMoney(row.value("cost_price")) : QString(),
                             {}, true);
    cost->setObjectName(QStringLiteral("itemCostPrice"));
    auto* rx = new QCheckBox(QStringLiteral("يُصرف بوصفة طبية"));
    rx->setObjectName(QStringLiteral("itemRxOnly"));
    rx->setChecked(desk::b(row.value(QStringLiteral("rx_only"))));

    // The catalogue link, kept until saved; the saved item's id.
    struct State
    {
        QVariant drugId;
        std::optional<QString> saved;
    };
    auto state = std::make_shared<State>();
    state->drugId = editing ? row.value(QStringLiteral("drug_id")) : QVariant();

    QList<QWidget*> fields;
    if (!editing) {
        fields << new DrugPicker(pharmacy, [=](const Row& drug) {
            state->drugId = drug.value(QStringLiteral("id"));
            name->setText(desk::s(drug.value("name")));
            generic->setText(desk::s(drug.value("generic_name")));
            strength->setText(desk::s(drug.value("strength")));
            maker->setText(desk::s(drug.value("manufacturer")));
            if (!desk::s(drug.value(QStringLiteral("barcode"))).trimmed().isEmpty())
                code->setText(desk::s(drug.value("barcode")));
            if (desk::i(drug.value(QStringLiteral("pack_units"))) > 0)
                pack->setText(QString::number(desk::i(drug.value("pack_units"))));
            if (desk::i(drug.value(QStringLiteral("strip_units"))) > 0)
                strip->setText(QString::number(desk::i(drug.value("strip_units"))));
            if (desk::n(drug.value(QStringLiteral("price"))) > 0)
                sell->setText(wholePrice(desk::n(drug.value("price"))));
            rx->setChecked(desk::b(drug.value(QStringLiteral("rx_only"))));
        });
    }
    fields << fieldRow({ name, strength }) << fieldRow({ generic, maker }) << fieldRow({ code, shelf })
           << fieldRow({ pack, strip, minimum }) << fieldRow({ sell, cost }) << rx;

    desk::FormDialog::SyncSave save = [=]() -> QString {
        const QString tradeName = name->text().trimmed();
        if (tradeName.isEmpty())
            return QStringLiteral("اكتب اسم الصنف.");
        const QString typedCode = desk::latinDigits(code->text().trimmed());
        if (!typedCode.isEmpty()) {
            if (const auto other = itemWithBarcode(*pharmacy, typedCode, itemId))
                return QStringLiteral("هذا الباركود مستخدم للصنف ") + desk::s(other->value(QStringLiteral("name")))
                    + QStringLiteral(".");
        }
        const qint64 packUnits = desk::i(pack->text());
        const QString stripText = strip->text().trimmed();
        const QString minText = minimum->text().trimmed();
        const Row values {
            { QStringLiteral("name"), tradeName },
            { QStringLiteral("generic_name"), generic->text().trimmed() },
            { QStringLiteral("strength"), strength->text().trimmed() },
            { QStringLiteral("manufacturer"), maker->text().trimmed() },
            { QStringLiteral("barcode"), typedCode },
            { QStringLiteral("pack_units"), packUnits > 0 ? packUnits : 1 },
            { QStringLiteral("strip_units"), stripText.isEmpty() ? QVariant() : QVariant(desk::i(stripText)) },
            { QStringLiteral("sell_price"), desk::n(sell->text()) },
            { QStringLiteral("cost_price"), desk::n(cost->text()) },
            { QStringLiteral("min_stock"), minText.isEmpty() ? 0 : desk::i(minText) },
            { QStringLiteral("shelf"), shelf->text().trimmed() },
            { QStringLiteral("rx_only"), rx->isChecked() ? 1 : 0 },
            { QStringLiteral("drug_id"), desk::s(state->drugId).isEmpty() ? QVariant() : state->drugId },
        };
        state->saved = pharmacy->saveItem(values, itemId);
        return {};
    };
    desk::FormDialog::Options options { .title = editing ? QStringLiteral("تعديل الصنف") : QStringLiteral("صنف جديد"),
                                        .fields = fields,
                                        .onSave = save,
                                        .width = 640,
                                        .saveLabel = QStringLiteral("حفظ") };
    const bool saved = co_await desk::FormDialog::ask(context, std::move(options));
    co_return saved ? state->saved : std::nullopt;
}

QCoro::Task<bool> addStockDialog(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, Row item, bool fromDrug)
{
    const QString itemName = desk::s(item.value(QStringLiteral("name")));
    const double sellPrice = desk::n(item.value(QStringLiteral("sell_price")));

    QList<QWidget*> fields;
    fields << explanation(fromDrug ? QStringLiteral("اكتب سعر البيع والكمية الموجودة على الرف لتبيعه الآن. إذا لم يكن عندك "
                                                    "منه اترك الكمية فارغة.")
                                   : QStringLiteral("للمخزون الافتتاحي أو كمية وجدتها بالجرد. البضاعة الواردة من مورد "
                                                    "سجّلها من «المشتريات»."));
    Field* sell = nullptr;
    if (fromDrug) {
        sell = numberField(QStringLiteral("سعر بيع العلبة"), sellPrice > 0 ? wholePrice(sellPrice) : QString(), {}, true,
                           true);
        sell->setObjectName(QStringLiteral("stockSellPrice"));
        fields << sell;
    }
    auto* packs = numberField(QStringLiteral("علب"), {}, {}, false, !fromDrug);
    packs->setObjectName(QStringLiteral("stockPacks"));
    auto* units = numberField(QStringLiteral("حبات إضافية"));
    units->setObjectName(QStringLiteral("stockUnits"));
    auto* batch = new Field({ .label = QStringLiteral("رقم الطبخة"), .hint = QStringLiteral("اختياري") });
    batch->setObjectName(QStringLiteral("stockBatch"));
    auto* expiry = new Field({ .label = QStringLiteral("تاريخ الانتهاء"), .hint = QStringLiteral("2027-06") });
    expiry->setObjectName(QStringLiteral("stockExpiry"));
    fields << fieldRow({ packs, units }) << fieldRow({ batch, expiry });
    // Costs are for those who edit items; the others add stock at the item's own cost.
    Field* cost = nullptr;
    if (pharmacy->desk().can(QStringLiteral("items"))) {
        cost = numberField(QStringLiteral("تكلفة العلبة"), plainMoney(item.value(QStringLiteral("cost_price"))), {}, true);
        cost->setObjectName(QStringLiteral("stockCost"));
        fields << cost;
    }
    const double ownCost = desk::n(item.value(QStringLiteral("cost_price")));
    const auto packCost = [cost, ownCost] { return cost ? desk::n(cost->text()) : ownCost; };

    desk::FormDialog::SyncSave save = [=]() -> QString {
        if (fromDrug) {
            if (!(desk::n(sell->text()) > 0))
                return QStringLiteral("اكتب سعر بيع العلبة.");
            // The prices stay even when no stock is entered.
            pharmacy->priceItemFromDrug(desk::s(item.value(QStringLiteral("id"))), desk::n(sell->text()), packCost());
        }
        const qint64 quantity = desk::i(packs->text()) * Pharmacy::packUnits(item) + desk::i(units->text());
        if (quantity < 1)
            return fromDrug ? QString() : QStringLiteral("اكتب الكمية.");
        const std::optional<QString> expires = expiryFromText(expiry->text());
        if (!expires)
            return Pharmacy::unreadableExpiry();
        pharmacy->addStock(item, batch->text().trimmed(), *expires, quantity, packCost());
        return {};
    };
    desk::FormDialog::Options options { .title = fromDrug ? QStringLiteral("أُضيف ") + itemName + QStringLiteral(" إلى أصنافك")
                                                          : QStringLiteral("إضافة مخزون — ") + itemName,
                                        .fields = fields,
                                        .onSave = save,
                                        .width = 520,
                                        .saveLabel = fromDrug ? QStringLiteral("حفظ وإضافة للسلة") : QStringLiteral("حفظ") };
    co_return co_await desk::FormDialog::ask(context, std::move(options));
}

QCoro::Task<bool> countDialog(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, Row item)
{
    // The stock as it stands now, not as the page that opened the dialog last read it.
    if (auto fresh = pharmacy->desk().db().find(QStringLiteral("ph_items"), desk::s(item.value(QStringLiteral("id")))))
        item = *fresh;
    auto* packs = numberField(QStringLiteral("علب"), {}, {}, false, true);
    packs->setObjectName(QStringLiteral("countPacks"));
    auto* units = numberField(QStringLiteral("حبات"));
    units->setObjectName(QStringLiteral("countUnits"));
    auto difference = std::make_shared<qint64>(0);

    desk::FormDialog::SyncSave save = [=]() -> QString {
        if (packs->text().trimmed().isEmpty() && units->text().trimmed().isEmpty())
            return QStringLiteral("اكتب الكمية الموجودة.");
        *difference = pharmacy->count(item, desk::i(packs->text()) * Pharmacy::packUnits(item) + desk::i(units->text()));
        return {};
    };
    const QPointer<QWidget> page(context);
    desk::FormDialog::Options options { .title = QStringLiteral("جرد ") + desk::s(item.value(QStringLiteral("name"))),
                                        .fields = { explanation(QStringLiteral("في البرنامج: ")
                                                                + Pharmacy::stockLabel(item, desk::i(item.value(QStringLiteral("stock_units"))))
                                                                + QStringLiteral(". اكتب ما تراه على الرف.")),
                                                    fieldRow({ packs, units }) },
                                        .onSave = save,
                                        .width = 520,
                                        .saveLabel = QStringLiteral("تسجيل الجرد") };
    const bool saved = co_await desk::FormDialog::ask(context, std::move(options));
    if (saved && page && page->isVisible()) {
        const qint64 diff = *difference;
        desk::toast(page, diff == 0 ? QStringLiteral("المخزون مطابق.")
                                    : QStringLiteral("سُجّل فرق ") + signedCount(diff, Noun::Unit) + QStringLiteral("."));
    }
    co_return saved;
}

} // namespace pharmacy
