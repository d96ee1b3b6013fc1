#include "pharmacy/ui/screens/till/till_screen.h"

#include "desk/core/print/desk_print.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/till/till_doc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pharmacy {

namespace {

// Closings shown on the page; the device keeps more.
constexpr int kLogShown = 10;

QString when(const QVariant& utc) { return desk::dateFmt(desk::parseUtc(utc), true); }

// One line of a figures panel: the label at the start, the amount at the end.
QWidget* figureLine(const QString& label, double amount, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(desk::styledLabel(label, desk::ts(14, desk::color::soft), line), 1);
    auto* value = desk::styledLabel(desk::Money::fmt(amount), desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold), line);
    value->setObjectName(QStringLiteral("figureValue"));
    row->addWidget(value);
    return line;
}

QWidget* figuresPanel(const QString& title, const QList<std::pair<QString, double>>& lines, const QString& empty,
                      const QString& name, QWidget* parent)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (lines.isEmpty())
        column->addWidget(desk::styledLabel(empty, desk::ts(14, desk::color::muted), body));
    for (const auto& [label, amount] : lines)
        column->addWidget(figureLine(label, amount, body));
    column->addStretch(1);
    auto* panel = new desk::Panel({ .title = title, .child = body, .expand = true }, parent);
    panel->setObjectName(name);
    return panel;
}

