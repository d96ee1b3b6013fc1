#pragma once

// The GS1 element strings of the data matrix on a medicine pack: the product's GTIN,
// its expiry, batch and serial number, as a 2D scanner types them.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace desk {

// What a pack's code says of the pack; the texts are empty where the code has no such field.
struct Gs1Code
{
    QString gtin;   // AI 01: 14 digits, check digit verified
    QString expiry; // AI 17 as "yyyy-MM-dd"; a day of 00 is the month's last day
    QString batch;  // AI 10
    QString serial; // AI 21
    bool operator==(const Gs1Code&) const = default;
};

// The group separator that ends a variable-length field: ASCII 29 as scanners send it (Ctrl+]),
// and the visible mark "␝" the search boxes keep in its place (a control character is not shown).
inline constexpr char16_t kGroupSeparator = 0x1D;
inline constexpr char16_t kGroupSeparatorMark = 0x241D;

// A scanned element string, raw (after "]d2", "]C1", "]Q3", "]e0", "]J1" or none) or "(01)…(17)…"; none
// unless it is one, with a GTIN whose check digit is right. Years around the clock's year.
std::optional<Gs1Code> parseGs1(const QString& text);
// The same, reading two-digit years within 49 years before and 50 after the year of `today`.
std::optional<Gs1Code> parseGs1(const QString& text, const QDate& today);

// True for 8, 12, 13 or 14 digits whose last one is their GS1 check digit.
bool gtinValid(const QString& digits);
// The barcodes inside a GTIN-14 (EAN-13, UPC-A, EAN-8 where its leading zeros allow, then the GTIN
// itself), first the one a linear scan of the pack reads: the EAN-8 of 000000…, else the EAN-13 of 0….
QStringList gtinBarcodes(const QString& gtin);

} // namespace desk
