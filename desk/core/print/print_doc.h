#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace desk {

// One body line of a printed document: the name, an optional detail under it and the amount.
struct PrintLine
{
    QString name;
    QString detail;
    QString amount;
};

// One row of the totals block: its label and its value.
struct PrintTotal
{
    QString label;
    QString value;
};

// A printable document: the printing service adds the pharmacy's header, the footer
// line and the paper format. Empty texts and an invalid date mean "none".
struct PrintDoc
{
    QString title;            // also the name of the print job
    QString number;           // printed after the title
    QDateTime date;           // none: the time of printing
    QString subtitle;         // a line under the title line
    QList<PrintLine> lines;
    QList<PrintTotal> totals; // the last row is the grand total
    QString note;             // printed under the totals
    QString barcode;          // printed as a Code 128 barcode at the foot, its text under it
};

} // namespace desk
