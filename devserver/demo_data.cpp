// Demo pharmacies, drug catalogue and notices of the development server (the
// warehouse network is in demo_network.cpp).
#include "devserver/dev_db.h"
#include "devserver/dev_server.h"
#include "devserver/server_helpers.h"

#include "fixtures/big_pharmacy/big_pharmacy.h"
#include "desk/core/db/schema.h"
#include "desk/core/util/ulid.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace desk {

namespace {

struct Generic
{
    const char* latin;
    const char* arabic;
    const char* form;      // tablet, capsule, syrup, ...
    const char* strengths; // "500 mg|1 g"
    int basePrice;         // SYP per pack of the first strength
    bool rx;
};

struct Brand
{
    const char* generic;   // the generic it belongs to
    const char* latin;
    const char* arabic;
};

const Generic kGenerics[] = {
    {"Paracetamol", "باراسيتامول", "tablet", "500 mg|1 g", 6000, false},
    {"Ibuprofen", "ايبوبروفين", "tablet", "200 mg|400 mg|600 mg", 8000, false},
    {"Diclofenac Sodium", "ديكلوفيناك الصوديوم", "tablet", "50 mg|75 mg|100 mg", 7500, false},
    {"Amoxicillin", "اموكسيسيللين", "capsule", "250 mg|500 mg", 12000, true},
    {"Amoxicillin + Clavulanic Acid", "اموكسيسيللين مع حمض الكلافولانيك", "tablet", "625 mg|1 g", 28000, true},
    {"Azithromycin", "أزيثرومايسين", "tablet", "250 mg|500 mg", 22000, true},
    {"Ciprofloxacin", "سيبروفلوكساسين", "tablet", "250 mg|500 mg", 16000, true},
    {"Cefixime", "سيفيكسيم", "capsule", "200 mg|400 mg", 26000, true},
    {"Cephalexin", "سيفالكسين", "capsule", "250 mg|500 mg", 14000, true},
    {"Clarithromycin", "كلاريثرومايسين", "tablet", "250 mg|500 mg", 30000, true},
    {"Metronidazole", "ميترونيدازول", "tablet", "250 mg|500 mg", 7000, true},
    {"Omeprazole", "أوميبرازول", "capsule", "20 mg|40 mg", 11000, false},
    {"Esomeprazole", "إيزوميبرازول", "tablet", "20 mg|40 mg", 19000, false},
    {"Pantoprazole", "بانتوبرازول", "tablet", "20 mg|40 mg", 17000, false},
    {"Ranitidine", "رانيتيدين", "tablet", "150 mg|300 mg", 6500, false},
    {"Domperidone", "دومبيريدون", "tablet", "10 mg", 6000, false},
    {"Metoclopramide", "ميتوكلوبراميد", "tablet", "10 mg", 4000, false},
    {"Loperamide", "لوبيراميد", "capsule", "2 mg", 4500, false},
    {"Hyoscine Butylbromide", "هيوسين بوتيل بروميد", "tablet", "10 mg", 6000, false},
    {"Metformin", "ميتفورمين", "tablet", "500 mg|850 mg|1000 mg", 8000, true},
    {"Gliclazide", "غليكلازيد", "tablet", "30 mg|60 mg|80 mg", 9000, true},
    {"Glimepiride", "غليميبيريد", "tablet", "1 mg|2 mg|4 mg", 10000, true},
    {"Sitagliptin", "سيتاغليبتين", "tablet", "50 mg|100 mg", 45000, true},
    {"Amlodipine", "أملوديبين", "tablet", "5 mg|10 mg", 7000, true},
    {"Atenolol", "أتينولول", "tablet", "50 mg|100 mg", 6000, true},
    {"Bisoprolol", "بيزوبرولول", "tablet", "2.5 mg|5 mg|10 mg", 9000, true},
    {"Captopril", "كابتوبريل", "tablet", "25 mg|50 mg", 5000, true},
    {"Enalapril", "إنالابريل", "tablet", "5 mg|10 mg|20 mg", 6000, true},
    {"Lisinopril", "ليزينوبريل", "tablet", "10 mg|20 mg", 8000, true},
    {"Losartan", "لوسارتان", "tablet", "50 mg|100 mg", 11000, true},
    {"Valsartan", "فالسارتان", "tablet", "80 mg|160 mg", 16000, true},
    {"Hydrochlorothiazide", "هيدروكلوروثيازيد", "tablet", "25 mg", 4000, true},
    {"Furosemide", "فوروسيميد", "tablet", "40 mg", 3500, true},
    {"Spironolactone", "سبيرونولاكتون", "tablet", "25 mg|50 mg", 8000, true},
    {"Atorvastatin", "أتورفاستاتين", "tablet", "10 mg|20 mg|40 mg", 14000, true},
    {"Rosuvastatin", "روزوفاستاتين", "tablet", "10 mg|20 mg", 18000, true},
    {"Simvastatin", "سيمفاستاتين", "tablet", "20 mg|40 mg", 10000, true},
    {"Clopidogrel", "كلوبيدوغريل", "tablet", "75 mg", 15000, true},
    {"Acetylsalicylic Acid", "حمض أسيتيل الساليسيليك", "tablet", "81 mg|100 mg", 3000, false},
    {"Warfarin", "وارفارين", "tablet", "1 mg|5 mg", 7000, true},
    {"Levothyroxine", "ليفوثيروكسين", "tablet", "50 mcg|100 mcg", 6000, true},
    {"Cetirizine", "سيتريزين", "tablet", "10 mg", 5000, false},
    {"Loratadine", "لوراتادين", "tablet", "10 mg", 5000, false},
    {"Desloratadine", "ديسلوراتادين", "tablet", "5 mg", 8000, false},
    {"Fexofenadine", "فيكسوفينادين", "tablet", "120 mg|180 mg", 12000, false},
    {"Montelukast", "مونتيلوكاست", "tablet", "4 mg|5 mg|10 mg", 16000, true},
    {"Salbutamol", "سالبوتامول", "inhaler", "100 mcg", 14000, true},
    {"Budesonide", "بوديزونيد", "inhaler", "200 mcg", 30000, true},
    {"Prednisolone", "بريدنيزولون", "tablet", "5 mg|20 mg", 5000, true},
    {"Dexamethasone", "ديكساميثازون", "injection", "4 mg/ml|8 mg/2 ml", 4000, true},
    {"Ceftriaxone", "سيفترياكسون", "injection", "500 mg|1 g", 9000, true},
    {"Gentamicin", "جنتاميسين", "injection", "80 mg/2 ml", 3000, true},
    {"Diclofenac Injection", "ديكلوفيناك حقن", "injection", "75 mg/3 ml", 3500, true},
    {"Paracetamol Syrup", "باراسيتامول شراب", "syrup", "120 mg/5 ml|250 mg/5 ml", 5000, false},
    {"Ibuprofen Syrup", "ايبوبروفين شراب", "syrup", "100 mg/5 ml", 6500, false},
    {"Amoxicillin Suspension", "اموكسيسيللين معلق", "suspension", "125 mg/5 ml|250 mg/5 ml", 9000, true},
    {"Azithromycin Suspension", "أزيثرومايسين معلق", "suspension", "200 mg/5 ml", 17000, true},
    {"Guaifenesin", "غوايفينيزين", "syrup", "100 mg/5 ml", 6000, false},
    {"Dextromethorphan", "ديكستروميثورفان", "syrup", "15 mg/5 ml", 6500, false},
    {"Ambroxol", "أمبروكسول", "syrup", "15 mg/5 ml|30 mg/5 ml", 6000, false},
    {"Fusidic Acid", "حمض الفوسيديك", "cream", "2 %", 9000, false},
    {"Hydrocortisone", "هيدروكورتيزون", "cream", "1 %", 6000, false},
    {"Clotrimazole", "كلوتريمازول", "cream", "1 %", 5500, false},
    {"Mupirocin", "موبيروسين", "ointment", "2 %", 12000, false},
    {"Betamethasone", "بيتاميثازون", "cream", "0.1 %", 6000, true},
    {"Tobramycin", "توبراميسين", "eye drops", "0.3 %", 9000, true},
    {"Artificial Tears", "دموع اصطناعية", "eye drops", "0.5 %", 8000, false},
    {"Xylometazoline", "زيلوميتازولين", "nasal spray", "0.05 %|0.1 %", 5000, false},
    {"Vitamin D3", "فيتامين د3", "capsule", "1000 IU|50000 IU", 9000, false},
    {"Folic Acid", "حمض الفوليك", "tablet", "5 mg", 2500, false},
    {"Ferrous Sulfate", "كبريتات الحديد", "tablet", "200 mg", 4000, false},
    {"Calcium + Vitamin D", "كالسيوم مع فيتامين د", "tablet", "600 mg", 9000, false},
    {"Vitamin B Complex", "فيتامين ب المركب", "tablet", "", 5000, false},
    {"Zinc", "زنك", "tablet", "50 mg", 5000, false},
    {"Oral Rehydration Salts", "أملاح الإماهة الفموية", "sachet", "", 2000, false},
    {"Tramadol", "ترامادول", "capsule", "50 mg", 9000, true},
    {"Sertraline", "سيرترالين", "tablet", "50 mg|100 mg", 15000, true},
    {"Fluoxetine", "فلوكستين", "capsule", "20 mg", 11000, true},
    {"Alprazolam", "ألبرازولام", "tablet", "0.25 mg|0.5 mg", 9000, true},
    {"Carbamazepine", "كاربامازيبين", "tablet", "200 mg", 9000, true},
    {"Tamsulosin", "تامسولوسين", "capsule", "0.4 mg", 16000, true},
    {"Sildenafil", "سيلدينافيل", "tablet", "50 mg|100 mg", 12000, true},
    {"Fluconazole", "فلوكونازول", "capsule", "150 mg", 6000, true},
    {"Albendazole", "ألبيندازول", "tablet", "400 mg", 3500, false},
    {"Mebendazole", "ميبيندازول", "tablet", "100 mg", 3000, false},
    {"Insulin Glargine", "إنسولين غلارجين", "injection", "100 IU/ml", 60000, true},
};

const Brand kBrands[] = {
    {"Paracetamol", "Panadol", "بانادول"}, {"Paracetamol", "Setamol", "سيتامول"}, {"Paracetamol", "Fevadol", "فيفادول"},
    {"Ibuprofen", "Brufen", "بروفين"}, {"Ibuprofen", "Profinal", "بروفينال"},
    {"Diclofenac Sodium", "Voltaren", "فولتارين"}, {"Diclofenac Sodium", "Olfen", "أولفين"},
    {"Amoxicillin", "Amoxil", "أموكسيل"}, {"Amoxicillin", "Ospamox", "أوسباموكس"},
    {"Amoxicillin + Clavulanic Acid", "Augmentin", "أوغمنتين"}, {"Amoxicillin + Clavulanic Acid", "Klavox", "كلافوكس"},
    {"Azithromycin", "Zithromax", "زيثروماكس"}, {"Azithromycin", "Azomycin", "أزومايسين"},
    {"Ciprofloxacin", "Ciprobay", "سيبروباي"}, {"Cefixime", "Suprax", "سوبراكس"},
    {"Clarithromycin", "Klacid", "كلاسيد"}, {"Metronidazole", "Flagyl", "فلاجيل"},
    {"Omeprazole", "Losec", "لوسيك"}, {"Omeprazole", "Gastrazole", "غاسترازول"},
    {"Esomeprazole", "Nexium", "نيكسيوم"}, {"Pantoprazole", "Controloc", "كونترولوك"},
    {"Ranitidine", "Zantac", "زانتاك"}, {"Domperidone", "Motilium", "موتيليوم"},
    {"Metoclopramide", "Primperan", "بريمبيران"}, {"Loperamide", "Imodium", "إيموديوم"},
    {"Hyoscine Butylbromide", "Buscopan", "بوسكوبان"}, {"Metformin", "Glucophage", "غلوكوفاج"},
    {"Gliclazide", "Diamicron", "دياميكرون"}, {"Glimepiride", "Amaryl", "أماريل"},
    {"Sitagliptin", "Januvia", "جانوفيا"}, {"Amlodipine", "Norvasc", "نورفاسك"},
    {"Atenolol", "Tenormin", "تينورمين"}, {"Bisoprolol", "Concor", "كونكور"},
    {"Captopril", "Capoten", "كابوتين"}, {"Enalapril", "Renitec", "رينيتك"},
    {"Losartan", "Cozaar", "كوزار"}, {"Valsartan", "Diovan", "ديوفان"},
    {"Furosemide", "Lasix", "لازكس"}, {"Spironolactone", "Aldactone", "ألداكتون"},
    {"Atorvastatin", "Lipitor", "ليبيتور"}, {"Rosuvastatin", "Crestor", "كريستور"},
    {"Simvastatin", "Zocor", "زوكور"}, {"Clopidogrel", "Plavix", "بلافيكس"},
    {"Acetylsalicylic Acid", "Aspirin Protect", "أسبرين بروتكت"}, {"Warfarin", "Marevan", "ماريفان"},
    {"Levothyroxine", "Euthyrox", "يوثيروكس"}, {"Cetirizine", "Zyrtec", "زيرتك"},
    {"Loratadine", "Clarityne", "كلاريتين"}, {"Desloratadine", "Aerius", "إيريوس"},
    {"Fexofenadine", "Telfast", "تلفاست"}, {"Montelukast", "Singulair", "سينغولير"},
    {"Salbutamol", "Ventolin", "فنتولين"}, {"Budesonide", "Pulmicort", "بولميكورت"},
    {"Dexamethasone", "Decadron", "ديكادرون"}, {"Ceftriaxone", "Rocephin", "روسيفين"},
    {"Paracetamol Syrup", "Panadol Baby", "بانادول بيبي"}, {"Ibuprofen Syrup", "Nurofen for Children", "نوروفين للأطفال"},
    {"Fusidic Acid", "Fucidin", "فيوسيدين"}, {"Mupirocin", "Bactroban", "باكتروبان"},
    {"Xylometazoline", "Otrivin", "أوتريفين"}, {"Fluconazole", "Diflucan", "ديفلوكان"},
    {"Albendazole", "Zentel", "زنتل"}, {"Sildenafil", "Viagra", "فياغرا"},
    {"Tamsulosin", "Omnic", "أومنيك"}, {"Sertraline", "Lustral", "لوسترال"},
    {"Fluoxetine", "Prozac", "بروزاك"}, {"Alprazolam", "Xanax", "زاناكس"},
    {"Carbamazepine", "Tegretol", "تيغريتول"}, {"Insulin Glargine", "Lantus", "لانتوس"},
    {"Tramadol", "Tramal", "ترامال"}, {"Ambroxol", "Mucosolvan", "موكوسولفان"},
};

const char* kMakers[] = {"Ibn Al Haytham", "Asia Pharma", "Oubari Pharma", "Alpha Pharma", "Avenzor",
                         "Diamond Pharma", "Ugarit Pharma", "Barakat Pharma", "Hama Pharma", "Unipharma",
                         "Al Razi Pharma", "Thameco"};

QString formLabel(const QString& form)
{
    static const QMap<QString, QString> labels = {
        {QStringLiteral("tablet"), QStringLiteral("أقراص")},      {QStringLiteral("capsule"), QStringLiteral("كبسولات")},
        {QStringLiteral("syrup"), QStringLiteral("شراب")},        {QStringLiteral("suspension"), QStringLiteral("معلق")},
        {QStringLiteral("injection"), QStringLiteral("حقن")},     {QStringLiteral("cream"), QStringLiteral("كريم")},
        {QStringLiteral("ointment"), QStringLiteral("مرهم")},     {QStringLiteral("eye drops"), QStringLiteral("قطرة عينية")},
        {QStringLiteral("nasal spray"), QStringLiteral("بخاخ أنفي")}, {QStringLiteral("inhaler"), QStringLiteral("بخاخ")},
        {QStringLiteral("sachet"), QStringLiteral("أكياس")}};
    return labels.value(form, form);
}

// EAN-13 with the country prefix and a valid check digit.
QString barcode(quint64 serial)
{
    QString digits = QStringLiteral("621") + QStringLiteral("%1").arg(serial % 1000000000ULL, 9, 10, QLatin1Char('0'));
    int sum = 0;
    for (int k = 0; k < 12; ++k)
        sum += digits[k].digitValue() * (k % 2 ? 3 : 1);
    return digits + QString::number((10 - sum % 10) % 10);
}

void packSizes(const QString& form, int variant, int* pack, int* strip)
{
    if (form == QStringLiteral("tablet") || form == QStringLiteral("capsule")) {
        static const int packs[] = {20, 30, 10, 24};
        *pack = packs[variant % 4];
        *strip = *pack == 24 ? 8 : 10;
    } else if (form == QStringLiteral("injection")) {
        *pack = variant % 2 ? 5 : 1;
        *strip = 0;
    } else if (form == QStringLiteral("sachet")) {
        *pack = 10;
        *strip = 0;
    } else {
        *pack = 1;
        *strip = 0;
    }
}

double roundToStep(double v, double step)
{
    return std::round(v / step) * step;
}

} // namespace

