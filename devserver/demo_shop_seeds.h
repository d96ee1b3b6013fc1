#pragma once

// Who the demo pharmacy's shop trades with, and the figures that shape its history: the
// customers with their habits, the suppliers with their delivery rhythm, the counter's hours.

#include <QtGlobal>

namespace desk::demo_shop {

// Every run builds the same shop (for the same day).
inline constexpr quint32 kShopRng = 20260310;
inline constexpr int kItems = 280;
inline constexpr int kHistoryDays = 60;
// Counter hours, local time, in minutes.
inline constexpr int kOpens = 9 * 60;
inline constexpr int kCloses = 22 * 60 + 30;
inline constexpr int kShiftChange = 16 * 60;

// How a customer buys and pays.
enum class Habit {
    Account,  // buys on credit, pays part of it now and then
    Monthly,  // buys on credit, pays it all at the end of the month
    Settles,  // buys on credit, pays it off within the week
    Cash,     // known to the pharmacy, always pays at once
    Advance,  // paid ahead, buys against it
    Institution, // a clinic or a home: big orders on credit, pays monthly
};

struct CustomerSeed
{
    const char* name;
    const char* phone;
    const char* notes;
    int creditLimit; // 0: none
    Habit habit;
};

inline constexpr CustomerSeed kCustomers[] = {
    { "أبو محمد الحلبي", "0944 213 587", "يدفع آخر كل شهر", 400000, Habit::Monthly },
    { "أم سامر القدسي", "0933 402 118", "", 150000, Habit::Account },
    { "عيادة د. نادر الشامي", "011 331 4455", "طلبيات العيادة، الدفع شهري", 1500000, Habit::Institution },
    { "دار الرحمة لرعاية المسنين", "011 662 7010", "دفعة مقدمة كل شهر", 0, Habit::Advance },
    { "خالد العمر", "0955 781 230", "", 200000, Habit::Account },
    { "رنا الأحمد", "0988 120 456", "", 0, Habit::Settles },
    { "سليم حداد", "0944 600 712", "سكري، دواء شهري", 250000, Habit::Monthly },
    { "فاطمة الزعبي", "0932 555 019", "", 100000, Habit::Account },
    { "محمود السيد", "0947 330 221", "", 0, Habit::Cash },
    { "هالة قباني", "0968 777 404", "ضغط وكوليسترول", 0, Habit::Settles },
    { "يوسف النجار", "", "جار الصيدلية", 120000, Habit::Account },
    { "جميل عيسى", "0991 402 870", "", 0, Habit::Cash },
    { "سعاد الخوري", "0944 118 330", "", 180000, Habit::Monthly },
    { "مازن طرابلسي", "0933 909 656", "", 0, Habit::Settles },
    { "ليلى درويش", "0956 212 343", "", 0, Habit::Cash },
    { "عمر الشهابي", "0945 678 123", "", 150000, Habit::Account },
    { "نور الهدى الخطيب", "0934 321 789", "", 0, Habit::Cash },
    { "أبو عادل المصري", "0993 450 220", "يأخذ دواء والدته", 300000, Habit::Account },
    { "ريم سلوم", "0947 808 909", "", 0, Habit::Settles },
    { "بسام كيالي", "0988 303 404", "", 250000, Habit::Monthly },
    { "وداد منصور", "", "", 0, Habit::Cash },
    { "طارق العلي", "0955 232 787", "", 100000, Habit::Account },
    { "مركز الأمل الطبي", "011 224 9080", "مستلزمات وحقن", 2000000, Habit::Institution },
    { "سهى اليوسف", "0936 540 115", "", 0, Habit::Advance },
};

struct SupplierSeed
{
    const char* name;
    const char* phone;
    const char* city;
    const char* notes;
    int visitEvery; // days between deliveries
};

inline constexpr SupplierSeed kSuppliers[] = {
    { "مستودع الرازي للأدوية", "011 444 5566", "دمشق", "توريد مرتين في الأسبوع", 4 },
    { "مستودع ابن سينا", "031 222 7788", "حمص", "", 6 },
    { "شركة ابن الهيثم للصناعات الدوائية", "011 888 1200", "دمشق", "مندوب: أبو رامي", 7 },
    { "مستودع الشام الطبي", "011 555 9090", "دمشق", "الدفع خلال شهر", 5 },
    { "شركة أوغاريت فارما", "041 333 2211", "اللاذقية", "", 9 },
};

} // namespace desk::demo_shop
