#pragma once

// The printed documents of customers and suppliers: the statement of an account and the
// receipt of one payment, as PrintDocs for the printing service (roll or sheet).

#include "desk/core/print/print_doc.h"
#include "pharmacy/core/people.h"

#include <QString>

namespace pharmacy {

class Pharmacy;

// A printed statement holds at most this many lines, the newest, after the balance they
// start from.
inline constexpr int kStatementPrintLines = 60;

// "كشف حساب" of the person: oldest line first, each with its date, which side it is on
// and the running balance; then the number of lines and what is owed now.
desk::PrintDoc statementDoc(const Statement& statement, bool suppliers);

// The receipt of the stored payment `paymentId` (or of its reversal): who paid or was paid,
// the amount, and what was owed after it on the statement. Raises when the payment is gone.
desk::PrintDoc paymentReceiptDoc(Pharmacy& ph, const QString& paymentId);

// Print them: to the chosen printer, else through the print dialog. Failures reach the caller.
void printStatement(Pharmacy& ph, const Statement& statement, bool suppliers);
void printPaymentReceipt(Pharmacy& ph, const QString& paymentId);

} // namespace pharmacy
