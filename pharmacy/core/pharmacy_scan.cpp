// Scanned pack codes: the item and the batch a pack's GS1 code names in this pharmacy, and
// the refusal of a pack that has expired.
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/gs1.h"
#include "desk/core/util/user_error.h"

namespace pharmacy {

namespace {

// How closely a batch of the item is the scanned pack's, best 0; -1 when it is not.
// Batch numbers are compared in either case (a scanner under Caps Lock, a number typed by
// hand); an expiry typed as a month is stored on its 28th, so the month names it too.
int closeness(const Row& batch, const desk::Gs1Code& code)
{
    const QString number = desk::s(batch.value(QStringLiteral("batch_no"))).trimmed();
    const QString expiry = desk::s(batch.value(QStringLiteral("expires_on"))).trimmed().left(10);
    const bool sameDay = !code.expiry.isEmpty() && expiry == code.expiry;
    const bool sameMonth = !code.expiry.isEmpty() && expiry.size() == 10 && expiry.left(7) == code.expiry.left(7);
    if (!code.batch.isEmpty() && !number.isEmpty()) {
        if (number.compare(code.batch, Qt::CaseInsensitive) != 0)
            return -1;
        return sameDay ? 0 : sameMonth ? 1 : 2;
    }
    // A batch received without number, or a code without one: by the expiry alone.
    return sameDay ? 3 : sameMonth ? 4 : -1;
}

} // namespace

Pharmacy::ScannedPack Pharmacy::byGs1(const desk::Gs1Code& code)
{
    ScannedPack pack;
    for (const QString& barcode : desk::gtinBarcodes(code.gtin)) {
        pack.item = byBarcode(barcode);
        if (pack.item)
            break;
    }
    if (!pack.item || (code.batch.isEmpty() && code.expiry.isEmpty()))
        return pack;
    const Rows batches = m_desk.db().q(QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? ORDER BY CASE WHEN "
                                                      "qty_units > 0 THEN 0 ELSE 1 END, created_at, id"),
                                       { pack.item->value(QStringLiteral("id")) });
    int best = -1;
    for (const Row& batch : batches) {
        const int c = closeness(batch, code);
        if (c >= 0 && (best < 0 || c < best)) {
            best = c;
            pack.batch = batch;
        }
    }
    return pack;
}

void Pharmacy::refuseExpired(const desk::Gs1Code& code)
{
    // The date as the screens write dates: with slashes it reads in its order inside an
    // Arabic sentence, where hyphens would turn its parts around.
    if (!code.expiry.isEmpty() && code.expiry < desk::today())
        throw desk::UserError(QStringLiteral("انتهت صلاحية هذه العبوة في ") + desk::dateFmt(desk::parseDate(code.expiry))
                              + QStringLiteral("."));
}

} // namespace pharmacy
