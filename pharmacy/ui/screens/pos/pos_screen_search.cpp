// The counter's search: each keystroke's results, the keys that move among them, and what
// Enter does with the text (an item's barcode, a pack's data matrix, a receipt's number,
// the chosen result or catalogue drug).
#include "pharmacy/ui/screens/pos/pos_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/gs1.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/text.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/sales/return_dialog.h"

#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace pharmacy {

namespace {

// Own items offered per keystroke, and catalogue drugs beside few or many of them.
constexpr int kItemResults = 12;
constexpr int kFewItems = 8;
constexpr int kDrugsBesideFew = 6;
constexpr int kDrugsBesideMany = 3;

} // namespace

// ---- Searching ----

void PosScreen::onTextChanged(const QString& text)
{
    ++m_generation;
    if (text.trimmed().isEmpty()) {
        // Nothing to search: the lists go at once.
        m_searchTimer->stop();
        showResults({ .text = text });
        return;
    }
    m_searchTimer->start();
}

bool PosScreen::searchPending() const { return m_searchTimer->isActive() || m_results.text != m_search->text(); }

void PosScreen::startSearch() { searchTask(QPointer<PosScreen>(this), m_generation, m_search->text()); }

PosResults PosScreen::searchNow(const QString& text, bool drugs)
{
    PosResults r { .text = text };
    if (!text.trimmed().isEmpty()) {
        r.items = m_pharmacy->searchItems(text, kItemResults);
        for (const desk::Row& item : std::as_const(r.items)) {
            const QString id = desk::s(item.value(QStringLiteral("id")));
            r.sellable.insert(id, m_pharmacy->sellable(id));
        }
    }
    if (drugs && text.trimmed().size() >= 2)
        r.drugs = m_pharmacy->searchDrugs(
            text, { .limit = r.items.size() < kFewItems ? kDrugsBesideFew : kDrugsBesideMany });
    return r;
}

QCoro::Task<> PosScreen::searchTask(QPointer<PosScreen> self, int generation, QString text)
{
    PosResults found;
    if (auto search = self->m_hooks.search) {
        found = co_await search(text);
    } else {
        found = self->searchNow(text, false);
        // The catalogue is the long part: a newer keystroke that came meanwhile replaces
        // this search before it starts.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || generation != self->m_generation)
            co_return;
        if (text.trimmed().size() >= 2)
            found.drugs = self->m_pharmacy->searchDrugs(
                text, { .limit = found.items.size() < kFewItems ? kDrugsBesideFew : kDrugsBesideMany });
    }
    // A result that a newer keystroke overtook is dropped.
    if (!self || generation != self->m_generation)
        co_return;
    self->showResults(std::move(found));
}

void PosScreen::showResults(PosResults results)
{
    m_results = std::move(results);
    for (const desk::Row& item : std::as_const(m_results.items))
        if (m_pharmacy->prescriptionOnly(item))
            m_results.prescription.insert(desk::s(item.value(QStringLiteral("id"))));
    for (auto it = m_results.sellable.cbegin(); it != m_results.sellable.cend(); ++it)
        m_sellable.insert(it.key(), it.value());
    m_selected = 0;
    m_popup->setResults(m_results, m_selected);
    placePopup();
}

void PosScreen::clearSearch()
{
    ++m_generation;
    m_searchTimer->stop();
    m_search->clear();
    showResults({});
}

void PosScreen::select(int index)
{
    const int n = int(m_results.items.size());
    if (n == 0)
        return;
    m_selected = ((index % n) + n) % n;
    m_popup->setSelected(m_selected);
}

void PosScreen::placePopup()
{
    const bool any = !m_results.items.isEmpty() || !m_results.drugs.isEmpty();
    if (!any) {
        m_popup->hide();
        return;
    }
    const QRect box = m_search->geometry();
    m_popup->setGeometry(box.left(), box.bottom() + 6, box.width(), m_popup->wantedHeight());
    m_popup->show();
    m_popup->raise();
}

// ---- What Enter does with the text ----

