#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace desk {

// The program's line icons, drawn in code on a 24-unit grid so that they stay
// sharp at every size and take any colour. Directional icons assume right to left.
enum class Icon {
    Check, CheckCircle, Error, Warning, Info, Search, Close, Plus, Minus,
    Back,       // arrow pointing to the start side (right): "go back" in right to left
    ChevronDown, ChevronLeft, ChevronRight,
    Home, Cart, Box, Pill, Pharmacy, Truck, Users, User, Chart, Wallet, Receipt,
    Bell, Update, Sync, Lock, Settings, Printer, Trash, Edit, Calendar, Phone,
    Globe, Shield, Store, Cash, Clock, Barcode, Logout,
    Till, CloudDownload, CloudSync, Chat, WifiOff, Swap, Eye, EyeOff,
    ArrowIn,    // a diagonal arrow pointing down into a tray: stock coming in
    ArrowOut    // a diagonal arrow pointing up out of a tray: stock going out
};

void paintIcon(QPainter& p, Icon icon, const QRectF& rect, const QColor& color);
QPixmap iconPixmap(Icon icon, const QColor& color, int size, qreal dpr = 2.0);
QIcon deskIcon(Icon icon, const QColor& color, int size = 20);

// The product wordmark: the mark (accent square with a cross) and "Velmora", `height` high.
QPixmap wordmarkPixmap(int height, qreal dpr = 2.0);

} // namespace desk
