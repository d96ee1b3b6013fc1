#include "desk/core/print/tests/pdf_reading.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QXmlStreamReader>
#include <cmath>
#include <iterator>
#include <optional>

#ifdef VELMORA_QT_PDF
#  include <QPdfDocument>
#  include <QPdfSelection>
#endif

namespace desk::testing {

namespace {

// A scratch folder both the test program and the tool see. Under Wine that is one on
// the drive that maps "/" (Z:), whose Unix path is the rest of the Windows path.
QString scratchTemplate()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:/tmp/velmora-pdf-XXXXXX");
#else
    return QDir::tempPath() + QStringLiteral("/velmora-pdf-XXXXXX");
#endif
}

QString toolPath(const QString& path)
{
#ifdef Q_OS_WIN
    if (path.startsWith(QLatin1String("Z:"), Qt::CaseInsensitive))
        return QDir::fromNativeSeparators(path.mid(2));
#endif
    return path;
}

// Runs a poppler tool on the PDF and answers what it wrote to `output` (a file name of
// its folder; `outputArg` when the tool names its file after a root). Files, not pipes:
// Wine connects no pipe to a Linux program it starts, and does not wait for its end, so
// there the tool runs under sh, which renames the output into place once it is whole.
QByteArray runTool(const QString& tool, const QByteArray& pdf, const QStringList& args, const QString& output,
                   const QString& outputArg = {})
{
    QTemporaryDir dir(scratchTemplate());
    const QString path = dir.filePath(QStringLiteral("document.pdf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            return {};
    }
    const QString target = dir.filePath(output);
    QStringList all(args);
    all << toolPath(path);
#ifdef Q_OS_WIN
    const auto quoted = [](const QString& a) { return u'\'' + QString(a).replace(u'\'', QStringLiteral("'\\''")) + u'\''; };
    const QString part = toolPath(dir.filePath(QStringLiteral("part")));
    QString line = quoted(QStringLiteral("/usr/bin/") + tool);
    for (const QString& a : all)
        line += u' ' + quoted(a);
    const QString made = outputArg.isEmpty() ? part : part + output.mid(outputArg.size());
    line += u' ' + quoted(part) + QStringLiteral(" && mv ") + quoted(made) + u' '
        + quoted(toolPath(target));
    QProcess::startDetached(QStringLiteral("Z:/bin/sh"), { QStringLiteral("-c"), line });
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(target) && waited.elapsed() < 30000)
        QThread::msleep(20);
#else
    all << dir.filePath(outputArg.isEmpty() ? output : outputArg);
    QProcess p;
    p.start(tool, all);
    p.waitForFinished(30000);
#endif
    QFile out(target);
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

QString runPoppler(const QByteArray& pdf, const QStringList& args)
{
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), pdf, args, QStringLiteral("text.txt")));
}

QString withoutMarks(QString text)
{
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
    return text.remove(marks);
}

} // namespace

QString pdfToText(const QByteArray& pdf, bool layout)
{
    return withoutMarks(runPoppler(pdf, layout ? QStringList { QStringLiteral("-layout") } : QStringList {}));
}