void DevServer::seedCatalogue()
{
    if (m_db->value(QStringLiteral("SELECT COUNT(*) FROM drugs")).toInt() > 0)
        return;
    quint64 serial = 100200;
    int variant = 0;
    m_db->tx([&] {
        for (const auto& g : kGenerics) {
            const QString generic = QString::fromUtf8(g.latin);
            const QStringList strengths = QString::fromUtf8(g.strengths).split(QLatin1Char('|'));
            QList<QPair<QString, QString>> names; // trade name (Latin), Arabic
            for (const auto& b : kBrands)
                if (generic == QString::fromUtf8(b.generic))
                    names.append({QString::fromUtf8(b.latin), QString::fromUtf8(b.arabic)});
            // Local makers sell the generic under its own name and the maker's.
            names.append({generic.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" ") +
                              QString::fromUtf8(kMakers[variant % 12]).remove(QStringLiteral(" Pharma")),
                          QString::fromUtf8(g.arabic)});
            names.append({generic, QString::fromUtf8(g.arabic)});
            for (int s = 0; s < strengths.size(); ++s) {
                for (int n = 0; n < names.size(); ++n) {
                    int pack = 1, strip = 0;
                    packSizes(QString::fromUtf8(g.form), variant, &pack, &strip);
                    const QString maker = n < names.size() - 2 && n == 0 && variant % 3 == 0
                                              ? QStringLiteral("GSK")
                                              : QString::fromUtf8(kMakers[(variant * 7 + n) % 12]);
                    const double price = roundToStep(g.basePrice * (1.0 + 0.45 * s) * (1.0 + 0.15 * (n % 3))
                                                     * (pack >= 20 ? pack / 20.0 : 1.0), 500);
                    QJsonObject d{{QStringLiteral("trade_name"), names[n].first},
                                  {QStringLiteral("name"), names[n].first},
                                  {QStringLiteral("name_ar"), names[n].second},
                                  {QStringLiteral("generic_name"), generic},
                                  {QStringLiteral("generic_name_ar"), QString::fromUtf8(g.arabic)},
                                  {QStringLiteral("strength"), strengths[s]},
                                  {QStringLiteral("form"), QString::fromUtf8(g.form)},
                                  {QStringLiteral("form_label"), formLabel(QString::fromUtf8(g.form))},
                                  {QStringLiteral("manufacturer"), maker},
                                  {QStringLiteral("barcode"), barcode(serial++)},
                                  {QStringLiteral("pack_units"), pack},
                                  {QStringLiteral("strip_units"), strip > 0 ? QJsonValue(strip) : QJsonValue()},
                                  {QStringLiteral("price"), price},
                                  {QStringLiteral("rx_only"), g.rx}};
                    m_db->exec(QStringLiteral("INSERT INTO drugs(seq, data) VALUES(?, ?)"),
                               {nextSeq(), QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact))});
                    ++variant;
                }
            }
        }
    });
}

