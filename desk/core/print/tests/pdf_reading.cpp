#include "desk/core/print/tests/pdf_reading.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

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
