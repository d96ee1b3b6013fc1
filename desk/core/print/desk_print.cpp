#include "desk/core/print/desk_print.h"

#include "desk/assets/assets.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/print/code128.h"
#include "desk/core/print/pdf_text.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"
#include "desk/core/util/util.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace desk {

namespace {

// The writer works in device units of a 720-dpi page: ten per point, fine enough
// that no position is rounded to a whole point.
constexpr int kDpi = 720;
constexpr qreal kUnit = kDpi / 72.0;

constexpr qreal kRule = 0.6;        // thickness of a rule
constexpr qreal kRuleSpace = 3;     // between a rule and the text beside it
constexpr qreal kLinePad = 2;       // above and below each body line
constexpr qreal kColumnGap = 6;     // between two texts of one row
constexpr qreal kHeaderGap = 6;     // before the first rule, and before the note
constexpr qreal kFooterGap = 8;     // before the footer line
// A barcode's narrowest bar, at most (1 point: about three dots of a receipt printer's 203
// dpi), its height as a share of the base type size, and the blank it needs on either side.
constexpr qreal kBarModule = 1.0;
constexpr qreal kBarHeightPerType = 3.5;
constexpr int kQuietModules = 10;

// IBM Plex Sans Arabic regular and bold, registered once for the process.
QString printFamily()
{
    static const QString family = [] {
        initDeskAssets();
        QString name;
        for (const char* path : { kFontRegular, kFontBold }) {
            const int id = QFontDatabase::addApplicationFont(QLatin1String(path));
            if (id >= 0 && name.isEmpty())
                name = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        return name.isEmpty() ? QStringLiteral("IBM Plex Sans Arabic") : name;
    }();
    return family;
}

// Right to left for a text holding Arabic letters; numbers, dates and Latin words keep
// their own order ("0933 123 456" must not come out as "456 123 0933").
Qt::LayoutDirection directionOf(const QString& text)
{
    const bool arabic = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.direction() == QChar::DirAL || c.direction() == QChar::DirR;
    });
    return arabic ? Qt::RightToLeft : Qt::LeftToRight;
}

// One piece of text and its type.
struct Piece
{
    QString text;
    qreal size = 0;
    bool bold = false;
};

// The laid-out content, in points from the top-left corner of the content area.
struct Content
{
    struct Text
    {
        std::shared_ptr<QTextLayout> layout;
        QPointF at;
    };
    QList<Text> texts;
    QList<QRectF> rules;
    QList<QRectF> bars; // of barcodes
    qreal height = 0;
};

// Lays the document out one row under another across `width` points, right to left:
// "start" is the right-hand edge, "end" the left-hand one.
class Composer
{
public:
    Composer(QPaintDevice* device, qreal width) : m_device(device), m_width(width) { }

    Content& content() { return m_content; }
    qreal width() const { return m_width; }

    void gap(qreal points) { m_y += points; }

    void rule()
    {
        m_y += kRuleSpace;
        m_content.rules.append(QRectF(0, m_y, m_width, kRule));
        m_y += kRule + kRuleSpace;
    }

    // A text across the whole width.
    void block(const Piece& p, Qt::Alignment align)
    {
        auto layout = lay(p, m_width, align);
        place(layout, 0, m_y);
        m_y += heightOf(*layout);
    }

    // Two texts spread to both edges, the first at the start edge, on one baseline.
    // The start text keeps its own width up to half the row; the end text wraps.
    void spread(const Piece& start, const Piece& end)
    {
        const qreal both = naturalWidth(start) + kColumnGap + naturalWidth(end);
        const qreal startWidth = both <= m_width ? naturalWidth(start) : qMin(naturalWidth(start), m_width / 2);
        const qreal endWidth = m_width - startWidth - kColumnGap;
        auto a = lay(start, startWidth, Qt::AlignRight);
        auto b = lay(end, endWidth, Qt::AlignLeft);
        row({ { a, m_width - startWidth }, { b, 0 } });
    }