QList<DemoAccount> DevServer::seedDemo()
{
    std::lock_guard lock(m_mutex);
    seedCatalogue();
    const QString pw = m_options.demoPassword;
    const QJsonObject account{
        {QStringLiteral("second_currency"), QStringLiteral("USD")},
        {QStringLiteral("rate"), 14500},
        {QStringLiteral("payment_methods"), QJsonObject{{QStringLiteral("cash"), QStringLiteral("نقداً")},
                                                        {QStringLiteral("sham_cash"), QStringLiteral("شام كاش")},
                                                        {QStringLiteral("card"), QStringLiteral("بطاقة")}}},
        {QStringLiteral("receipt_note"), QStringLiteral("شكراً لزيارتكم، نتمنى لكم الشفاء العاجل.")}};
    const bool fresh = workspaceId(QStringLiteral("al-shifa")) == 0;
    const qint64 shifa = addWorkspace(QStringLiteral("al-shifa"), QStringLiteral("صيدلية الشفاء"),
                                      QStringLiteral("SYP"), account);
    if (fresh) {
        QJsonObject profile = workspaceJson(shifa);
        profile.remove(QStringLiteral("id"));
        profile.remove(QStringLiteral("slug"));
        profile.remove(QStringLiteral("kind"));
        profile.insert(QStringLiteral("phone"), QStringLiteral("011 222 3344"));
        profile.insert(QStringLiteral("city"), QStringLiteral("دمشق"));
        profile.insert(QStringLiteral("address"), QStringLiteral("المزة، شارع الجلاء"));
        profile.insert(QStringLiteral("latitude"), 33.5000);
        profile.insert(QStringLiteral("longitude"), 36.2500);
        profile.insert(QStringLiteral("settings"), QJsonObject{{QStringLiteral("hours"), QStringLiteral("9 صباحاً - 11 ليلاً")}});
        m_db->exec(QStringLiteral("UPDATE workspaces SET profile = ? WHERE id = ?"),
                   {QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact)), shifa});
    }
    const qint64 noor = addWorkspace(QStringLiteral("al-noor"), QStringLiteral("صيدلية النور"), QStringLiteral("SYP"), account);
    const qint64 amal = addWorkspace(QStringLiteral("al-amal"), QStringLiteral("صيدلية الأمل"), QStringLiteral("SYP"), account);

    const qint64 owner = addAccount(QStringLiteral("owner@velmora.test"), QStringLiteral("د. سامر الحلبي"), pw);
    const qint64 manager = addAccount(QStringLiteral("manager@velmora.test"), QStringLiteral("د. ريم العلي"), pw);
    const qint64 assistant = addAccount(QStringLiteral("assistant@velmora.test"), QStringLiteral("أحمد الخطيب"), pw);
    const qint64 chain = addAccount(QStringLiteral("chain@velmora.test"), QStringLiteral("د. ليلى حداد"), pw);
    addMember(shifa, owner, QStringLiteral("owner"));
    addMember(shifa, manager, QStringLiteral("manager"));
    addMember(shifa, assistant, QStringLiteral("assistant"),
              {QStringLiteral("discount"), QStringLiteral("credit"), QStringLiteral("returns"), QStringLiteral("till")});
    addMember(noor, chain, QStringLiteral("owner"));
    addMember(amal, chain, QStringLiteral("owner"));

    if (m_db->value(QStringLiteral("SELECT COUNT(*) FROM rates")).toInt() == 0)
        setRates({QJsonObject{{QStringLiteral("currency"), QStringLiteral("USD")}, {QStringLiteral("rate"), 14500}},
                  QJsonObject{{QStringLiteral("currency"), QStringLiteral("EUR")}, {QStringLiteral("rate"), 15700}}});

    makeNetwork(shifa);

    if (m_db->value(QStringLiteral("SELECT COUNT(*) FROM notices WHERE workspace_id = ?"), {shifa}).toInt() == 0) {
        addNotice(shifa, QStringLiteral("عرض جديد من مستودع الرازي"),
                  QStringLiteral("علبة مجانية مع كل 10 علب من أصناف مختارة حتى نهاية الشهر."), QStringLiteral("offer"));
        addNotice(shifa, QStringLiteral("تحديث أسعار"), QStringLiteral("صدرت نشرة أسعار جديدة لبعض المضادات الحيوية."),
                  QStringLiteral("money"));
        addNotice(shifa, QStringLiteral("مرحباً بكم في فيلمورا"),
                  QStringLiteral("اربط أجهزة الصيدلية وابدأ البيع، وتصل المزامنة تلقائياً."), QStringLiteral("info"));
    }

    if (fresh && m_options.shop)
        makeShop(shifa);
    if (fresh && m_options.big > 0)
        seedBig(shifa, m_options.big);

    m_demoAccounts = {
        {QStringLiteral("owner@velmora.test"), pw, QStringLiteral("owner"), QStringLiteral("al-shifa")},
        {QStringLiteral("manager@velmora.test"), pw, QStringLiteral("manager"), QStringLiteral("al-shifa")},
        {QStringLiteral("assistant@velmora.test"), pw, QStringLiteral("assistant"), QStringLiteral("al-shifa")},
        {QStringLiteral("chain@velmora.test"), pw, QStringLiteral("owner"), QStringLiteral("al-noor, al-amal")},
    };
    return m_demoAccounts;
}

