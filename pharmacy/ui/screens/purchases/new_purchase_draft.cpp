// The invoice being typed kept as a draft (desk::Drafts) and offered back after a restart,
// and what leaving the page with something typed forgets.
#include "pharmacy/ui/screens/purchases/new_purchase_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/drafts.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "pharmacy/core/counts.h"
#include "pharmacy/ui/screens/purchases/purchase_line_row.h"
#include "pharmacy/ui/screens/purchases/supplier_picker.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace pharmacy {

void NewPurchaseScreen::keepDraftSoon()
{
    if (m_draftTimer && !m_offeringDraft && !m_saved && !m_discarded)
        m_draftTimer->start();
}

bool NewPurchaseScreen::blank() const
{
    return m_lines.isEmpty() && !m_supplier && m_reference->text().trimmed().isEmpty()
        && m_discount->text().trimmed().isEmpty() && m_paid->text().trimmed().isEmpty();
}

bool NewPurchaseScreen::hasUnsavedInput() const { return !m_saved && !m_discarded && !blank(); }

void NewPurchaseScreen::discardInput()
{
    m_discarded = true;
    m_draftTimer->stop();
    desk::Drafts(m_ph->desk()).forget(QString::fromLatin1(kDraftForm));
}

QVariantMap NewPurchaseScreen::draftData() const
{
    QVariantList lines;
    for (const LinePtr& l : m_lines) {
        const LineRow* row = m_rows.value(l.get());
        if (!row)
            continue;
        lines << QVariantMap { { QStringLiteral("item_id"), l->item.value(QStringLiteral("id")) },
                               { QStringLiteral("packs"), row->packs()->text() },
                               { QStringLiteral("bonus"), row->bonus()->text() },
                               { QStringLiteral("cost"), row->cost()->text() },
                               { QStringLiteral("sell"), row->sell()->text() },
                               { QStringLiteral("batch"), row->batch()->text() },
                               { QStringLiteral("expiry"), row->expiry()->text() } };
    }
    return { { QStringLiteral("lines"), lines },
             { QStringLiteral("supplier_id"), m_supplier ? m_supplier->value(QStringLiteral("id")) : QVariant() },
             { QStringLiteral("reference"), m_reference->text() },
             { QStringLiteral("discount"), m_discount->text() },
             { QStringLiteral("paid"), m_paid->text() } };
}

void NewPurchaseScreen::keepDraft()
{
    if (m_draftTimer)
        m_draftTimer->stop();
    if (m_offeringDraft || m_saved || m_discarded)
        return;
    desk::Drafts drafts(m_ph->desk());
    const QVariantMap data = draftData();
    if (blank())
        drafts.forget(QString::fromLatin1(kDraftForm));
    else
        drafts.keep(QString::fromLatin1(kDraftForm), data);
}

void NewPurchaseScreen::offerDraft(QVariantMap data, QDateTime at)
{
    const int count = int(data.value(QStringLiteral("lines")).toList().size());
    const QString when = at.isValid() ? desk::dateFmt(at, true) : QString();
    const QString message = QStringLiteral("فاتورة فيها ") + counted(count, Noun::Line) + QStringLiteral(" لم تُحفظ")
        + (when.isEmpty() ? QString() : QStringLiteral(" (") + when + QStringLiteral(")"))
        + QStringLiteral(". يمكنك متابعتها من حيث توقفت أو البدء بفاتورة جديدة.");
    const QPointer<NewPurchaseScreen> self(this);
    desk::confirm(this, QStringLiteral("متابعة الفاتورة غير المحفوظة؟"), message, QStringLiteral("متابعة الفاتورة"), false,
                  [self, data](bool yes) {
                      if (!self)
                          return;
                      self->m_offeringDraft = false;
                      if (yes)
                          self->restoreDraft(data);
                      // Declined: the next change keeps the new invoice in its place.
                      self->keepDraft();
                      self->m_search->setFocus();
                  });
}

void NewPurchaseScreen::restoreDraft(const QVariantMap& data)
{
    desk::LocalDb& db = m_ph->desk().db();
    if (const QString supplierId = desk::s(data.value(QStringLiteral("supplier_id"))); !supplierId.isEmpty())
        m_picker->choose(supplierId);
    m_reference->setText(desk::s(data.value(QStringLiteral("reference"))));
    m_discount->setText(desk::s(data.value(QStringLiteral("discount"))));
    m_paid->setText(desk::s(data.value(QStringLiteral("paid"))));
    for (const QVariant& v : data.value(QStringLiteral("lines")).toList()) {
        const QVariantMap saved = v.toMap();
        const auto item = db.find(QStringLiteral("ph_items"), desk::s(saved.value(QStringLiteral("item_id"))));
        if (!item)
            continue; // an item deleted since: its line cannot come back
        addItem(*item);
        LineRow* row = m_rows.value(m_lines.last().get());
        row->packs()->setText(desk::s(saved.value(QStringLiteral("packs"))));
        row->bonus()->setText(desk::s(saved.value(QStringLiteral("bonus"))));
        row->cost()->setText(desk::s(saved.value(QStringLiteral("cost"))));
        row->sell()->setText(desk::s(saved.value(QStringLiteral("sell"))));
        row->batch()->setText(desk::s(saved.value(QStringLiteral("batch"))));
        row->expiry()->setText(desk::s(saved.value(QStringLiteral("expiry"))));
    }
}

} // namespace pharmacy
