/*
 * Registers the embedded fonts and images once per process and lists the font files found; listing
 * registers them first, so it needs no earlier call.
 */
#include "desk/assets/assets.h"

#include <QFile>

// Q_INIT_RESOURCE declares a global function, so it must be used outside any namespace.
static void initDeskFontsResource() { Q_INIT_RESOURCE(desk_fonts); }
static void initDeskImagesResource() { Q_INIT_RESOURCE(desk_images); }

namespace desk {

void initDeskAssets()
{
    static const bool done = [] {
        initDeskFontsResource();
        initDeskImagesResource();
        return true;
    }();
    (void)done;
}

QStringList deskFontFiles()
{
    initDeskAssets();
    QStringList out;
    for (const char* path : { kFontRegular, kFontSemiBold, kFontBold }) {
        if (QFile::exists(QLatin1String(path)))
            out << QLatin1String(path);
    }
    return out;
}

} // namespace desk