    // A body line: the amount in a cell at the start edge, the name and its detail in the
    // rest, both at the end edge. An amount wider than its cell widens it.
    void bodyLine(const Piece& amount, const Piece& name, const Piece& detail, qreal cell)
    {
        m_y += kLinePad;
        const qreal cellWidth = std::clamp(naturalWidth(amount), cell, m_width / 2);
        const qreal rest = m_width - cellWidth - kColumnGap;
        auto a = lay(amount, cellWidth, Qt::AlignRight);
        auto n = lay(name, rest, Qt::AlignLeft);
        const qreal top = row({ { a, m_width - cellWidth }, { n, 0 } }, false);
        if (!detail.text.isEmpty()) {
            auto d = lay(detail, rest, Qt::AlignLeft);
            const qreal below = top + heightOf(*n);
            place(d, 0, below);
            m_y = std::max(m_y, below + heightOf(*d));
        }
        m_y += kLinePad;
    }

    // A Code 128 barcode of `text`, centred, `height` high, its bars as wide as the row
    // allows up to kBarModule each, with its quiet zones; nothing for a text it cannot hold.
    void barcode(const QString& text, qreal height)
    {
        const QList<int> modules = code128Modules(text);
        if (modules.isEmpty())
            return;
        int count = 2 * kQuietModules;
        for (const int w : modules)
            count += w;
        const qreal module = std::min(kBarModule, m_width / count);
        qreal x = (m_width - (count - 2 * kQuietModules) * module) / 2;
        for (qsizetype k = 0; k < modules.size(); ++k) {
            const qreal w = modules[k] * module;
            if (k % 2 == 0)
                m_content.bars.append(QRectF(x, m_y, w, height));
            x += w;
        }
        m_y += height;
    }

    qreal naturalWidth(const Piece& p) const
    {
        auto layout = lay(p, 1e6, Qt::AlignLeft);
        qreal w = 0;
        for (int i = 0; i < layout->lineCount(); ++i)
            w = std::max(w, layout->lineAt(i).naturalTextWidth());
        return std::ceil(w) / kUnit + 0.5;
    }

    qreal end()
    {
        m_content.height = m_y;
        return m_y;
    }

private:
    using Placed = std::pair<std::shared_ptr<QTextLayout>, qreal>;

    std::shared_ptr<QTextLayout> lay(const Piece& p, qreal width, Qt::Alignment align) const
    {
        QFont font(printFamily());
        font.setPointSizeF(p.size);
        font.setWeight(p.bold ? QFont::Bold : QFont::Normal);
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setKerning(false);
        auto layout = std::make_shared<QTextLayout>(p.text, font, m_device);
        QTextOption option(align | Qt::AlignAbsolute);
        option.setTextDirection(directionOf(p.text));
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width * kUnit);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return layout;
    }

    static qreal heightOf(const QTextLayout& layout) { return layout.boundingRect().height() / kUnit; }
    static qreal ascentOf(const QTextLayout& layout)
    {
        return layout.lineCount() > 0 ? layout.lineAt(0).ascent() / kUnit : 0;
    }

    void place(const std::shared_ptr<QTextLayout>& layout, qreal x, qreal y)
    {
        m_content.texts.append({ layout, QPointF(x, y) });
    }

    // Texts side by side with their first baselines aligned; moves below them unless
    // `advance` is false. Answers the top of the row's tallest first line.
    qreal row(const QList<Placed>& pieces, bool advance = true)
    {
        qreal baseline = 0;
        for (const auto& [layout, x] : pieces)
            baseline = std::max(baseline, ascentOf(*layout));
        qreal bottom = m_y;
        for (const auto& [layout, x] : pieces) {
            const qreal top = m_y + baseline - ascentOf(*layout);
            place(layout, x, top);
            bottom = std::max(bottom, top + heightOf(*layout));
        }
        const qreal top = m_y + baseline - ascentOf(*pieces.back().first);
        if (advance)
            m_y = bottom;
        else
            m_y = std::max(m_y, bottom);
        return top;
    }

    QPaintDevice* m_device;
    qreal m_width;
    qreal m_y = 0;
    Content m_content;
};

struct Header
{
    QString name;
    QString place;
    QString phone;
    QString footer;
};

