#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QSet>
#include <QString>

class QPainter;
class QTextLayout;
class QTextLine;

namespace desk {

// Text drawn into a PDF of Qt's writer so that readers get it back as it was written.
// The writer maps each embedded glyph back to a character through the font's character
// table. Shaped Arabic is drawn with contextual forms, ligatures and digit variants,
// which that table either lacks or holds only as presentation forms, so readers got
// "ﺻﻴﺪﻟﻴﺔ" for "صيدلية", lost "شر" in "شرائط" and every digit next to Arabic. PdfText
// draws laid-out text run by run, notes the characters each glyph stands for, and
// rewrites the writer's text maps from those notes once the document is written.
class PdfText
{
public:
    // Draws every line of `layout` (laid out for the PDF writer) at `origin`.
    void draw(QPainter& painter, const QTextLayout& layout, const QPointF& origin);

    // The written PDF with each font's text map rewritten from the notes. A font whose
    // map does not agree with the glyphs drawn keeps the writer's map, with presentation
    // forms turned back into letters; a PDF not laid out as Qt writes it is left as it is.
    QByteArray mapText(const QByteArray& pdf) const;

private:
    // One embedded font: its glyphs in the order the writer first met them (the
    // writer numbers the glyphs of its font subset in that order, after glyph 0),
    // and the characters each glyph stands for.
    struct Face
    {
        QRawFont font;
        QList<quint32> order;
        QSet<quint32> seen;
        QHash<quint32, QString> text;
    };

    Face& faceOf(const QRawFont& font);
    void note(const QTextLine& line, const QString& text);
    // Which face's drawing order explains the writer's own map (code -> character), if any.
    const Face* faceFor(const QHash<int, QString>& writerMap) const;

    QList<Face> m_faces;
};

} // namespace desk
