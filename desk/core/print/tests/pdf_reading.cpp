#include "desk/core/print/tests/pdf_reading.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#ifdef VELMORA_QT_PDF
#  include <QPdfDocument>
#  include <QPdfSelection>
#endif

namespace desk::testing {

namespace {

// A poppler tool. Under Wine the test programs start the build machine's own tools:
// Wine runs a Linux program given by its path on the drive that maps "/".
QString popplerTool(const QString& name)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:/usr/bin/") + name;
#else
    return name;
#endif
}

// Runs a poppler tool on the PDF, given on its standard input ("-"): a path would
// mean different things to a Windows test program and a Linux tool.
QByteArray runTool(const QString& tool, const QByteArray& pdf, const QStringList& args, const QString& output)
{
    QProcess p;
    QStringList all(args);
    all << QStringLiteral("-");
    if (!output.isEmpty())
        all << output;
    p.start(popplerTool(tool), all);
    if (!p.waitForStarted(30000))
        return {};
    p.write(pdf);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QString runPoppler(const QByteArray& pdf, const QStringList& args)
{
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), pdf, args, QStringLiteral("-")));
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
    // pdftoppm writes the page as PNG on its standard output.
    const QByteArray png = runTool(QStringLiteral("pdftoppm"), pdf,
                                   { QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile") },
                                   {});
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
// A field of pdfinfo's answer ("Pages:", "Page size:").
QString pdfInfo(const QByteArray& pdf, const QString& field)
{
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), pdf, {}, {}));
    for (const QString& line : info.split(u'\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed();
    return {};
}
}

QString qtPdfText(const QByteArray& pdf)
{
    return withoutMarks(runPoppler(pdf, { QStringLiteral("-raw"), QStringLiteral("-l"), QStringLiteral("1") }));
}

QSizeF qtPdfPageSize(const QByteArray& pdf)
{
    // "226.77 x 345.6 pts"
    const QStringList parts = pdfInfo(pdf, QStringLiteral("Page size:")).split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return {};
    return QSizeF(parts[0].toDouble(), parts[2].toDouble());
}

int qtPdfPageCount(const QByteArray& pdf) { return pdfInfo(pdf, QStringLiteral("Pages:")).toInt(); }

#endif

} // namespace desk::testing