namespace {

// The large pharmacy's rows as this server keeps them: catalogue entries, rows and
// lines as JSON, each row with its change sequence. Prepared once, one transaction.
class ServerSink : public bench::BigSink
{
public:
    ServerSink(sqlite3* db, qint64 ws, qint64 seq) : m_db(db), m_ws(ws), m_seq(seq)
    {
        prepare(&m_drug, "INSERT OR REPLACE INTO drugs(id, seq, data) VALUES(?, ?, ?)");
        prepare(&m_row, "INSERT OR REPLACE INTO rows(workspace_id, tbl, id, seq, data) VALUES(?, ?, ?, ?, ?)");
        prepare(&m_line, "INSERT OR REPLACE INTO lines(workspace_id, tbl, id, parent_id, data) VALUES(?, ?, ?, ?, ?)");
    }
    ~ServerSink() override
    {
        sqlite3_finalize(m_drug);
        sqlite3_finalize(m_row);
        sqlite3_finalize(m_line);
    }
    qint64 seq() const { return m_seq; }

    void declare(int table, const bench::BigTable& t) override
    {
        m_tables.resize(std::max<size_t>(m_tables.size(), size_t(table) + 1));
        Table& own = m_tables[size_t(table)];
        own.name = t.name.toUtf8();
        own.columns = t.columns;
        own.parent = Schema::isLineTable(t.name) ? int(t.columns.indexOf(Schema::parentOf(t.name).second)) : -1;
    }

