#include "desk/core/print/pdf_text.h"

#include "desk/core/util/util.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <optional>

namespace desk {

namespace {

QString faceKey(const QRawFont& font)
{
    return font.familyName() + QLatin1Char('\n') + font.styleName() + QLatin1Char('\n') + QString::number(font.weight());
}

bool rightToLeft(const QString& chars)
{
    return std::any_of(chars.begin(), chars.end(), [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
}

// One glyph as drawn: its face, index and place (a glyph index alone repeats within a line).
struct Drawn
{
    int face;
    quint32 glyph;
    QPointF at;

    bool operator==(const Drawn& o) const
    {
        return face == o.face && glyph == o.glyph && qAbs(at.x() - o.at.x()) < 0.01 && qAbs(at.y() - o.at.y()) < 0.01;
    }
};

// ---- The PDF file as Qt's writer lays it out: objects, one cross-reference table ----

struct Xref
{
    qsizetype at = -1;        // where "xref" starts
    QList<qint64> offsets;    // per object number; -1 for free entries
    QByteArray trailer;       // from "trailer" up to "startxref"
};

std::optional<Xref> readXref(const QByteArray& pdf)
{
    const qsizetype start = pdf.lastIndexOf("startxref");
    if (start < 0)
        return std::nullopt;
    bool ok = false;
    const qsizetype at = pdf.mid(start + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || at <= 0 || at >= start || !pdf.mid(at).startsWith("xref"))
        return std::nullopt;
    const qsizetype trailer = pdf.indexOf("trailer", at);
    if (trailer < 0 || trailer > start)
        return std::nullopt;
    const QList<QByteArray> rows = pdf.mid(at, trailer - at).trimmed().split('\n');
    const QList<QByteArray> head = rows.value(1).trimmed().split(' ');
    if (rows.size() < 3 || head.size() != 2 || head[0] != "0")
        return std::nullopt;
    const int count = head[1].toInt(&ok);
    if (!ok || rows.size() != count + 2)
        return std::nullopt;
    Xref x;
    x.at = at;
    x.trailer = pdf.mid(trailer, start - trailer);
    for (int k = 0; k < count; ++k) {
        const QList<QByteArray> parts = rows[k + 2].trimmed().split(' ');
        if (parts.size() != 3)
            return std::nullopt;
        x.offsets.append(parts[2] == "n" ? parts[0].toLongLong() : -1);
    }
    return x;
}

QByteArray writeXref(const Xref& x)
{
    QByteArray out = "xref\n0 " + QByteArray::number(x.offsets.size()) + '\n';
    for (int k = 0; k < x.offsets.size(); ++k) {
        if (x.offsets[k] < 0)
            out += QByteArray("0000000000 ") + (k == 0 ? "65535 f \n" : "00000 f \n");
        else
            out += QByteArray::number(x.offsets[k]).rightJustified(10, '0') + " 00000 n \n";
    }
    return out + x.trailer + "startxref\n" + QByteArray::number(x.at) + "\n%%EOF\n";
}

// The text of object `number` up to its end ("endobj"), or its dictionary alone for a stream.
QByteArray objectHead(const QByteArray& pdf, const Xref& x, int number)
{
    const qint64 at = x.offsets.value(number, -1);
    if (at < 0)
        return {};
    qsizetype end = pdf.indexOf("endobj", at);
    const qsizetype stream = pdf.indexOf("stream", at);
    if (stream >= 0 && (end < 0 || stream < end))
        end = stream;
    return end < 0 ? QByteArray() : pdf.mid(at, end - at);
}

// The data of stream object `number` when it is stored uncompressed.
std::optional<QByteArray> plainStream(const QByteArray& pdf, const Xref& x, int number)
{
    const QByteArray head = objectHead(pdf, x, number);
    if (head.isEmpty() || head.contains("/Filter"))
        return std::nullopt;
    const qsizetype data = pdf.indexOf("stream", x.offsets[number]) + 6;
    qsizetype from = data;
    if (pdf.mid(from, 2) == "\r\n")
        from += 2;
    else if (pdf.mid(from, 1) == "\n")
        from += 1;
    const qsizetype end = pdf.indexOf("endstream", from);
    if (end < 0)
        return std::nullopt;
    return pdf.mid(from, end - from);
}

// Replaces object `number` by `body` ("N 0 obj ... endobj\n") and moves the later offsets.
bool replaceObject(QByteArray& pdf, Xref& x, int number, const QByteArray& body)
{
    const qint64 at = x.offsets.value(number, -1);
    if (at < 0)
        return false;
    const qsizetype end = pdf.indexOf("endobj", at);
    if (end < 0 || end > x.at)
        return false;
    qsizetype after = end + 6;
    while (after < pdf.size() && (pdf[after] == '\n' || pdf[after] == '\r'))
        ++after;
    const qint64 delta = body.size() - (after - at);
    pdf = pdf.left(at) + body + pdf.mid(after);
    for (qint64& offset : x.offsets)
        if (offset > at)
            offset += delta;
    x.at += delta;
    return true;
}

// The writer's own map: "<a> <b> [<u1> <u2> ...]" and "<a> <b> <u>" ranges, and "<a> <u>" pairs.
QHash<int, QString> readCMap(const QByteArray& cmap)
{
    auto utf16 = [](const QByteArray& hex) {
        QString out;
        for (qsizetype k = 0; k + 4 <= hex.size(); k += 4)
            out += QChar(char16_t(hex.mid(k, 4).toUInt(nullptr, 16)));
        return out;
    };
    QHash<int, QString> map;
    const QString text = QString::fromLatin1(cmap);
    static const QRegularExpression range(QStringLiteral(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(\[[^\]]*\]|<[0-9A-Fa-f]*>))"));
    static const QRegularExpression code(QStringLiteral(R"(<([0-9A-Fa-f]*)>)"));
    for (const QString& block : text.split(QStringLiteral("beginbf"))) {
        const bool isRange = block.startsWith(QLatin1String("range"));
        const bool isChar = block.startsWith(QLatin1String("char"));
        const QString body = block.section(QStringLiteral("endbf"), 0, 0);
        if (isRange) {
            for (auto it = range.globalMatch(body); it.hasNext();) {
                const auto m = it.next();
                const int from = m.captured(1).toInt(nullptr, 16);
                const int to = m.captured(2).toInt(nullptr, 16);
                const QString target = m.captured(3);
                if (target.startsWith(QLatin1Char('['))) {
                    int cid = from;
                    for (auto v = code.globalMatch(target); v.hasNext() && cid <= to; ++cid)
                        map.insert(cid, utf16(v.next().captured(1).toLatin1()));
                } else {
                    const QString first = utf16(target.mid(1, target.size() - 2).toLatin1());
                    for (int cid = from; cid <= to && !first.isEmpty(); ++cid)
                        map.insert(cid, first.left(first.size() - 1) + QChar(char16_t(first.back().unicode() + (cid - from))));
                }
            }
        } else if (isChar) {
            static const QRegularExpression pair(QStringLiteral(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>)"));
            for (auto it = pair.globalMatch(body); it.hasNext();) {
                const auto m = it.next();
                map.insert(m.captured(1).toInt(nullptr, 16), utf16(m.captured(2).toLatin1()));
            }
        }
    }
    return map;
}

QByteArray hex4(uint v) { return QByteArray::number(v, 16).rightJustified(4, '0').toUpper(); }

QByteArray writeCMap(const QMap<int, QString>& map)
{
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    QList<QByteArray> entries;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().isEmpty())
            continue;
        QByteArray target;
        for (QChar c : it.value())
            target += hex4(c.unicode());
        entries.append('<' + hex4(uint(it.key())) + "> <" + target + '>');
    }
    // A map section holds at most 100 entries.
    for (qsizetype k = 0; k < entries.size(); k += 100) {
        const QList<QByteArray> part = entries.mid(k, 100);
        out += QByteArray::number(part.size()) + " beginbfchar\n" + part.join('\n') + "\nendbfchar\n";
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

} // namespace

PdfText::Face& PdfText::faceOf(const QRawFont& font)
{
    const QString key = faceKey(font);
    for (Face& f : m_faces)
        if (faceKey(f.font) == key)
            return f;
    m_faces.append({ font, {}, {}, {} });
    return m_faces.back();
}

void PdfText::draw(QPainter& painter, const QTextLayout& layout, const QPointF& origin)
{
    const QString text = layout.text();
    for (int l = 0; l < layout.lineCount(); ++l) {
        const QTextLine line = layout.lineAt(l);
        note(line, text);
        for (const QGlyphRun& run : line.glyphRuns()) {
            Face& face = faceOf(run.rawFont());
            for (const quint32 g : run.glyphIndexes()) {
                if (!face.seen.contains(g)) {
                    face.seen.insert(g);
                    face.order.append(g);
                }
            }
            painter.drawGlyphRun(origin, run);
        }
    }
}

void PdfText::note(const QTextLine& line, const QString& text)
{
    const int from = line.textStart();
    const int to = from + line.textLength();
    // The glyphs each character of the line became.
    QList<QList<Drawn>> glyphsOf;
    for (int i = from; i < to; ++i) {
        QList<Drawn> drawn;
        for (const QGlyphRun& run : line.glyphRuns(i, 1)) {
            const int face = int(&faceOf(run.rawFont()) - m_faces.data());
            const QList<quint32> ids = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            for (qsizetype k = 0; k < ids.size() && k < at.size(); ++k)
                drawn.append({ face, ids[k], at[k] });
        }
        glyphsOf.append(drawn);
    }

    // Characters that share a glyph form one cluster (a ligature, a letter with its marks).
    const auto shares = [&](int a, int b) {
        return std::any_of(glyphsOf[a].begin(), glyphsOf[a].end(),
                           [&](const Drawn& d) { return glyphsOf[b].contains(d); });
    };
    int i = 0;
    const int n = int(glyphsOf.size());
    while (i < n) {
        int j = i + 1;
        for (bool joined = true; joined && j < n;) {
            joined = false;
            for (int k = i; k < j && !joined; ++k)
                joined = shares(k, j);
            if (joined)
                ++j;
        }
        QList<Drawn> glyphs;
        for (int k = i; k < j; ++k)
            for (const Drawn& d : glyphsOf[k])
                if (!glyphs.contains(d))
                    glyphs.append(d);
        // Direction marks and isolates (a signed figure's, signedNumber) are drawn as blanks
        // of no width and are no text to read: kept, the blank glyph would read as them.
        QString chars = withoutDirectionMarks(text.mid(from + i, j - i));

        // A glyph that is the font's own glyph of one of the characters stands for it
        // (a plain letter, a mark); the rest of the characters go to the first other glyph.
        QList<std::pair<Drawn, QString>> meaning;
        for (const Drawn& d : glyphs) {
            QString own;
            const QRawFont& font = m_faces[d.face].font;
            for (qsizetype c = 0; c < chars.size(); ++c) {
                const QList<quint32> ids = font.glyphIndexesForString(QString(chars[c]));
                if (ids.size() == 1 && ids[0] == d.glyph) {
                    own = chars[c];
                    chars.remove(c, 1);
                    break;
                }
            }
            meaning.append({ d, own });
        }
        if (!chars.isEmpty()) {
            // Readers spread a glyph's characters from its left to its right and read a
            // right-to-left line from the right: a ligature's letters go in reverse.
            if (rightToLeft(chars))
                std::reverse(chars.begin(), chars.end());
            auto spare = std::find_if(meaning.begin(), meaning.end(), [](const auto& m) { return m.second.isEmpty(); });
            if (spare != meaning.end())
                spare->second = chars;
            else if (!meaning.isEmpty())
                meaning.front().second += chars;
        }
        for (const auto& [d, meant] : meaning) {
            QHash<quint32, QString>& known = m_faces[d.face].text;
            if (!known.contains(d.glyph) || (known.value(d.glyph).isEmpty() && !meant.isEmpty()))
                known.insert(d.glyph, meant);
        }
        i = j;
    }
}

const PdfText::Face* PdfText::faceFor(const QHash<int, QString>& writerMap) const
{
    for (const Face& face : m_faces) {
        bool agrees = !writerMap.isEmpty();
        for (auto it = writerMap.begin(); agrees && it != writerMap.end(); ++it) {
            if (it.key() == 0 || it.value().isEmpty())
                continue;
            const qsizetype at = it.key() - 1;
            const QList<quint32> ids = face.font.glyphIndexesForString(it.value().left(1));
            agrees = at < face.order.size() && ids.size() == 1 && ids[0] == face.order[at];
        }
        if (agrees)
            return &face;
    }
    return nullptr;
}

QByteArray PdfText::mapText(const QByteArray& pdf) const
{
    std::optional<Xref> xref = readXref(pdf);
    if (!xref)
        return pdf;
    QByteArray out = pdf;
    static const QRegularExpression toUnicode(QStringLiteral(R"(/ToUnicode\s+(\d+)\s+0\s+R)"));
    for (int number = 1; number < xref->offsets.size(); ++number) {
        const QByteArray head = objectHead(out, *xref, number);
        if (!head.contains("/Subtype /Type0"))
            continue;
        const auto m = toUnicode.match(QString::fromLatin1(head));
        if (!m.hasMatch())
            continue;
        const int mapObject = m.captured(1).toInt();
        const std::optional<QByteArray> stream = plainStream(out, *xref, mapObject);
        if (!stream)
            continue;
        const QHash<int, QString> writerMap = readCMap(*stream);

        QMap<int, QString> map;
        if (const Face* face = faceFor(writerMap)) {
            for (qsizetype k = 0; k < face->order.size(); ++k) {
                const quint32 glyph = face->order[k];
                const int code = int(k + 1);
                map.insert(code, face->text.contains(glyph) ? face->text.value(glyph)
                                                            : writerMap.value(code).normalized(QString::NormalizationForm_KC));
            }
        } else {
            for (auto it = writerMap.begin(); it != writerMap.end(); ++it)
                map.insert(it.key(), it.value().normalized(QString::NormalizationForm_KC));
        }
        const QByteArray cmap = writeCMap(map);
        const QByteArray body = QByteArray::number(mapObject) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size())
                                + " >>\nstream\n" + cmap + "endstream\nendobj\n";
        if (!replaceObject(out, *xref, mapObject, body))
            return pdf;
    }
    return out.left(xref->at) + writeXref(*xref);
}

} // namespace desk
