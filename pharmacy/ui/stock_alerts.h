#pragma once

namespace desk {
class Desk;
}

namespace pharmacy {

// After a successful sync: at most two desktop alerts a day, for items below their
// minimum stock and for items with stock expiring within 30 days. Only for users
// who hold "stock" or "orders".
void stockAlerts(desk::Desk& desk);

} // namespace pharmacy
