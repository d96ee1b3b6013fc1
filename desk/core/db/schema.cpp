#include "desk/core/db/schema.h"

#include <QHash>
#include <QMap>

namespace desk {

namespace {

QStringList cols(const char* names) { return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

const QList<TableDef>& pharmacyTables()
{
    static const QList<TableDef> list = {
        { QStringLiteral("ph_suppliers"),
            cols("id workspace_id name phone address notes balance created_at updated_at deleted_at contact_name city "
                 "area latitude longitude delivery linked_workspace_id kind payment_terms"),
            {}, cols("linked_workspace_id balance") },
        { QStringLiteral("ph_customers"),
            cols("id workspace_id name phone notes balance created_at updated_at deleted_at linked_workspace_id "
                 "credit_limit rep_id latitude longitude credit_override_until"),
            {}, cols("linked_workspace_id balance rep_id credit_override_until") },
        { QStringLiteral("ph_items"),
            cols("id workspace_id drug_id name generic_name strength form manufacturer barcode pack_units strip_units "
                 "sell_price cost_price min_stock shelf rx_only is_active stock_units created_at updated_at deleted_at "
                 "is_listed public_price offer_buy offer_get min_order details image_path search_key"),
            {}, cols("stock_units") },
        { QStringLiteral("ph_batches"),
            cols("id workspace_id item_id batch_no expires_on unit_cost qty_units created_at updated_at rate"), {},
            cols("qty_units") },
        { QStringLiteral("ph_purchases"),
            cols("id workspace_id supplier_id reference purchased_on total discount paid notes user_id created_at "
                 "updated_at currency rate total_foreign due_on method attachment_path"),
            { { QStringLiteral("ph_purchase_lines"), QStringLiteral("purchase_id") } }, {} },
        { QStringLiteral("ph_sales"),
            cols("id workspace_id number customer_id subtotal discount total paid cost returned notes user_id sold_at "
                 "created_at updated_at method currency rate paid_foreign cost_second device_id"),
            { { QStringLiteral("ph_sale_lines"), QStringLiteral("sale_id") } }, {} },
        { QStringLiteral("ph_movements"),
            cols("id workspace_id item_id batch_id type qty_units unit_cost source_type source_id note user_id "
                 "created_at updated_at"),
            {}, {} },
        { QStringLiteral("ph_payments"),
            cols("id workspace_id customer_id supplier_id amount method currency rate amount_foreign paid_on note "
                 "user_id created_at updated_at"),
            {}, {} },
        { QStringLiteral("ph_expenses"),
            cols("id workspace_id category amount spent_on payee note method currency rate amount_foreign reference "
                 "user_id created_at updated_at deleted_at"),
            {}, {} },
    };
    return list;
}

const QList<TableDef>& clinicTables()
{
    static const QList<TableDef> list = {
        { QStringLiteral("cl_services"),
            cols("id workspace_id name kind price minutes is_active sort created_at updated_at deleted_at code"), {}, {} },
        { QStringLiteral("cl_patients"),
            cols("id workspace_id file_no name phone gender birth_date blood_type allergies conditions medications "
                 "history address referred_by notes balance last_visit_at created_at updated_at deleted_at"),
            {}, cols("balance") },
        { QStringLiteral("cl_appointments"),
            cols("id workspace_id patient_id service_id doctor_id starts_at ends_at status source queue_no arrived_at "
                 "notes user_id created_at updated_at"),
            {}, {} },
        { QStringLiteral("cl_visits"),
            cols("id workspace_id patient_id appointment_id doctor_id status started_at finished_at complaint illness "
                 "examination diagnosis plan vitals follow_up_on private_notes created_at updated_at deleted_at extra"),
            {}, {} },
        { QStringLiteral("cl_prescriptions"),
            cols("id workspace_id patient_id visit_id doctor_id number issued_on notes created_at updated_at"),
            { { QStringLiteral("cl_prescription_lines"), QStringLiteral("prescription_id") } }, {} },
        { QStringLiteral("cl_invoices"),
            cols("id workspace_id number patient_id visit_id subtotal discount total paid method currency rate "
                 "paid_foreign notes user_id issued_at created_at updated_at deleted_at appointment_id"),
            { { QStringLiteral("cl_invoice_lines"), QStringLiteral("invoice_id") } }, {} },
        { QStringLiteral("cl_payments"),
            cols("id workspace_id patient_id amount method currency rate amount_foreign paid_on note user_id created_at "
                 "updated_at"),
            {}, {} },
        { QStringLiteral("cl_attachments"),
            cols("id workspace_id patient_id visit_id title kind path mime size user_id created_at updated_at"), {}, {} },
        { QStringLiteral("cl_treatment_plans"), cols("id workspace_id patient_id created_at updated_at"), {}, {} },
        { QStringLiteral("cl_dental_items"), cols("id workspace_id patient_id created_at updated_at"), {}, {} },
        { QStringLiteral("cl_vaccinations"), cols("id workspace_id patient_id created_at updated_at"), {}, {} },
        { QStringLiteral("cl_pregnancies"),
            cols("id workspace_id patient_id gravida para abortions living created_at updated_at"), {}, {} },
        { QStringLiteral("cl_perio_charts"), cols("id workspace_id patient_id created_at updated_at"), {}, {} },
        { QStringLiteral("cl_medical_reports"), cols("id workspace_id patient_id created_at updated_at"), {}, {} },
    };
    return list;
}

const QMap<QString, QStringList>& lineColumns()
{
    static const QMap<QString, QStringList> map = {
        { QStringLiteral("ph_sale_lines"),
            cols("id sale_id item_id unit qty qty_units returned_units unit_price total cost") },
        { QStringLiteral("ph_purchase_lines"),
            cols("id purchase_id item_id batch_id batch_no expires_on packs bonus_packs pack_cost total") },
        { QStringLiteral("cl_invoice_lines"), cols("id invoice_id service_id name qty price total") },
        { QStringLiteral("cl_prescription_lines"),
            cols("id prescription_id drug_id name strength form dose frequency duration instructions qty sort") },
    };
    return map;
}

} // namespace

const QList<TableDef>& Schema::forKind(const QString& kind)
{
    static const QList<TableDef> none;
    if (kind == QLatin1String("pharmacy"))
        return pharmacyTables();
    if (kind == QLatin1String("clinic"))
        return clinicTables();
    return none;
}

const TableDef* Schema::table(const QString& name)
{
    for (const auto& t : pharmacyTables())
        if (t.name == name)
            return &t;
    for (const auto& t : clinicTables())
        if (t.name == name)
            return &t;
    return nullptr;
}

QStringList Schema::columnsOf(const QString& name)
{
    const auto& lines = lineColumns();
    if (auto it = lines.find(name); it != lines.end())
        return it.value();
    if (const auto* t = table(name))
        return t->columns;
    return {};
}

bool Schema::isLineTable(const QString& name) { return lineColumns().contains(name); }

std::pair<QString, QString> Schema::parentOf(const QString& lineTable)
{
    for (const auto* list : { &pharmacyTables(), &clinicTables() })
        for (const auto& t : *list)
            for (const auto& [child, fk] : t.children)
                if (child == lineTable)
                    return { t.name, fk };
    return {};
}

QString Schema::label(const QString& name)
{
    static const QHash<QString, const char*> labels = {
        { QStringLiteral("ph_suppliers"), "الموردون" },
        { QStringLiteral("ph_customers"), "الزبائن" },
        { QStringLiteral("ph_items"), "الأصناف" },
        { QStringLiteral("ph_batches"), "الطبخات والصلاحية" },
        { QStringLiteral("ph_purchases"), "فواتير الشراء" },
        { QStringLiteral("ph_sales"), "المبيعات" },
        { QStringLiteral("ph_movements"), "حركة المخزون" },
        { QStringLiteral("ph_payments"), "الدفعات" },
        { QStringLiteral("ph_expenses"), "المصاريف" },
        { QStringLiteral("cl_services"), "الخدمات" },
        { QStringLiteral("cl_patients"), "المرضى" },
        { QStringLiteral("cl_appointments"), "المواعيد" },
        { QStringLiteral("cl_visits"), "الزيارات" },
        { QStringLiteral("cl_prescriptions"), "الوصفات" },
        { QStringLiteral("cl_invoices"), "الفواتير" },
        { QStringLiteral("cl_payments"), "الدفعات" },
        { QStringLiteral("cl_attachments"), "الملفات" },
        { QStringLiteral("cl_treatment_plans"), "خطط العلاج" },
        { QStringLiteral("cl_dental_items"), "مخطط الأسنان" },
        { QStringLiteral("cl_vaccinations"), "اللقاحات" },
        { QStringLiteral("cl_pregnancies"), "متابعة الحمل" },
    };
    const auto it = labels.find(name);
    return it == labels.end() ? name : QString::fromUtf8(it.value());
}

const QStringList& Schema::numericColumns()
{
    static const QStringList list = cols(
        "balance latitude longitude delivery credit_limit pack_units strip_units sell_price cost_price min_stock "
        "rx_only is_active stock_units is_listed public_price offer_buy offer_get min_order unit_cost qty_units rate "
        "total discount paid total_foreign number subtotal cost returned paid_foreign cost_second amount "
        "amount_foreign price minutes sort file_no queue_no size gravida para abortions living qty returned_units "
        "unit_price packs bonus_packs pack_cost");
    return list;
}

} // namespace desk