    void row(int table, const QVariantList& values) override
    {
        const Table& t = m_tables[size_t(table)];
        QJsonObject data;
        for (qsizetype k = 0; k < values.size(); ++k)
            if (!values[k].isNull())
                data.insert(t.columns[k], QJsonValue::fromVariant(values[k]));
        const QByteArray id = values[0].toString().toUtf8();
        if (table == bench::kDrugs) {
            data.remove(QStringLiteral("id"));
            data.insert(QStringLiteral("trade_name"), data.value(QStringLiteral("name")));
            data.insert(QStringLiteral("rx_only"), values[t.columns.indexOf(QStringLiteral("rx_only"))].toInt() != 0);
            sqlite3_bind_int64(m_drug, 1, id.toLongLong());
            sqlite3_bind_int64(m_drug, 2, ++m_seq);
            text(m_drug, 3, QJsonDocument(data).toJson(QJsonDocument::Compact));
            step(m_drug);
        } else if (t.parent >= 0) {
            sqlite3_bind_int64(m_line, 1, m_ws);
            text(m_line, 2, t.name);
            text(m_line, 3, id);
            text(m_line, 4, values[t.parent].toString().toUtf8());
            text(m_line, 5, QJsonDocument(data).toJson(QJsonDocument::Compact));
            step(m_line);
        } else {
            data.insert(QStringLiteral("workspace_id"), QString::number(m_ws));
            sqlite3_bind_int64(m_row, 1, m_ws);
            text(m_row, 2, t.name);
            text(m_row, 3, id);
            sqlite3_bind_int64(m_row, 4, ++m_seq);
            text(m_row, 5, QJsonDocument(data).toJson(QJsonDocument::Compact));
            step(m_row);
        }
    }

private:
    struct Table
    {
        QByteArray name;
        QStringList columns;
        int parent = -1; // the parent key's column in a line table
    };
    void prepare(sqlite3_stmt** st, const char* sql)
    {
        if (sqlite3_prepare_v2(m_db, sql, -1, st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(m_db));
    }
    static void text(sqlite3_stmt* st, int pos, const QByteArray& value)
    {
        sqlite3_bind_text(st, pos, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    void step(sqlite3_stmt* st)
    {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(m_db));
    }

    sqlite3* m_db;
    qint64 m_ws;
    qint64 m_seq;
    sqlite3_stmt* m_drug = nullptr;
    sqlite3_stmt* m_row = nullptr;
    sqlite3_stmt* m_line = nullptr;
    std::vector<Table> m_tables;
};

} // namespace

// The large pharmacy for benchmarks and slow downloads: n catalogue drugs and, in the
// same proportion, the items, batches, two years of sales, customers, payments and
// purchases of bench::generateBig (n = 40,000 is the full size).
void DevServer::seedBig(qint64 ws, int n)
{
    bench::BigOptions options;
    options.scale = bench::BigScale::forDrugs(n);
    options.workspaceId = ws;
    options.firstDrugId = m_db->value(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM drugs")).toLongLong();
    options.anchor = QDate::currentDate();
    const qint64 owner = m_db->value(QStringLiteral("SELECT account_id FROM members WHERE workspace_id = ? AND role = 'owner'"),
                                     {ws}).toLongLong();
    if (owner > 0)
        options.userId = owner;
    m_db->tx([&] {
        // The large pharmacy's tills, registered like any device: their sales are numbered
        // in their own blocks, apart from the demo shop's till and devices linked later.
        for (int t = 0; t < options.scale.tills(); ++t) {
            m_db->exec(QStringLiteral("INSERT INTO devices(workspace_id, account_id, name, platform, app_version, created_at) "
                                      "VALUES(?, ?, ?, 'windows', '3.6.0', ?)"),
                       {ws, options.userId, QStringLiteral("صندوق %1").arg(t + 1), dev::nowText()});
            if (t == 0)
                options.firstTill = m_db->lastId();
            else if (m_db->lastId() != options.firstTill + t)
                throw std::runtime_error("the large pharmacy's tills were not numbered in a row");
        }
        ServerSink sink(m_db->handle(), ws, m_db->value(QStringLiteral("SELECT value FROM meta WHERE key = 'seq'")).toLongLong());
        bench::generateBig(options, sink);
        m_db->exec(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'seq'"), {sink.seq()});
    });
}

} // namespace desk
