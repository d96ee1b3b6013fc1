#pragma once
// How a text of the kit's labels is drawn: the order of its characters on the screen and
// whether the font has a glyph for each, for tests that read what the user sees.

#include "desk/ui/kit/text.h"

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace desk::testing {

// The characters of `text` in the order they are drawn, from left to right, laid out in
// `font` as the kit's labels lay a text out (right to left when it holds Arabic, dirOf).
// Format characters, which draw nothing (a signed figure's isolate), are left out. A minus
// drawn before its digits reads "-11,000" in it; one drawn after them reads "11,000-".
inline QString drawnLeftToRight(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(dirOf(text));
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QList<std::pair<qreal, int>> drawn;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].category() == QChar::Other_Format)
            continue;
        const QList<QGlyphRun> runs = line.glyphRuns(i, 1);
        if (!runs.isEmpty() && !runs.first().positions().isEmpty())
            drawn.append({ runs.first().positions().first().x(), i });
    }
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString out;
    for (const auto& d : drawn)
        out += text[d.second];
    return out;
}

// Whether some character of `text` is drawn in `font` as the font's missing glyph (a box).
inline bool drawsMissingGlyph(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine().setLineWidth(100000);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.lineAt(0).glyphRuns();
    return std::any_of(runs.begin(), runs.end(), [](const QGlyphRun& r) { return r.glyphIndexes().contains(0); });
}

} // namespace desk::testing
