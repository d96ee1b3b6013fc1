#pragma once

#include <QString>

namespace pharmacy {

class Pharmacy;

// Prints the stored sale `saleId` as a receipt: to the chosen printer, else
// through the print dialog. Printing failures reach the caller.
void printSale(Pharmacy& pharmacy, const QString& saleId);

} // namespace pharmacy
