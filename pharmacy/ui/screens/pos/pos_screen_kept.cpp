// The counter's cart kept for later: as a draft in the store a moment after each change
// (across a restart or a crash), and with the session while the shell is rebuilt (a lock,
// a change of permissions).
#include "pharmacy/ui/screens/pos/pos_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/drafts.h"
#include "desk/ui/kit/messages.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace pharmacy {

namespace {

// The counter's cart, kept with the session while the shell is rebuilt (a lock, a
// change of permissions): the next counter of the same cashier takes it back.
class KeptCart : public QObject
{
public:
    using QObject::QObject;
    QString userId;
    QList<PosCart::Line> lines;
    std::optional<desk::Row> customer;
    QString method;
    QString discount;
    QString paid;
};

KeptCart* keptCart(desk::Desk& session, bool create)
{
    auto* kept = session.findChild<KeptCart*>(QStringLiteral("keptCart"), Qt::FindDirectChildrenOnly);
    if (!kept && create) {
        kept = new KeptCart(&session);
        kept->setObjectName(QStringLiteral("keptCart"));
    }
    return kept;
}

} // namespace

// ---- The cart across a restart ----

QVariantMap PosScreen::draftData() const
{
    QVariantList lines;
    for (const PosCart::Line& line : m_cart.lines())
        lines << QVariantMap { { QStringLiteral("item_id"), line.item.value(QStringLiteral("id")) },
                               { QStringLiteral("unit"), line.unit },
                               { QStringLiteral("qty"), line.qty },
                               { QStringLiteral("price"), line.price },
                               { QStringLiteral("batch_id"), line.batchId } };
    return { { QStringLiteral("lines"), lines },
             { QStringLiteral("customer_id"), m_customer ? m_customer->value(QStringLiteral("id")) : QVariant() },
             { QStringLiteral("method"), m_method },
             { QStringLiteral("discount"), m_panel->discountText() },
             { QStringLiteral("paid"), m_panel->paidText() } };
}

void PosScreen::keepDraftSoon()
{
    if (m_draftTimer && !m_offeringDraft)
        m_draftTimer->start();
}

void PosScreen::keepDraft()
{
    m_draftTimer->stop();
    if (m_offeringDraft)
        return;
    desk::Drafts drafts(m_desk);
    if (m_cart.isEmpty())
        drafts.forget(QString::fromLatin1(kDraftForm));
    else
        drafts.keep(QString::fromLatin1(kDraftForm), draftData());
}

void PosScreen::offerDraft(QVariantMap data)
{
    const int count = int(data.value(QStringLiteral("lines")).toList().size());
    const QString message = QCoreApplication::translate("pharmacy", "بقيت في السلة %n سطر لم يُسجَّل بيعها حين أُغلق البرنامج.", nullptr, count)
        + QStringLiteral(" يمكنك متابعتها أو البدء بسلة فارغة.");
    const QPointer<PosScreen> self(this);
    desk::confirm(this, QStringLiteral("متابعة السلة السابقة؟"), message, QStringLiteral("متابعة السلة"), false,
                  [self, data](bool yes) {
                      if (!self)
                          return;
                      self->m_offeringDraft = false;
                      if (yes && self->m_cart.isEmpty())
                          self->restoreDraft(data);
                      self->keepDraft();
                      self->focusSearch();
                  });
}

void PosScreen::restoreDraft(const QVariantMap& data)
{
    QList<PosCart::Line> lines;
    for (const QVariant& v : data.value(QStringLiteral("lines")).toList()) {
        const QVariantMap saved = v.toMap();
        // The item as it is now; the cashier's unit, quantity and price stay.
        const auto item = m_desk.db().find(QStringLiteral("ph_items"), desk::s(saved.value(QStringLiteral("item_id"))));
        if (!item)
            continue;
        lines << PosCart::Line { .item = *item,
                                 .unit = desk::s(saved.value(QStringLiteral("unit"))),
                                 .qty = std::max<qint64>(1, desk::i(saved.value(QStringLiteral("qty")))),
                                 .price = desk::n(saved.value(QStringLiteral("price"))),
                                 .batchId = desk::s(saved.value(QStringLiteral("batch_id"))) };
    }
    m_cart.setLines(lines);
    if (const QString customerId = desk::s(data.value(QStringLiteral("customer_id"))); !customerId.isEmpty())
        m_customer = m_desk.db().find(QStringLiteral("ph_customers"), customerId);
    const QString method = desk::s(data.value(QStringLiteral("method")));
    m_method = method.isEmpty() ? QStringLiteral("cash") : method;
    m_panel->setMethod(m_method);
    m_panel->setCustomer(m_customer);
    m_panel->setAmounts(desk::s(data.value(QStringLiteral("discount"))), desk::s(data.value(QStringLiteral("paid"))));
    rebuildCart();
}

// ---- The cart across a lock ----

void PosScreen::keepCart()
{
    if (m_cart.isEmpty() && !m_customer) {
        delete keptCart(m_desk, false);
        return;
    }
    KeptCart* kept = keptCart(m_desk, true);
    kept->userId = m_userId;
    kept->lines = m_cart.lines();
    kept->customer = m_customer;
    kept->method = m_method;
    kept->discount = m_panel->discountText();
    kept->paid = m_panel->paidText();
}

bool PosScreen::takeKeptCart()
{
    KeptCart* kept = keptCart(m_desk, false);
    if (!kept)
        return false;
    bool taken = false;
    if (!m_userId.isEmpty() && kept->userId == m_userId) {
        // The items as they are now (a price or a name may have changed meanwhile); the
        // cashier's units, quantities and prices stay.
        QList<PosCart::Line> lines = kept->lines;
        for (PosCart::Line& line : lines)
            if (auto fresh = m_desk.db().find(QStringLiteral("ph_items"), desk::s(line.item.value(QStringLiteral("id")))))
                line.item = *fresh;
        m_cart.setLines(lines);
        m_customer = kept->customer;
        m_method = kept->method;
        m_panel->setAmounts(kept->discount, kept->paid);
        taken = true;
    }
    delete kept;
    return taken;
}

} // namespace pharmacy