void PosScreen::submit()
{
    const QString text = m_search->text();
    if (!text.trimmed().isEmpty()) {
        if (const auto item = m_pharmacy->byBarcode(text)) {
            addItem(*item);
            return;
        }
        // A pack's data matrix: the product, its batch and its expiry.
        if (const auto code = desk::parseGs1(text)) {
            addScanned(*code);
            return;
        }
        // Enter acts on the results of the text as typed, even before its search ran.
        if (m_results.text != text) {
            ++m_generation;
            m_searchTimer->stop();
            showResults(searchNow(text));
        }
        if (!m_results.items.isEmpty()) {
            addItem(m_results.items[qBound(0, m_selected, int(m_results.items.size()) - 1)]);
            return;
        }
        // Not an item of the pharmacy: a receipt's number, before the catalogue (whose
        // barcodes may hold the same digits).
        if (offerSale(text))
            return;
        if (!m_results.drugs.isEmpty())
            addDrug(m_results.drugs.first());
        return;
    }
    if (!m_cart.isEmpty())
        checkout();
}

void PosScreen::addScanned(const desk::Gs1Code& code)
{
    try {
        Pharmacy::refuseExpired(code);
    } catch (const std::exception& e) {
        clearSearch();
        desk::toast(this, desk::errorText(e), true);
        focusSearch();
        return;
    }
    const Pharmacy::ScannedPack pack = m_pharmacy->byGs1(code);
    if (pack.item) {
        addItem(*pack.item, pack.batch ? desk::s(pack.batch->value(QStringLiteral("id"))) : QString());
        return;
    }
    // A product the pharmacy does not hold yet: the catalogue's drug of that barcode, as a
    // typed barcode finds it.
    const QStringList barcodes = desk::gtinBarcodes(code.gtin);
    for (const QString& barcode : barcodes) {
        for (const desk::Row& drug : m_pharmacy->searchDrugs(barcode, { .limit = kDrugsBesideFew }))
            if (desk::s(drug.value(QStringLiteral("barcode"))) == barcode) {
                addDrug(drug);
                return;
            }
    }
    clearSearch();
    desk::toast(this, QStringLiteral("لا يوجد صنف بالباركود ") + barcodes.value(0, code.gtin) + QStringLiteral(" في الصيدلية ولا في دليل الأدوية."),
                true);
    focusSearch();
}

bool PosScreen::offerSale(const QString& text)
{
    const std::optional<desk::Row> sale = m_pharmacy->saleByNumber(text);
    if (!sale)
        return false;
    clearSearch();
    const QString saleId = desk::s(sale->value(QStringLiteral("id")));
    const QString number = QString::number(desk::i(sale->value(QStringLiteral("number"))));
    if (!m_desk.can(QStringLiteral("returns"))) {
        desk::toast(this, QStringLiteral("هذه الفاتورة رقم ") + number + QStringLiteral(". المرتجعات يسجلها الصيدلي المسؤول."), true);
        return true;
    }
    const QString when = desk::dateFmt(desk::parseUtc(sale->value(QStringLiteral("sold_at"))), true);
    const QPointer<PosScreen> self(this);
    desk::confirm(this, QStringLiteral("مرتجع من الفاتورة رقم ") + number + QStringLiteral("؟"),
                  QStringLiteral("الفاتورة رقم ") + number + QStringLiteral(" بتاريخ ") + when + QStringLiteral("، إجماليها ")
                      + desk::Money::fmt(sale->value(QStringLiteral("total")))
                      + QStringLiteral(". افتحها لتسجيل ما يُرجعه الزبون منها."),
                  QStringLiteral("فتح للمرتجع"), false, [self, saleId](bool yes) {
                      if (!self)
                          return;
                      if (yes)
                          self->openReturn(saleId);
                      else
                          self->focusSearch();
                  });
    return true;
}

void PosScreen::openReturn(const QString& saleId)
{
    const std::optional<desk::Row> sale = m_desk.db().find(QStringLiteral("ph_sales"), saleId);
    if (!sale) {
        desk::toast(this, QStringLiteral("لم تعد هذه الفاتورة موجودة."), true);
        return;
    }
    const desk::Rows lines = m_pharmacy->saleLines(saleId);
    if (std::none_of(lines.cbegin(), lines.cend(), [](const desk::Row& l) { return Pharmacy::unitsLeft(l) > 0; })) {
        desk::toast(this, QStringLiteral("أُرجع كل ما في الفاتورة رقم ") + QString::number(desk::i(sale->value(QStringLiteral("number"))))
                              + QStringLiteral(" من قبل."),
                    true);
        return;
    }
    desk::FormDialog* dialog = returnDialog(this, m_pharmacy, *sale, lines);
    const QPointer<PosScreen> self(this);
    QObject::connect(dialog, &QDialog::finished, this, [self] {
        if (self)
            self->focusSearch();
    });
}

} // namespace pharmacy
