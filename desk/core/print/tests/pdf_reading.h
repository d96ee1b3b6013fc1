#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace desk::testing {

// Reading a built PDF back, as other programs would.

// pdftotext (poppler) of the PDF; with `layout`, lines keep their place on the page.
QString pdfToText(const QByteArray& pdf, bool layout = true);
// The non-empty lines of pdfToText, trimmed, without the direction marks poppler adds.
QStringList pdfLines(const QByteArray& pdf);
// The text without any blank. Poppler places the blank at a change of direction on the
// wrong side ("بانادول 500 ملغ" reads "بانادول  500ملغ"), so mixed texts compare squeezed.
QString squeezed(const QString& text);
// Qt's PDF module where it is built (it is not on Windows: it comes with QtWebEngine,
// which MinGW cannot build; there poppler's pdftotext and pdfinfo answer instead):
// the first page's text and size in points, and the number of pages.
QString qtPdfText(const QByteArray& pdf);
QSizeF qtPdfPageSize(const QByteArray& pdf);
int qtPdfPageCount(const QByteArray& pdf);
// Word boxes of pdftotext -bbox: each word with its height in points.
struct PdfWord
{
    QString text;
    double height = 0;
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
};
QList<PdfWord> pdfWords(const QByteArray& pdf);
// The first page drawn by poppler (pdftoppm) at `dpi`, on white.
QImage renderedPage(const QByteArray& pdf, int dpi);

// The first page as poppler draws it (pdftoppm), at `dpi`, as a printer or a screen would.
QImage pdfImage(const QByteArray& pdf, int dpi = 203);
// The Code 128 barcodes a scanner would read off the image: each text decoded from a row of
// pixels across it (start, data in code sets A, B and C, a right check, stop), once each, top
// to bottom. A reader of its own with its own copy of the standard's table.
QStringList readCode128(const QImage& image);
// What Debian's zbarimg (zbar-tools) reads off the image as Code 128, an independent reader.
QStringList zbarCode128(const QImage& image);

} // namespace desk::testing
