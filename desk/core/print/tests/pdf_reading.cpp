#include "desk/core/print/tests/pdf_reading.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>

namespace desk::testing {

namespace {

QString runPoppler(const QByteArray& pdf, const QStringList& args)
{
    QTemporaryFile file;
    file.setFileTemplate(file.fileTemplate() + QStringLiteral(".pdf"));
    if (!file.open())
        return {};
    file.write(pdf);
    file.flush();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), QStringList(args) << file.fileName() << QStringLiteral("-"));
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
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

} // namespace desk::testing
