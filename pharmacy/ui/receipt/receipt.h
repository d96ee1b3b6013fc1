#pragma once

#include "desk/core/print/print_doc.h"

#include <QString>

namespace pharmacy {

class Pharmacy;

// The receipt of the stored sale `saleId`, read from the local database: its lines,
// customer, payment and what was returned since, and its number as a barcode at the foot.
// Raises when the sale does not exist.
desk::PrintDoc saleDoc(Pharmacy& pharmacy, const QString& saleId);

// Prints the stored sale `saleId` as a receipt: to the chosen printer, else
// through the print dialog. Printing failures reach the caller.
void printSale(Pharmacy& pharmacy, const QString& saleId);

} // namespace pharmacy
