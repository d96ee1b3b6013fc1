#pragma once

#include "desk/core/platform/platform.h"
#include "desk/core/print/print_doc.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace desk {

class Desk;

// The printing service: turns a PrintDoc into a one-page PDF in the house style (the
// pharmacy's name and contact lines, a dated title line, the body lines, the totals,
// the footer line) and sends it to the printer chosen once, or else through the system
// print dialog. Its settings live under the key-value key "print". A light object,
// made on demand; the fonts it embeds are loaded once per process.
class DeskPrint
{
public:
    // A paper format, in PostScript points (72 per inch); all four margins equal.
    struct Paper
    {
        QString code;
        qreal width = 0;
        std::optional<qreal> height; // none: the page is as long as its content
        qreal margin = 0;
        qreal base = 0;        // base type size
        qreal amountWidth = 0; // the amount cell of a body line
    };

    static constexpr const char* kKey = "print";

    explicit DeskPrint(Desk& desk);

    // The format of settings["paper"]: "roll80", "a4", "a5"; any other value, or none,
    // gets the roll's page with the sheets' type size and amount cell.
    static Paper paperOf(const QVariantMap& settings);
    // {"paper": "roll80", "auto": false}: the settings while none are stored.
    static QVariantMap defaults();

    // The stored settings; the defaults when none are stored or the entry is damaged.
    QVariantMap settings() const;
    void save(const QVariantMap& settings);

    // Opens the printing service's printer chooser; on a choice stores it as
    // settings["printer"] = {"url", "name"} and answers its name; none when cancelled.
    std::optional<QString> pickPrinter();

    // The document laid out on its one page, ready for a printer, with its PDF.
    PrintJob job(const PrintDoc& doc) const;
    // The document as a one-page PDF (the job's).
    QByteArray build(const PrintDoc& doc) const;

    // Prints the document: straight to the stored printer, else (none stored, or the
    // printer did not take the job) through the system print dialog. Failures of the
    // printing service reach the caller.
    void print(const PrintDoc& doc);

private:
    Desk& m_desk;
};

} // namespace desk
