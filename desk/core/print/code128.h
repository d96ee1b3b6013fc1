#pragma once

// Code 128 (ISO/IEC 15417), the linear barcode receipt scanners read: printed numbers such as
// a sale's, so that a scan of the receipt types them back.

#include <QList>
#include <QString>

namespace desk {

// The symbol's values, in order: the start character, the data (printable ASCII in code set
// B, runs of digits in pairs in code set C), the check character; without the stop. Empty
// for an empty text or one holding a character outside ASCII 32 to 126.
QList<int> code128Values(const QString& text);

// The symbol as element widths in modules, bars and spaces alternately, a bar first: the
// values' patterns and the stop pattern (the quiet zones on either side are the printer's).
QList<int> code128Modules(const QString& text);

} // namespace desk