// The document laid out at `width` points, following the house style step by step.
Content compose(QPaintDevice* device, qreal width, const DeskPrint::Paper& paper, const Header& header,
                const PrintDoc& doc)
{
    const qreal s = paper.base;
    const qreal t = s - 1;
    Composer c(device, width);

    c.block({ header.name, s + 5, true }, Qt::AlignHCenter);
    if (!header.place.isEmpty())
        c.block({ header.place, t }, Qt::AlignHCenter);
    if (!header.phone.isEmpty())
        c.block({ header.phone, t }, Qt::AlignHCenter);
    c.gap(kHeaderGap);
    c.rule();

    const QDateTime when = doc.date.isValid() ? doc.date : Clock::now();
    const QString title = doc.number.isEmpty() ? doc.title : doc.title + QStringLiteral("  ") + doc.number;
    c.spread({ dateFmt(when, true), t }, { title, s, true });
    if (!doc.subtitle.isEmpty())
        c.block({ doc.subtitle, s }, Qt::AlignRight);
    c.rule();

    for (const PrintLine& line : doc.lines)
        c.bodyLine({ line.amount, s, true }, { line.name, s }, { line.detail, s - 1.5 }, paper.amountWidth);

    if (!doc.totals.isEmpty()) {
        c.rule();
        for (qsizetype i = 0; i < doc.totals.size(); ++i) {
            const bool grand = i == doc.totals.size() - 1;
            c.spread({ doc.totals[i].value, grand ? s + 3 : s }, { doc.totals[i].label, s, grand });
        }
    }
    if (!doc.note.isEmpty()) {
        c.gap(kHeaderGap);
        c.block({ doc.note, t }, Qt::AlignRight);
    }
    if (!doc.barcode.isEmpty()) {
        c.gap(kFooterGap);
        c.barcode(doc.barcode, s * kBarHeightPerType);
        c.block({ doc.barcode, t }, Qt::AlignHCenter);
    }
    c.gap(kFooterGap);
    if (!header.footer.isEmpty())
        c.block({ header.footer, t }, Qt::AlignHCenter);
    c.block({ QStringLiteral("Velmora"), s - 2 }, Qt::AlignHCenter);
    c.end();
    return std::move(c.content());
}

// The laid-out document on its page: the content inside the margins, shrunk by `scale`
// when a sheet is too short for it.
struct Page
{
    Content content;
    qreal margin = 0;
    qreal scale = 1;
};

// The one painting of a document, onto a painter whose unit is one point: the PDF
// writer and every printer get exactly this.
void paintPage(QPainter& painter, const Page& page, PdfText& text)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(page.margin, page.margin);
    painter.scale(page.scale / kUnit, page.scale / kUnit);
    for (const QList<QRectF>* rects : { &page.content.rules, &page.content.bars })
        for (const QRectF& r : *rects)
            painter.fillRect(QRectF(r.topLeft() * kUnit, r.size() * kUnit), Qt::black);
    painter.setPen(Qt::black);
    for (const Content::Text& t : page.content.texts)
        text.draw(painter, *t.layout, t.at * kUnit);
    painter.restore();
}

QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty())
            kept << p.trimmed();
    return kept.join(QStringLiteral(" - "));
}

PlatformServices& printingOf(Desk& desk)
{
    PlatformServices* platform = desk.platform();
    if (!platform || !platform->printDialog)
        throw UserError(QStringLiteral("الطباعة غير متاحة على هذا الجهاز."));
    return *platform;
}

} // namespace

DeskPrint::DeskPrint(Desk& desk) : m_desk(desk) { }

DeskPrint::Paper DeskPrint::paperOf(const QVariantMap& settings)
{
    const QString code = settings.value(QStringLiteral("paper")).toString();
    if (code == QLatin1String("a4"))
        return { code, 595.28, 841.89, 56.69, 10.5, 90 };
    if (code == QLatin1String("a5"))
        return { code, 419.53, 595.28, 56.69, 10.5, 90 };
    if (code == QLatin1String("roll80"))
        return { code, 226.77, std::nullopt, 11.34, 8.5, 58 };
    // Unknown or missing: the roll's page with the sheets' type.
    return { code, 226.77, std::nullopt, 11.34, 10.5, 90 };
}

QVariantMap DeskPrint::defaults()
{
    return { { QStringLiteral("paper"), QStringLiteral("roll80") }, { QStringLiteral("auto"), false } };
}

QVariantMap DeskPrint::settings() const
{
    try {
        if (const std::optional<QVariantMap> stored = m_desk.db().getJson(QLatin1String(kKey)))
            return *stored;
    } catch (const DbError&) {
        // A damaged entry counts as none: printing must not stop on it.
    }
    return defaults();
}