QStringList pdfLines(const QByteArray& pdf)
{
    QStringList out;
    for (const QString& line : pdfToText(pdf).split(QLatin1Char('\n'))) {
        const QString t = line.simplified();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString squeezed(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

QImage pdfImage(const QByteArray& pdf, int dpi) { return renderedPage(pdf, dpi).convertToFormat(QImage::Format_RGB32); }

namespace {

// The symbol characters of Code 128 as bar and space widths, from the standard's table.
const char* const kCode128[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312", "231212",
    "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212", "223112", "312131",
    "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121",
    "313121", "211331", "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242", "121142", "121241", "114212",
    "124112", "124211", "411212", "421112", "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",
    "114311", "411113", "411311", "113141", "114131", "311141", "411131", "211412", "211214", "211232",
};

// The value of the six runs from `at`, read as 11 modules; -1 when none fits.
int symbolAt(const QList<int>& runs, qsizetype at)
{
    if (at + 6 > runs.size())
        return -1;
    int total = 0;
    for (int k = 0; k < 6; ++k)
        total += runs[at + k];
    QString widths;
    for (int k = 0; k < 6; ++k) {
        const int w = int(std::lround(runs[at + k] * 11.0 / total));
        if (w < 1 || w > 4)
            return -1;
        widths += QChar(u'0' + w);
    }
    for (int v = 0; v < int(std::size(kCode128)); ++v)
        if (widths == QLatin1String(kCode128[v]))
            return v;
    return -1;
}

// The text of one row of pixels (dark runs are bars), or none.
std::optional<QString> readRow(const QList<bool>& dark)
{
    QList<int> runs;   // alternately dark and light, the first dark
    QList<bool> kinds;
    for (qsizetype x = 0; x < dark.size();) {
        qsizetype end = x;
        while (end < dark.size() && dark[end] == dark[x])
            ++end;
        runs << int(end - x);
        kinds << dark[x];
        x = end;
    }
    for (qsizetype start = 0; start + 6 < runs.size(); ++start) {
        if (!kinds[start])
            continue;
        const int first = symbolAt(runs, start);
        if (first < 103 || first > 105)
            continue;
        QList<int> values { first };
        qsizetype at = start + 6;
        bool stopped = false;
        while (at + 7 <= runs.size()) {
            // The stop: 2 3 3 1 1 1 2 over 13 modules.
            int total = 0;
            for (int k = 0; k < 7; ++k)
                total += runs[at + k];
            QString widths;
            for (int k = 0; k < 7; ++k)
                widths += QChar(u'0' + int(std::lround(runs[at + k] * 13.0 / total)));
            if (widths == QLatin1String("2331112")) {
                stopped = true;
                break;
            }
            const int v = symbolAt(runs, at);
            if (v < 0 || v > 102)
                break;
            values << v;
            at += 6;
        }
        if (!stopped || values.size() < 2)
            continue;
        int check = values.first();
        for (qsizetype k = 1; k + 1 < values.size(); ++k)
            check += int(k) * values[k];
        if (check % 103 != values.last())
            continue;
        QString text;
        char set = values.first() == 103 ? 'A' : values.first() == 104 ? 'B' : 'C';
        for (qsizetype k = 1; k + 1 < values.size(); ++k) {
            const int v = values[k];
            if (set == 'C' && v < 100) {
                text += QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
            } else if (v == 99) {
                set = 'C';
            } else if (v == 100) {
                set = 'B';
            } else if (v == 101) {
                set = 'A';
            } else if (set == 'B' && v < 96) {
                text += QChar(v + 32);
            } else if (set == 'A' && v < 96) {
                text += QChar(v < 64 ? v + 32 : v - 64);
            }
        }
        return text;
    }
    return std::nullopt;
}

} // namespace

QStringList readCode128(const QImage& image)
{
    QStringList found;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        QList<bool> dark(gray.width());
        for (int x = 0; x < gray.width(); ++x)
            dark[x] = line[x] < 128;
        if (const auto text = readRow(dark); text && !found.contains(*text))
            found << *text;
    }
    return found;
}

QStringList zbarCode128(const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    if (!dir.isValid() || !image.save(file))
        return {};
    QProcess p;
    p.start(QStringLiteral("zbarimg"), { QStringLiteral("--quiet"), QStringLiteral("-Sdisable"), QStringLiteral("-Scode128.enable"), file });
    p.waitForFinished(60000);
    QStringList found;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(QLatin1String("CODE-128:")))
            found << line.mid(9);
    return found;
}

QList<PdfWord> pdfWords(const QByteArray& pdf)
{
    QList<PdfWord> out;
    QXmlStreamReader xml(runPoppler(pdf, { QStringLiteral("-bbox") }));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            PdfWord w;
            w.xMin = a.value(QStringLiteral("xMin")).toDouble();
            w.xMax = a.value(QStringLiteral("xMax")).toDouble();
            w.yMin = a.value(QStringLiteral("yMin")).toDouble();
            w.height = a.value(QStringLiteral("yMax")).toDouble() - w.yMin;
            w.text = withoutMarks(xml.readElementText());
            out.append(w);
        }
    }
    return out;
}

QImage renderedPage(const QByteArray& pdf, int dpi)
{
    // pdftoppm names its file after the given root: "page" gives "page.png".
    const QByteArray png = runTool(QStringLiteral("pdftoppm"), pdf,
                                   { QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile") },
                                   QStringLiteral("page.png"), QStringLiteral("page"));
    QImage image = QImage::fromData(png, "PNG");
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

#ifdef VELMORA_QT_PDF

namespace {
struct Loaded
{
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument doc;
    explicit Loaded(const QByteArray& pdf) : bytes(pdf), buffer(&bytes)
    {
        buffer.open(QIODevice::ReadOnly);
        doc.load(&buffer);
    }
};
}

QString qtPdfText(const QByteArray& pdf)
{
    Loaded l(pdf);
    return l.doc.pageCount() > 0 ? l.doc.getAllText(0).text() : QString();
}

QSizeF qtPdfPageSize(const QByteArray& pdf)
{
    Loaded l(pdf);
    return l.doc.pageCount() > 0 ? l.doc.pagePointSize(0) : QSizeF();
}

int qtPdfPageCount(const QByteArray& pdf)
{
    Loaded l(pdf);
    return l.doc.pageCount();
}

#else

namespace {
// The pages of pdftotext -bbox: each page's size in points.
QList<QSizeF> bboxPages(const QByteArray& pdf)
{
    QList<QSizeF> pages;
    QXmlStreamReader xml(runPoppler(pdf, { QStringLiteral("-bbox") }));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("page"))
            pages.append(QSizeF(xml.attributes().value(QStringLiteral("width")).toDouble(),
                                xml.attributes().value(QStringLiteral("height")).toDouble()));
    }
    return pages;
}
}

QString qtPdfText(const QByteArray& pdf)
{
    return withoutMarks(runPoppler(pdf, { QStringLiteral("-l"), QStringLiteral("1") })).remove(u'\f').trimmed();
}

QSizeF qtPdfPageSize(const QByteArray& pdf) { return bboxPages(pdf).value(0); }

int qtPdfPageCount(const QByteArray& pdf) { return int(bboxPages(pdf).size()); }

#endif

} // namespace desk::testing
