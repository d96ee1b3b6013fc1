#pragma once

namespace desk {

// The program's own Arabic catalogues: each module's .ts (the numerus forms of its counted
// nouns, "%n علبة" -> "علبتان", "3 علب", "11 علبة"), compiled by lrelease at build time and
// embedded under ":/velmora/texts" (velmora_texts in cmake/velmora.cmake). Installs them on
// the application once, so that QCoreApplication::translate finds them from then on; the
// application's start calls it, and so do the test programs and whatever formats a count.
// Does nothing without an application or off its thread.
void installTexts();

} // namespace desk