void DeskPrint::save(const QVariantMap& settings) { m_desk.db().putJson(QLatin1String(kKey), settings); }

std::optional<QString> DeskPrint::pickPrinter()
{
    PlatformServices* platform = m_desk.platform();
    if (!platform || !platform->choosePrinter)
        throw UserError(QStringLiteral("الطباعة غير متاحة على هذا الجهاز."));
    const std::optional<PrinterInfo> chosen = platform->choosePrinter();
    if (!chosen)
        return std::nullopt;
    QVariantMap s = settings();
    s.insert(QStringLiteral("printer"), QVariantMap { { QStringLiteral("url"), chosen->url },
                                                      { QStringLiteral("name"), chosen->name } });
    save(s);
    return chosen->name;
}

PrintJob DeskPrint::job(const PrintDoc& doc) const
{
    const QVariantMap s = settings();
    const Paper paper = paperOf(s);
    const QVariantMap& ws = m_desk.workspace();
    Header header;
    header.name = desk::s(ws.value(QStringLiteral("name")));
    header.place = joined({ desk::s(ws.value(QStringLiteral("city"))), desk::s(ws.value(QStringLiteral("address"))) });
    header.phone = desk::s(ws.value(QStringLiteral("phone"))).trimmed();
    header.footer = desk::s(s.value(QStringLiteral("footer"))).trimmed();
    if (header.footer.isEmpty())
        header.footer = desk::s(m_desk.account().value(QStringLiteral("receipt_note"))).trimmed();

    // Text is laid out once, in the units of a 720-dpi page, whatever paints it later.
    QByteArray scratch;
    QBuffer scratchBuffer(&scratch);
    scratchBuffer.open(QIODevice::WriteOnly);
    QPdfWriter metrics(&scratchBuffer);
    metrics.setResolution(kDpi);

    const qreal width = paper.width - 2 * paper.margin;
    auto page = std::make_shared<Page>();
    page->margin = paper.margin;
    page->content = compose(&metrics, width, paper, header, doc);
    qreal pageHeight = page->content.height + 2 * paper.margin;
    if (paper.height) {
        // One sheet: content taller than the sheet is laid out wider and shrunk to fit,
        // so that no line of a long sale is lost.
        pageHeight = *paper.height;
        const qreal room = *paper.height - 2 * paper.margin;
        qreal scale = 1;
        for (int round = 0; round < 4 && page->content.height * scale > room; ++round) {
            scale = std::min(scale, room / page->content.height) * 0.98;
            page->content = compose(&metrics, width / scale, paper, header, doc);
        }
        page->scale = std::min(scale, room / page->content.height);
    }

    PrintJob job;
    job.name = doc.title;
    job.page = paper.code == QLatin1String("a4") ? QPageSize(QPageSize::A4).size(QPageSize::Point)
        : paper.code == QLatin1String("a5")      ? QPageSize(QPageSize::A5).size(QPageSize::Point)
                                                 : QSizeF(paper.width, pageHeight);
    job.paint = [page](QPainter& painter) {
        PdfText unused; // a printer needs no text map
        paintPage(painter, *page, unused);
    };

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setCreator(QStringLiteral("Velmora"));
    writer.setTitle(doc.title);
    const QPageSize size = paper.code == QLatin1String("a4") ? QPageSize(QPageSize::A4)
        : paper.code == QLatin1String("a5")                  ? QPageSize(QPageSize::A5)
                                                             : QPageSize(job.page, QPageSize::Point,
                                                                         QStringLiteral("Velmora roll"), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    PdfText text;
    {
        QPainter painter(&writer);
        painter.scale(kUnit, kUnit); // points
        paintPage(painter, *page, text);
    }
    buffer.close();
    job.pdf = text.mapText(bytes);
    return job;
}

QByteArray DeskPrint::build(const PrintDoc& doc) const { return job(doc).pdf; }

void DeskPrint::print(const PrintDoc& doc)
{
    PlatformServices& platform = printingOf(m_desk);
    const QVariantMap s = settings();
    const PrintJob printed = job(doc);
    const QVariantMap printer = s.value(QStringLiteral("printer")).toMap();
    const QString url = desk::s(printer.value(QStringLiteral("url")));
    if (!url.isEmpty() && platform.printJob && platform.printJob(printed, url))
        return;
    platform.printDialog(printed);
}

} // namespace desk
