#include "pharmacy/ui/screens/items/supplier_return_dialog.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/items_data.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <cmath>

namespace pharmacy {

using desk::Row;

QString supplierReturnDone() { return QStringLiteral("أُرجعت البضاعة إلى المورد وخُصمت قيمتها من حسابه."); }

QCoro::Task<bool> supplierReturnDialog(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, Row item, Row batch,
                                       QString supplierId)
{
    desk::LocalDb& db = pharmacy->desk().db();
    const QString batchId = desk::s(batch.value(QStringLiteral("id")));
    // The batch and the item as they stand now.
    batch = db.find(QStringLiteral("ph_batches"), batchId).value_or(batch);
    item = db.find(QStringLiteral("ph_items"), desk::s(batch.value(QStringLiteral("item_id")))).value_or(item);
    if (supplierId.isEmpty())
        supplierId = pharmacy->batchSupplier(batchId);
    const qint64 held = desk::i(batch.value(QStringLiteral("qty_units")));
    const int pack = Pharmacy::packUnits(item);
    const double unitCost = desk::n(batch.value(QStringLiteral("unit_cost")));

    const QString number = desk::s(batch.value(QStringLiteral("batch_no"))).trimmed();
    const desk::Cell expiry = _expiry(batch.value(QStringLiteral("expires_on")));
    QStringList about { number.isEmpty() ? QStringLiteral("بدون رقم طبخة") : QStringLiteral("طبخة ") + number };
    if (desk::parseDate(batch.value(QStringLiteral("expires_on"))).isValid())
        about << QStringLiteral("تنتهي ") + expiry.text;
    about << QStringLiteral("في المخزون: ") + Pharmacy::stockLabel(item, held);
    auto* explanation = desk::styledLabel(about.join(QStringLiteral(" · ")), desk::ts(14, desk::color::muted, 1.6), nullptr, true);
    explanation->setObjectName(QStringLiteral("returnBatch"));

    desk::Dropdown::Entries suppliers;
    for (const Row& s : suppliersByName(db))
        suppliers.append({ s.value(QStringLiteral("id")), desk::s(s.value(QStringLiteral("name"))) });
    auto* supplier = new desk::Dropdown({ .label = QStringLiteral("المورد"), .value = supplierId, .entries = suppliers });
    supplier->setObjectName(QStringLiteral("returnSupplier"));
    supplier->comboBox()->setPlaceholderText(QStringLiteral("اختر المورد"));

    auto* packs = new desk::Field({ .label = QStringLiteral("علب"), .number = true, .autofocus = true });
    packs->setObjectName(QStringLiteral("returnPacks"));
    auto* units = new desk::Field({ .label = QStringLiteral("حبات"), .number = true });
    units->setObjectName(QStringLiteral("returnUnits"));
    units->setVisible(pack > 1);
    auto* amounts = new QWidget;
    auto* amountsRow = new QHBoxLayout(amounts);
    amountsRow->setContentsMargins(0, 0, 0, 0);
    amountsRow->setSpacing(12);
    amountsRow->addWidget(packs, 1);
    amountsRow->addWidget(units, 1);

    desk::Dropdown::Entries reasons;
    for (const auto& [code, label] : Pharmacy::supplierReturnReasons())
        reasons.append({ code, label });
    const bool expired = expiry.color == desk::color::danger;
    auto* reason = new desk::Dropdown(
        { .label = QStringLiteral("السبب"), .value = expired ? QVariant(QStringLiteral("expired")) : QVariant(), .entries = reasons });
    reason->setObjectName(QStringLiteral("returnReason"));
    reason->comboBox()->setPlaceholderText(QStringLiteral("لماذا تُرجع؟"));

    // What comes off the supplier's account, as typed.
    auto* worth = desk::styledLabel({}, desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold));
    worth->setObjectName(QStringLiteral("returnWorth"));
    const auto countOf = [packs, units, pack] { return desk::i(packs->text()) * pack + desk::i(units->text()); };
    const auto showWorth = [worth, countOf, unitCost] {
        const qint64 n = countOf();
        worth->setText(n < 1 ? QString()
                             : QStringLiteral("يُخصم من حساب المورد: ") + desk::Money::fmt(desk::Money::round(double(n) * unitCost)));
    };
    QObject::connect(packs->lineEdit(), &QLineEdit::textChanged, worth, showWorth);
    QObject::connect(units->lineEdit(), &QLineEdit::textChanged, worth, showWorth);

    desk::FormDialog::SyncSave save = [=]() -> QString {
        pharmacy->returnToSupplier(batchId, countOf(), desk::s(supplier->value()), desk::s(reason->value()));
        return {};
    };
    const QPointer<QWidget> page(context);
    desk::FormDialog::Options options { .title = QStringLiteral("إرجاع إلى المورد — ") + desk::s(item.value(QStringLiteral("name"))),
                                        .fields = { explanation, supplier, amounts, reason, worth },
                                        .onSave = save,
                                        .width = 520,
                                        .saveLabel = QStringLiteral("إرجاع") };
    const bool saved = co_await desk::FormDialog::ask(context, std::move(options));
    if (saved && page && page->isVisible())
        desk::toast(page, supplierReturnDone());
    co_return saved;
}

} // namespace pharmacy
