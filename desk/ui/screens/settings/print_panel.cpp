/*
 * Builds the print settings form and hands each edit straight to DeskPrint, with no save button in
 * between. The constructor loads the settings map and creates the controls, then redraw copies
 * values from the map into the controls. Edits go the other way: a control's signal calls store,
 * which updates the map, saves it and redraws. Choosing a printer and printing a test page are
 * left to DeskPrint, and the panel is touched afterwards only if it still exists.
 */
#include "desk/ui/screens/settings/print_panel.h"

#include "desk/core/print/desk_print.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/screens/settings/settings_parts.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace desk {

PrintPanel::PrintPanel(Desk& desk, QWidget* parent) : QWidget(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("_PrintPanel"));
    // Loaded before any control is made: the footer input takes its text from this map once, at
    // construction, and redraw does not fill it later.
    m_settings = DeskPrint(m_desk).settings();

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    col->addWidget(styledLabel(QStringLiteral("حجم الورق"), ts(13, color::muted, std::nullopt, QFont::DemiBold), body));
    m_paper = new ChoiceChips({ { QStringLiteral("roll80"), QStringLiteral("إيصال حراري 80 ملم") },
                                { QStringLiteral("a5"), QStringLiteral("A5") },
                                { QStringLiteral("a4"), QStringLiteral("A4") } },
                              body);
    m_paper->setObjectName(QStringLiteral("paperChips"));
    // chosen comes from a click on a chip and not from select(), so the redraw inside store does
    // not lead back here.
    connect(m_paper, &ChoiceChips::chosen, this, [this](const QString& code) { store(QStringLiteral("paper"), code); });
    col->addWidget(m_paper);

    auto* printerRow = new QHBoxLayout;
    printerRow->setSpacing(8);
    m_printer = styledLabel(QString(), ts(14), body, true);
    m_printer->setObjectName(QStringLiteral("printerLine"));
    printerRow->addWidget(m_printer, 1);
    m_pick = button(QStringLiteral("اختيار الطابعة"), ButtonKind::Secondary, body);
    m_pick->setObjectName(QStringLiteral("pickPrinterButton"));
    connect(m_pick, &QPushButton::clicked, this, &PrintPanel::pickPrinter);
    printerRow->addWidget(m_pick, 0, Qt::AlignVCenter);
    col->addLayout(printerRow);

    m_auto = new SwitchRow(QStringLiteral("طباعة الإيصال تلقائياً بعد كل بيع"), body);
    m_auto->setObjectName(QStringLiteral("autoPrintSwitch"));
    // clicked is used because setChecked in redraw does not emit it. With toggled, a redraw that
    // changes the switch would save again.
    connect(m_auto, &QAbstractButton::clicked, this, [this](bool on) { store(QStringLiteral("auto"), on); });
    col->addWidget(m_auto);

    // Each reported change is stored trimmed, while the input keeps exactly what was typed.
    m_footer = new Field({ .label = QStringLiteral("سطر أسفل الإيصال"),
                           .text = s(m_settings.value(QStringLiteral("footer"))),
                           .hint = QStringLiteral("شكراً لزيارتكم — نتمنى لكم الشفاء"),
                           .onChanged = [this](const QString& text) { store(QStringLiteral("footer"), text.trimmed()); } },
                         body);
    m_footer->setObjectName(QStringLiteral("footerField"));
    col->addWidget(m_footer);

    auto* testRow = new QHBoxLayout;
    m_test = iconButton(QStringLiteral("طباعة تجربة"), Icon::Printer, ButtonKind::Ghost, body);
    m_test->setObjectName(QStringLiteral("testPrintButton"));
    connect(m_test, &QPushButton::clicked, this, &PrintPanel::testPrint);
    testRow->addWidget(m_test);
    testRow->addStretch(1);
    col->addLayout(testRow);

    auto* panel = new Panel({ .title = QStringLiteral("الطباعة"), .child = body });
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(panel);
    // Comes last because redraw uses the paper chips, the printer line and the switch without
    // checking them for null.
    redraw();
}

QString PrintPanel::printerText() const { return m_printer->text(); }

// The footer is left out on purpose. Typing "Thank you" passes through "Thank ", stored as
// "Thank"; writing that back into the input would drop the space and give "Thankyou".
void PrintPanel::redraw()
{
    // A stored code that belongs to no chip leaves them all unchecked.
    m_paper->select(s(m_settings.value(QStringLiteral("paper"))));
    // The printer is a map nested in the settings. An empty name selects the text saying that the
    // printer is chosen at each print.
    const QString name = s(m_settings.value(QStringLiteral("printer")).toMap().value(QStringLiteral("name")));
    m_printer->setText(name.isEmpty() ? QStringLiteral("الطابعة: تُختار عند كل طباعة") : QStringLiteral("الطابعة: ") + name);
    m_auto->setChecked(b(m_settings.value(QStringLiteral("auto"))));
}

void PrintPanel::store(const QString& key, const QVariant& value)
{
    QVariantMap copy = m_settings;
    copy.insert(key, value);
    m_settings = copy;
    // The whole map is passed on, not just the changed key, so m_settings has to be current before
    // each call.
    DeskPrint(m_desk).save(m_settings);
    redraw();
}

void PrintPanel::pickPrinter()
{
    // The chooser is modal: this panel may be gone when it answers.
    QPointer<PrintPanel> self(this);
    try {
        DeskPrint(m_desk).pickPrinter();
    } catch (const std::exception& e) {
        // The QPointer turns null once the widget is destroyed; the toast needs a living widget.
        if (self)
            toast(this, errorText(e), true);
        return;
    }
    if (!self)
        return;
    // The panel's copy dates from before the choice. Without reading it again, the line would show
    // the old printer and the next store would pass that old printer to save.
    m_settings = DeskPrint(m_desk).settings();
    redraw();
}

void PrintPanel::testPrint()
{
    // All values are ready-made text and nothing is calculated, so the line and the total must be
    // kept in step by hand: 1 × 1,000 gives 1,000 in both.
    PrintDoc doc;
    doc.title = QStringLiteral("تجربة طباعة");
    doc.number = QStringLiteral("1");
    doc.lines = { { QStringLiteral("صنف للتجربة"), QStringLiteral("1 × 1,000"), QStringLiteral("1,000") } };
    doc.totals = { { QStringLiteral("الإجمالي"), QStringLiteral("1,000") } };
    QPointer<PrintPanel> self(this);
    try {
        DeskPrint(m_desk).print(doc);
    } catch (const std::exception& e) {
        // A failure escaping a click would end the program: it is said instead.
        if (self)
            toast(this, errorText(e), true);
    }
}

} // namespace desk
