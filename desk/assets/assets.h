#pragma once

#include <QString>
#include <QStringList>

namespace desk {

// Resource paths of the embedded IBM Plex Sans Arabic files (also embedded in printed PDFs).
inline constexpr const char* kFontRegular = ":/velmora/fonts/IBMPlexSansArabic_400Regular.ttf";
inline constexpr const char* kFontSemiBold = ":/velmora/fonts/IBMPlexSansArabic_600SemiBold.ttf";
inline constexpr const char* kFontBold = ":/velmora/fonts/IBMPlexSansArabic_700Bold.ttf";

// The combo boxes' drop-down chevron (muted; faint when disabled), with its @2x files beside it.
inline constexpr const char* kChevronDown = ":/velmora/images/chevron-down.png";
inline constexpr const char* kChevronDownFaint = ":/velmora/images/chevron-down-faint.png";

// Makes the embedded resources reachable; a static library's resources are
// otherwise dropped by the linker. Safe to call more than once.
void initDeskAssets();

// The embedded font files that are present (all three after set-up).
QStringList deskFontFiles();

} // namespace desk
