#pragma once
// The barcodes of a made-up catalogue: the large pharmacy's generator and the counter
// search benchmark number their drugs the same way.

#include <QString>

namespace bench {

// EAN-13 with the local prefix and a valid check digit.
inline QString barcodeOf(quint64 serial)
{
    QString digits = QStringLiteral("621") + QStringLiteral("%1").arg(serial % 1000000000ULL, 9, 10, QLatin1Char('0'));
    int sum = 0;
    for (int k = 0; k < 12; ++k)
        sum += digits[k].digitValue() * (k % 2 ? 3 : 1);
    return digits + QString::number((10 - sum % 10) % 10);
}

} // namespace bench
