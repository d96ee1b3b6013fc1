// Demo pharmacies, drug catalogue and notices of the development server (the
// warehouse network is in demo_network.cpp).
#include "devserver/dev_db.h"
#include "devserver/dev_server.h"

#include "desk/core/util/ulid.h"

#include <QJsonDocument>
#include <QRandomGenerator>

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

double roundTo(double v, double step)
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
                    const double price = roundTo(g.basePrice * (1.0 + 0.45 * s) * (1.0 + 0.15 * (n % 3))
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

// Large data for benchmarks: n extra catalogue drugs, and for the workspace n
// items with a batch and a purchase movement each, and n sales with two lines.
void DevServer::seedBig(qint64 ws, int n)
{
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString wsText = QString::number(ws);
    auto json = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    QRandomGenerator rng(42);
    static const char* syllables[] = {"ra", "no", "vex", "tal", "mi", "zor", "lin", "pra", "dol", "cef", "xi", "mab",
                                      "tor", "quin", "sel", "amo", "ven", "ka", "lo", "dir"};
    m_db->tx([&] {
        QStringList itemIds;
        for (int k = 0; k < n; ++k) {
            QString name;
            for (int s = 0; s < 3; ++s)
                name += QString::fromLatin1(syllables[rng.bounded(20)]);
            name[0] = name[0].toUpper();
            name += QStringLiteral(" %1").arg(k);
            const double price = 500.0 * (2 + rng.bounded(100));
            const QString code = barcode(500000000ULL + quint64(k));
            QJsonObject d{{QStringLiteral("trade_name"), name}, {QStringLiteral("name"), name},
                          {QStringLiteral("generic_name"), QStringLiteral("Generic %1").arg(k % 500)},
                          {QStringLiteral("strength"), QStringLiteral("%1 mg").arg(5 * (1 + k % 100))},
                          {QStringLiteral("form"), QStringLiteral("tablet")},
                          {QStringLiteral("form_label"), QStringLiteral("أقراص")},
                          {QStringLiteral("manufacturer"), QString::fromUtf8(kMakers[k % 12])},
                          {QStringLiteral("barcode"), code}, {QStringLiteral("pack_units"), 20},
                          {QStringLiteral("strip_units"), 10}, {QStringLiteral("price"), price},
                          {QStringLiteral("rx_only"), k % 3 == 0}};
            m_db->exec(QStringLiteral("INSERT INTO drugs(seq, data) VALUES(?, ?)"), {nextSeq(), json(d)});
            const qint64 drugId = m_db->lastId();

            const QString itemId = Ulid::next();
            const QString batchId = Ulid::next();
            const int units = 20 * (5 + int(rng.bounded(50)));
            QJsonObject item{{QStringLiteral("id"), itemId}, {QStringLiteral("workspace_id"), wsText},
                             {QStringLiteral("drug_id"), QString::number(drugId)}, {QStringLiteral("name"), name},
                             {QStringLiteral("generic_name"), d.value(QStringLiteral("generic_name"))},
                             {QStringLiteral("strength"), d.value(QStringLiteral("strength"))},
                             {QStringLiteral("form"), QStringLiteral("tablet")},
                             {QStringLiteral("manufacturer"), d.value(QStringLiteral("manufacturer"))},
                             {QStringLiteral("barcode"), code}, {QStringLiteral("pack_units"), 20},
                             {QStringLiteral("strip_units"), 10}, {QStringLiteral("sell_price"), price},
                             {QStringLiteral("cost_price"), std::round(price * 0.8)},
                             {QStringLiteral("min_stock"), 2}, {QStringLiteral("rx_only"), k % 3 == 0 ? 1 : 0},
                             {QStringLiteral("is_active"), 1}, {QStringLiteral("stock_units"), units},
                             {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
            QJsonObject batch{{QStringLiteral("id"), batchId}, {QStringLiteral("workspace_id"), wsText},
                              {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_no"), QStringLiteral("B%1").arg(k)},
                              {QStringLiteral("expires_on"), QDate::currentDate().addDays(30 + k % 700).toString(Qt::ISODate)},
                              {QStringLiteral("unit_cost"), std::round(price * 0.8) / 20}, {QStringLiteral("qty_units"), units},
                              {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
            QJsonObject move{{QStringLiteral("id"), Ulid::next()}, {QStringLiteral("workspace_id"), wsText},
                             {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_id"), batchId},
                             {QStringLiteral("type"), QStringLiteral("opening")}, {QStringLiteral("qty_units"), units},
                             {QStringLiteral("unit_cost"), std::round(price * 0.8) / 20},
                             {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
            const QString ins = QStringLiteral("INSERT OR REPLACE INTO rows(workspace_id, tbl, id, seq, data) VALUES(?, ?, ?, ?, ?)");
            m_db->exec(ins, {ws, QStringLiteral("ph_items"), itemId, nextSeq(), json(item)});
            m_db->exec(ins, {ws, QStringLiteral("ph_batches"), batchId, nextSeq(), json(batch)});
            m_db->exec(ins, {ws, QStringLiteral("ph_movements"), move.value(QStringLiteral("id")).toString(), nextSeq(), json(move)});
            itemIds.append(itemId);
        }
        // Sales of one unit of two items each, without stock effects (history for reports and lists).
        for (int k = 0; k < n; ++k) {
            const QString saleId = Ulid::next();
            const QString sold = QDateTime::currentDateTimeUtc().addSecs(-qint64(k) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QJsonArray lines;
            double total = 0;
            for (int l = 0; l < 2; ++l) {
                const double price = 500.0 * (1 + rng.bounded(40));
                total += price;
                lines.append(QJsonObject{{QStringLiteral("id"), Ulid::next()}, {QStringLiteral("sale_id"), saleId},
                                         {QStringLiteral("item_id"), itemIds[(k * 2 + l) % itemIds.size()]},
                                         {QStringLiteral("unit"), QStringLiteral("unit")}, {QStringLiteral("qty"), 1},
                                         {QStringLiteral("qty_units"), 1}, {QStringLiteral("returned_units"), 0},
                                         {QStringLiteral("unit_price"), price}, {QStringLiteral("total"), price},
                                         {QStringLiteral("cost"), std::round(price * 0.8)}});
            }
            QJsonObject sale{{QStringLiteral("id"), saleId}, {QStringLiteral("workspace_id"), wsText},
                             {QStringLiteral("number"), 900000 + k}, {QStringLiteral("subtotal"), total},
                             {QStringLiteral("discount"), 0}, {QStringLiteral("total"), total}, {QStringLiteral("paid"), total},
                             {QStringLiteral("cost"), std::round(total * 0.8)}, {QStringLiteral("returned"), 0},
                             {QStringLiteral("sold_at"), sold}, {QStringLiteral("method"), QStringLiteral("cash")},
                             {QStringLiteral("currency"), QStringLiteral("SYP")}, {QStringLiteral("device_id"), QStringLiteral("big")},
                             {QStringLiteral("created_at"), sold}, {QStringLiteral("updated_at"), sold}};
            m_db->exec(QStringLiteral("INSERT OR REPLACE INTO rows(workspace_id, tbl, id, seq, data) VALUES(?, ?, ?, ?, ?)"),
                       {ws, QStringLiteral("ph_sales"), saleId, nextSeq(), json(sale)});
            for (const auto& l : lines)
                m_db->exec(QStringLiteral("INSERT OR REPLACE INTO lines(workspace_id, tbl, id, parent_id, data) VALUES(?, ?, ?, ?, ?)"),
                           {ws, QStringLiteral("ph_sale_lines"), l.toObject().value(QStringLiteral("id")).toString(), saleId,
                            json(l.toObject())});
        }
    });
}

} // namespace desk
