#pragma once
// The names a made-up catalogue is drawn from: the large pharmacy's generator and the
// counter search benchmark pick from these tables with their fixed generators, so their
// order is part of the data they make (change nothing here without new figures).

#include <array>
#include <cstddef>
#include <iterator>

namespace bench::names {

// Pieces of transliterated trade names: the Latin spelling and the usual Arabic one.
struct Syllable
{
    const char* latin;
    const char* arabic;
};
inline constexpr Syllable kSyllables[] = {
    { "ra", "را" }, { "no", "نو" }, { "vex", "فكس" }, { "tal", "تال" }, { "mi", "مي" }, { "zor", "زور" },
    { "lin", "لين" }, { "pra", "برا" }, { "dol", "دول" }, { "cef", "سيف" }, { "xi", "كسي" }, { "mab", "ماب" },
    { "tor", "تور" }, { "quin", "كوين" }, { "sel", "سيل" }, { "amo", "امو" }, { "ven", "فين" }, { "ka", "كا" },
    { "lo", "لو" }, { "dir", "دير" }, { "pa", "با" }, { "na", "نا" }, { "fen", "فين" }, { "gas", "غاس" },
    { "tro", "ترو" }, { "cor", "كور" }, { "sa", "سا" }, { "lex", "لكس" }, { "bru", "برو" }, { "ol", "ول" },
};
inline constexpr const char* kSuffixes[] = { "", "", "", " Extra", " Forte", " Plus", " Retard", " Baby", " SR", " Duo" };
struct Generic
{
    const char* latin;
    const char* arabic;
};
inline constexpr Generic kGenerics[] = { { "Paracetamol", "باراسيتامول" }, { "Ibuprofen", "ايبوبروفين" },
    { "Diclofenac Sodium", "ديكلوفيناك الصوديوم" }, { "Amoxicillin", "اموكسيسيللين" }, { "Azithromycin", "أزيثرومايسين" },
    { "Ciprofloxacin", "سيبروفلوكساسين" }, { "Cefixime", "سيفيكسيم" }, { "Omeprazole", "أوميبرازول" },
    { "Esomeprazole", "إيزوميبرازول" }, { "Pantoprazole", "بانتوبرازول" }, { "Metformin", "ميتفورمين" },
    { "Gliclazide", "غليكلازيد" }, { "Amlodipine", "أملوديبين" }, { "Bisoprolol", "بيزوبرولول" },
    { "Losartan", "لوسارتان" }, { "Valsartan", "فالسارتان" }, { "Atorvastatin", "أتورفاستاتين" },
    { "Rosuvastatin", "روزوفاستاتين" }, { "Clopidogrel", "كلوبيدوغريل" }, { "Cetirizine", "سيتريزين" },
    { "Loratadine", "لوراتادين" }, { "Montelukast", "مونتيلوكاست" }, { "Salbutamol", "سالبوتامول" },
    { "Prednisolone", "بريدنيزولون" }, { "Ceftriaxone", "سيفترياكسون" }, { "Metronidazole", "ميترونيدازول" },
    { "Domperidone", "دومبيريدون" }, { "Fluconazole", "فلوكونازول" }, { "Sertraline", "سيرترالين" },
    { "Levothyroxine", "ليفوثيروكسين" }, { "Vitamin D3", "فيتامين د3" }, { "Folic Acid", "حمض الفوليك" },
    { "Tramadol", "ترامادول" }, { "Sildenafil", "سيلدينافيل" }, { "Warfarin", "وارفارين" },
    { "Furosemide", "فوروسيميد" } };
// The Latin names of kGenerics, in its order.
inline constexpr auto kGenericNames = [] {
    std::array<const char*, std::size(kGenerics)> names {};
    for (std::size_t k = 0; k < names.size(); ++k)
        names[k] = kGenerics[k].latin;
    return names;
}();
inline constexpr const char* kMakers[] = { "Ibn Al Haytham", "Asia Pharma", "Oubari Pharma", "Alpha Pharma", "Avenzor",
    "Diamond Pharma", "Ugarit Pharma", "Barakat Pharma", "Hama Pharma", "Unipharma", "Al Razi Pharma", "Thameco" };
inline constexpr const char* kStrengths[] = { "5 mg", "10 mg", "20 mg", "40 mg", "50 mg", "100 mg", "250 mg", "500 mg", "1 g",
    "125 mg/5 ml", "0.1 %" };
// Arabic-named local products (about one drug in five).
inline constexpr const char* kArabicWords[] = { "شراب", "مرهم", "نقط", "فيتامين", "سعال", "للأطفال", "مسكن", "ملين", "غسول", "معقم" };

} // namespace bench::names