// A past closing: when and by whom, the amounts, and the verdict at the end.
QWidget* closingLine(const QVariantMap& entry, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("closing"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* head = desk::styledLabel(when(entry.value(QStringLiteral("at"))) + QStringLiteral(" — ")
                                       + desk::s(entry.value(QStringLiteral("by_name"))),
                                   desk::ts(14, desk::color::ink, std::nullopt, QFont::DemiBold), line);
    head->setObjectName(QStringLiteral("closingHead"));
    texts->addWidget(head);
    QString detail = QStringLiteral("المتوقع ") + desk::Money::fmt(entry.value(QStringLiteral("expected")))
        + QStringLiteral(" · المعدود ") + desk::Money::fmt(entry.value(QStringLiteral("counted")))
        + QStringLiteral(" · تُرك ") + desk::Money::fmt(entry.value(QStringLiteral("left")));
    if (const QString note = desk::s(entry.value(QStringLiteral("note"))); !note.isEmpty())
        detail += QStringLiteral(" · ") + note;
    auto* sub = desk::styledLabel(detail, desk::ts(13, desk::color::muted), line);
    sub->setObjectName(QStringLiteral("closingDetail"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    const Pharmacy::CashDifference diff = Pharmacy::cashDifference(entry.value(QStringLiteral("diff")));
    const bool match = diff.kind == Pharmacy::CashDifference::Kind::Match;
    auto* verdict = desk::styledLabel(diff.text(), desk::ts(14, match ? desk::color::success : desk::color::danger,
                                                            std::nullopt, QFont::DemiBold),
                                      line);
    verdict->setObjectName(QStringLiteral("closingVerdict"));
    row->addWidget(verdict, 0, Qt::AlignVCenter);
    return line;
}

desk::DeskPage::Options frame(Pharmacy& ph)
{
    QPushButton* close = nullptr;
    if (ph.desk().can(QStringLiteral("till"))) {
        close = desk::iconButton(QStringLiteral("إغلاق الصندوق"), desk::Icon::Lock, desk::ButtonKind::Primary);
        close->setObjectName(QStringLiteral("closeTill"));
    }
    // The subtitle names the period once the figures are in.
    return { .title = QStringLiteral("الصندوق"), .subtitle = QStringLiteral(" "), .actions = { close }, .body = new QWidget };
}

} // namespace

QCoro::Task<bool> closeTillDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, QVariantMap figures)
{
    const double expected = Pharmacy::expectedCash(figures);
    auto* expectedLine = desk::styledLabel(QStringLiteral("المتوقع في الدرج: ") + desk::Money::fmt(expected),
                                           desk::ts(15, desk::color::ink, std::nullopt, QFont::DemiBold));
    expectedLine->setObjectName(QStringLiteral("tillExpected"));
    auto* difference = new QLabel;
    difference->setObjectName(QStringLiteral("tillDifference"));
    desk::applyTextStyle(difference, desk::ts(14, desk::color::success, std::nullopt, QFont::DemiBold));
    // Its place is kept while empty, so the dialog does not jump at the first digit.
    difference->setMinimumHeight(difference->fontMetrics().height());
    // The difference follows the counted text as it is typed.
    const auto showDifference = [difference, expected](const QString& text) {
        if (text.trimmed().isEmpty()) {
            difference->clear();
            return;
        }
        const Pharmacy::CashDifference d = Pharmacy::cashDifference(desk::n(text.trimmed()) - expected);
        const bool match = d.kind == Pharmacy::CashDifference::Kind::Match;
        difference->setText(match ? QStringLiteral("مطابق ✓") : d.text());
        desk::applyTextStyle(difference, desk::ts(14, match ? desk::color::success : desk::color::danger, std::nullopt,
                                                  QFont::DemiBold));
    };
    auto* counted = new desk::Field({ .label = QStringLiteral("النقد المعدود"),
                                      .number = true,
                                      .autofocus = true,
                                      .onChanged = showDifference,
                                      .suffix = desk::Money::symbol() });
    counted->setObjectName(QStringLiteral("tillCounted"));
    auto* left = new desk::Field({ .label = QStringLiteral("يُترك في الدرج للوردية التالية"),
                                   .hint = QStringLiteral("0"),
                                   .number = true,
                                   .suffix = desk::Money::symbol() });
    left->setObjectName(QStringLiteral("tillLeft"));
    auto* note = new desk::Field({ .label = QStringLiteral("ملاحظة") });
    note->setObjectName(QStringLiteral("tillNote"));

    desk::FormDialog::SyncSave save = [ph, figures, counted, left, note]() -> QString {
        const QString countedText = counted->text().trimmed();
        if (countedText.isEmpty())
            return QStringLiteral("اكتب النقد الموجود في الدرج.");
        const double countedCash = desk::n(countedText);
        ph->closeTill(figures, note->text().trimmed(), countedCash, desk::n(left->text().trimmed()));
        // The closing is recorded; a printer that fails does not undo it.
        try {
            desk::DeskPrint(ph->desk()).print(tillClosingDoc(*ph, figures, countedCash));
        } catch (...) {
        }
        return {};
    };
    desk::FormDialog::Options options { .title = QStringLiteral("إغلاق الصندوق"),
                                        .fields = { expectedLine, counted, difference, left, note },
                                        .onSave = save,
                                        .width = 520 };
    // Built apart from the awaited call: GCC mislays temporaries of an awaited expression.
    options.saveLabel = QStringLiteral("إغلاق وطباعة");
    co_return co_await desk::FormDialog::ask(context, std::move(options));
}

TillScreen::TillScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage(frame(*ph), parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("tillScreen"));
    m_close = findChild<QPushButton*>(QStringLiteral("closeTill"));
    if (m_close)
        connect(m_close, &QPushButton::clicked, this, [this] { closeTill(); });

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    m_live = new desk::Live<Data>(
        &m_ph->desk().db(), [this] { return Data { m_ph->till(), m_ph->tillLog() }; },
        [this](const Data& data, QWidget*) { return build(data); }, {}, body());
    column->addWidget(m_live, 1);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

const TillScreen::Data* TillScreen::data() const
{
    return m_live->data() ? &*m_live->data() : nullptr;
}

QCoro::Task<bool> TillScreen::closeTill()
{
    if (!data())
        co_return false;
    const QVariantMap figures = data()->till;
    std::shared_ptr<Pharmacy> ph = m_ph;
    co_return co_await closeTillDialog(this, ph, figures);
}

QWidget* TillScreen::build(const Data& data)
{
    const QVariantMap& t = data.till;
    setSubtitle(QStringLiteral("منذ ") + when(t.value(QStringLiteral("from"))) + QStringLiteral(" على هذا الجهاز"));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("tillContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The figures of the period.
    const double opening = desk::n(t.value(QStringLiteral("opening")));
    // Of the expected cash, what lies in the drawer in another currency, in that currency.
    QStringList expectedNotes;
    if (opening > 0)
        expectedNotes << QStringLiteral("منها ") + desk::Money::fmt(opening) + QStringLiteral(" من الوردية السابقة");
    const QString main = m_ph->desk().currency();
    const QVariantMap drawer = t.value(QStringLiteral("drawer")).toMap();
    for (auto it = drawer.cbegin(); it != drawer.cend(); ++it) {
        const double amount = desk::roundTo(desk::n(it.value()), desk::Money::decimals(it.key()));
        if (it.key() != main && amount != 0)
            expectedNotes << QStringLiteral("منها ") + desk::Money::fmt(amount, it.key()) + QStringLiteral(" نقداً");
    }
    // Beside this device's sales, the pharmacy's on every device, named as such.
    QString salesNote = counted(desk::i(t.value(QStringLiteral("count"))), Noun::Invoice);
    if (desk::i(t.value(QStringLiteral("allCount"))) != desk::i(t.value(QStringLiteral("count"))))
        salesNote += QStringLiteral(" · كل الأجهزة ") + desk::Money::fmt(t.value(QStringLiteral("allSales")));
    const auto card = [content](const char* name, desk::StatCard::Options o) {
        auto* c = new desk::StatCard(std::move(o), content);
        c->setObjectName(QString::fromLatin1(name));
        // A row of cards is as tall as its tallest (a note adds a line).
        c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return c;
    };
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(card("expectedCard",
                          { .title = QStringLiteral("النقد المتوقع في الدرج"),
                            .value = desk::Money::fmt(Pharmacy::expectedCash(t)),
                            .icon = desk::Icon::Cash,
                            .note = expectedNotes.join(QStringLiteral(" · ")) }),
                     1);
    cards->addWidget(card("salesCard", { .title = QStringLiteral("المبيعات"),
                                         .value = desk::Money::fmt(t.value(QStringLiteral("sales"))),
                                         .icon = desk::Icon::Receipt,
                                         .note = salesNote }),
                     1);
    cards->addWidget(card("collectedCard", { .title = QStringLiteral("تحصيل ديون"),
                                             .value = desk::Money::fmt(t.value(QStringLiteral("collected"))),
                                             .icon = desk::Icon::ArrowIn,
                                             .color = desk::color::success }),
                     1);
    cards->addWidget(card("outCard", { .title = QStringLiteral("مصاريف ودفعات موردين"),
                                       .value = desk::Money::fmt(desk::n(t.value(QStringLiteral("expenses")))
                                                                 + desk::n(t.value(QStringLiteral("paidOut")))),
                                       .icon = desk::Icon::ArrowOut,
                                       .color = desk::color::danger }),
                     1);
    column->addLayout(cards);

    // Where the money came from and who sold.
    QList<std::pair<QString, double>> methods;
    const QVariantMap byMethod = t.value(QStringLiteral("byMethod")).toMap();
    for (auto it = byMethod.cbegin(); it != byMethod.cend(); ++it)
        methods.append({ m_ph->methodLabel(it.key()), desk::n(it.value()) });
    QList<std::pair<QString, double>> sellers;
    const QVariantMap bySeller = t.value(QStringLiteral("bySeller")).toMap();
    for (auto it = bySeller.cbegin(); it != bySeller.cend(); ++it) {
        const QString name = m_ph->desk().memberName(it.key());
        sellers.append({ name.isEmpty() ? QStringLiteral("—") : name, desk::n(it.value()) });
    }
    auto* panels = new QHBoxLayout;
    panels->setSpacing(16);
    panels->addWidget(figuresPanel(QStringLiteral("حسب طريقة الدفع"), methods, QStringLiteral("لا حركة بعد."),
                                   QStringLiteral("byMethodPanel"), content),
                      1);
    panels->addWidget(figuresPanel(QStringLiteral("حسب البائع"), sellers, QStringLiteral("لا حركة بعد."),
                                   QStringLiteral("bySellerPanel"), content),
                      1);
    column->addLayout(panels);

    // The closings before.
    auto* past = new QWidget;
    auto* pastColumn = new QVBoxLayout(past);
    pastColumn->setContentsMargins(0, 0, 0, 0);
    pastColumn->setSpacing(0);
    if (data.log.isEmpty())
        pastColumn->addWidget(desk::styledLabel(QStringLiteral("لم يُغلق الصندوق على هذا الجهاز بعد."),
                                                desk::ts(14, desk::color::muted), past));
    for (int k = 0; k < data.log.size() && k < kLogShown; ++k)
        pastColumn->addWidget(closingLine(data.log[k], past));
    auto* log = new desk::Panel({ .title = QStringLiteral("الإغلاقات السابقة"), .child = past }, content);
    log->setObjectName(QStringLiteral("closingsPanel"));
    column->addWidget(log);
    column->addStretch(1);

    scroll->setWidget(content);
    return scroll;
}

} // namespace pharmacy
