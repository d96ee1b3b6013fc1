#include "pharmacy/ui/screens/items/drug_picker.h"

#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/cell_button.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace pharmacy {

namespace {
constexpr int kRowHeight = 40;
constexpr int kRowsShown = 5;
}

DrugPicker::DrugPicker(std::shared_ptr<Pharmacy> pharmacy, std::function<void(const desk::Row&)> onPick, QWidget* parent)
    : QFrame(parent)
    , m_pharmacy(pharmacy)
    , m_onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("_DrugPicker"));
    setStyleSheet(QStringLiteral("QFrame#_DrugPicker { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(desk::color::side.name(), desk::color::line.name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    col->addWidget(desk::styledLabel(QStringLiteral("ابحث في دليل الأدوية لتعبئة البيانات تلقائياً"),
                                     desk::ts(13, desk::color::muted, std::nullopt, QFont::DemiBold), this));
    auto* search = new desk::SearchBox({ .hint = QStringLiteral("اسم الدواء أو الباركود…"), .autofocus = true, .width = 0 }, this);
    search->setObjectName(QStringLiteral("drugPickerSearch"));
    m_search = search;
    col->addWidget(m_search);
    // The rows scroll beyond five, so that the form below stays in sight.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QWidget#drugPickerRows { background: transparent; }"));
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("drugPickerRows"));
    m_list = new QVBoxLayout(rows);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addStretch(1);
    m_scroll->setWidget(rows);
    m_scroll->hide();
    col->addWidget(m_scroll);

    // Each edit searches once the window has painted it; a burst of edits searches once.
    m_pending = new QTimer(this);
    m_pending->setSingleShot(true);
    m_pending->setInterval(0);
    connect(m_pending, &QTimer::timeout, this, &DrugPicker::searchNow);
    connect(m_search, &QLineEdit::textChanged, m_pending, qOverload<>(&QTimer::start));
    m_search->installEventFilter(this);
}

void DrugPicker::searchNow()
{
    m_pending->stop();
    // Only while the picker is shown (its dialog may have closed since the edit).
    if (!isVisible())
        return;
    m_results = m_pharmacy->searchDrugs(m_search->text(), { .all = true });
    m_selected = 0;
    showResults();
}

void DrugPicker::showResults()
{
    for (CellButton* row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();
    for (int k = 0; k < m_results.size(); ++k) {
        const desk::Row& d = m_results[k];
        QStringList detail;
        for (const char* key : { "form_label", "manufacturer" }) {
            const QString part = desk::s(d.value(QString::fromLatin1(key))).trimmed();
            if (!part.isEmpty())
                detail << part;
        }
        desk::Cell start = desk::cellText(desk::s(d.value(QStringLiteral("name"))), true)
                               .withStrong(desk::s(d.value(QStringLiteral("strength"))));
        desk::Cell end = desk::cellText(detail.join(QStringLiteral(" · "))).withColor(desk::color::muted);
        end.size = 12.5;
        auto* row = new CellButton({ .start = start, .end = end, .minHeight = kRowHeight }, m_scroll->widget());
        row->setObjectName(QStringLiteral("drugPickerRow"));
        connect(row, &QAbstractButton::clicked, this, [this, k] { pick(k); });
        m_list->insertWidget(m_list->count() - 1, row);
        m_rows << row;
    }
    m_scroll->setFixedHeight(int(qMin<qsizetype>(m_rows.size(), kRowsShown)) * kRowHeight + 2);
    m_scroll->setVisible(!m_rows.isEmpty());
    select(m_selected);
}

void DrugPicker::select(int index)
{
    m_selected = m_rows.isEmpty() ? 0 : (index % m_rows.size() + m_rows.size()) % m_rows.size();
    for (int k = 0; k < m_rows.size(); ++k)
        m_rows[k]->setSelected(k == m_selected);
    if (!m_rows.isEmpty())
        m_scroll->ensureWidgetVisible(m_rows[m_selected], 0, 0);
}

void DrugPicker::pick(int index)
{
    if (index < 0 || index >= m_results.size())
        return;
    const desk::Row drug = m_results[index];
    m_results.clear();
    showResults();
    if (m_onPick)
        m_onPick(drug);
}

bool DrugPicker::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_search && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (m_pending->isActive() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
            searchNow(); // Enter acts on the list of the text as typed
        if (!m_results.isEmpty()) {
            switch (key->key()) {
            case Qt::Key_Down:
                select(m_selected + 1);
                return true;
            case Qt::Key_Up:
                select(m_selected - 1);
                return true;
            case Qt::Key_Escape:
                // Closes the list only: the dialog stays.
                m_results.clear();
                showResults();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (key->modifiers() & Qt::ControlModifier)
                    break; // Ctrl+Enter saves the form
                pick(m_selected);
                return true;
            default:
                break;
            }
        }
    }
    return QFrame::eventFilter(watched, e);
}

} // namespace pharmacy
