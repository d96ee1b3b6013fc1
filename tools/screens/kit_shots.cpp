// The control kit's gallery: every control with realistic pharmacy data.
#include "shots.h"

#include "desk/core/util/money.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/kit.h"
#include "desk/ui/kit/pending.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace screens {

namespace {

using namespace desk;

// The item list as the items screen shows it: name and strength in bold with the
// generic name and the barcode under it, the shelf, the stock pill, the expiry, the price.
QList<Col> itemColumns()
{
    return { { .title = QStringLiteral("الصنف"), .flex = 5 }, { .title = QStringLiteral("الرف"), .flex = 1 },
        { .title = QStringLiteral("المخزون"), .flex = 3 }, { .title = QStringLiteral("أقرب انتهاء"), .flex = 2 },
        { .title = QStringLiteral("سعر العلبة"), .flex = 2, .end = true } };
}

QList<CellRow> itemRows()
{
    struct Item
    {
        const char* name;
        const char* strength;
        const char* generic;
        const char* barcode;
        const char* shelf;
        const char* stock;
        int state; // 0 ok, 1 low, 2 out
        const char* expiry;
        int expiryState; // 0 normal, 1 near, 2 expired
        double price;
    };
    const Item items[] = {
        { "بنادول أدفانس", "500 ملغ", "باراسيتامول", "6291100190103", "A3", "12 علبة و 4 حبات", 0, "2027/03/31", 0, 4500 },
        { "أوغمنتين", "1 غ", "أموكسيسيلين · كلافولانيك", "5000456012345", "B1", "علبتان", 1, "2026/05/20", 1, 38250 },
        { "Voltaren Emulgel", "50 g", "Diclofenac", "7612076354208", "C4", "36 أنبوب", 0, "2028/01/31", 0, 21000 },
        { "سيتامول شراب للأطفال", "120 مل", "باراسيتامول", "", "", "نفد", 2, "2026/02/01 (منتهي)", 2, 6750 },
        { "أموكسيسيللين كبسولات طويلة الاسم جداً للتجربة", "500 ملغ", "أموكسيسيلين", "6223001234561", "A1", "125 علبة", 0, "2027/09/30", 0, 9800 },
        { "ديكساميثازون حقن", "8 ملغ/2 مل", "", "8901234567892", "ثلاجة", "7 أمبولة", 1, "2026/04/15", 1, 2300 },
        { "أوميبرازول", "20 ملغ", "Omeprazole", "6281234500017", "D2", "64 علبة", 0, "—", 0, 12500 },
    };
    QList<CellRow> rows;
    for (const Item& it : items) {
        const QColor stockColor = it.state == 0 ? color::success : it.state == 1 ? color::warning : color::danger;
        QStringList under;
        for (const char* part : { it.generic, it.barcode })
            if (*part)
                under << QString::fromUtf8(part);
        const Cell name = cellText(QString::fromUtf8(it.name)).withStrong(QString::fromUtf8(it.strength))
                              .withSub(under.join(QStringLiteral(" · ")));
        Cell shelf = cellText(*it.shelf ? QString::fromUtf8(it.shelf) : QStringLiteral("—"));
        shelf.color = color::muted;
        Cell expiry = cellText(QString::fromUtf8(it.expiry), it.expiryState > 0);
        expiry.color = it.expiryState == 2 ? color::danger : it.expiryState == 1 ? color::warning : color::ink;
        rows.append({ name, shelf, pillCell(QString::fromUtf8(it.stock), stockColor), expiry, money(it.price, true) });
    }
    return rows;
}

QWidget* section(const QString& title, QWidget* parent)
{
    auto* l = styledLabel(title, ts(13, color::muted, std::nullopt, QFont::DemiBold), parent);
    return l;
}

QWidget* gallery()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("galleryPage"));
    page->setStyleSheet(QStringLiteral("QWidget#galleryPage { background: #ffffff; }"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(32, 28, 32, 28);
    outer->setSpacing(18);

    // Title row: display title, subtitle, actions at the end.
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(styledLabel(QStringLiteral("الأصناف والمخزون"), display(28), page));
    titles->addWidget(styledLabel(QStringLiteral("1,482 صنفاً في 3 مستودعات"), ts(14, color::muted), page));
    titleRow->addLayout(titles, 1);
    titleRow->addWidget(new SearchBox({ .hint = QStringLiteral("ابحث بالاسم أو الباركود أو المادة الفعالة"), .width = 340 }), 0, Qt::AlignVCenter);
    titleRow->addWidget(iconButton(QStringLiteral("صنف جديد"), Icon::Plus, ButtonKind::Primary), 0, Qt::AlignVCenter);
    outer->addLayout(titleRow);

    // Figures.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    cards->addWidget(new StatCard({ .title = QStringLiteral("مبيعات اليوم"), .value = Money::fmt(1284500), .icon = Icon::Cart,
        .color = color::accent, .note = QStringLiteral("42 فاتورة"), .onTap = [] {} }));
    cards->addWidget(new StatCard({ .title = QStringLiteral("الربح التقديري"), .value = Money::fmt(312750), .icon = Icon::Chart,
        .color = color::success, .note = QStringLiteral("بعد الخصومات") }));
    cards->addWidget(new StatCard({ .title = QStringLiteral("قريبة الانتهاء"), .value = QStringLiteral("17"), .icon = Icon::Clock,
        .color = color::warning, .note = QStringLiteral("خلال 90 يوماً") }));
    cards->addWidget(new StatCard({ .title = QStringLiteral("ديون الزبائن"), .value = Money::fmt(9876543210.0), .icon = Icon::Wallet,
        .color = color::danger, .note = QStringLiteral("8 زبائن") }));
    outer->addLayout(cards);

    // The list in a panel.
    auto* trailing = new QWidget;
    auto* tr = new QHBoxLayout(trailing);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->setSpacing(12);
    tr->addWidget(new KeyHint(QStringLiteral("F2"), QStringLiteral("بحث")));
    tr->addWidget(new KeyHint(QStringLiteral("Enter"), QStringLiteral("فتح الصنف")));
    auto* list = new DataList({ .columns = itemColumns(), .rows = itemRows(), .onTap = [](int) {} });
    list->setMinimumHeight(DataList::kHeaderHeight + 7 * DataList::kRowHeightWithSub);
    outer->addWidget(new Panel({ .title = QStringLiteral("الأصناف"), .trailing = trailing, .child = list, .inset = QMargins(0, 0, 0, 0), .expand = true }), 1);

    // Inputs, buttons, states.
    auto* lower = new QHBoxLayout;
    lower->setSpacing(14);

    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    grid->addWidget(new Field({ .label = QStringLiteral("اسم الصنف"), .text = QStringLiteral("بنادول أدفانس"), .hint = QStringLiteral("الاسم التجاري") }), 0, 0);
    grid->addWidget(new Field({ .label = QStringLiteral("سعر البيع"), .text = QStringLiteral("4500"), .number = true, .suffix = QStringLiteral("ل.س") }), 0, 1);
    grid->addWidget(new Dropdown({ .label = QStringLiteral("وحدة البيع"), .value = QStringLiteral("pack"),
                        .entries = { { QStringLiteral("pack"), QStringLiteral("علبة") }, { QStringLiteral("strip"), QStringLiteral("شريط") },
                            { QStringLiteral("unit"), QStringLiteral("حبة") } } }),
        1, 0);
    grid->addWidget(new Field({ .label = QStringLiteral("الباركود"), .hint = QStringLiteral("امسح الباركود أو اكتبه") }), 1, 1);
    grid->addWidget(new Field({ .label = QStringLiteral("ملاحظة"), .text = QStringLiteral("يحفظ في درجة حرارة الغرفة بعيداً عن الرطوبة."), .lines = 2 }), 2, 0, 1, 2);
    lower->addWidget(new Panel({ .title = QStringLiteral("حقول الإدخال"), .child = form }), 3);

    auto* misc = new QWidget;
    auto* mcol = new QVBoxLayout(misc);
    mcol->setContentsMargins(0, 0, 0, 0);
    mcol->setSpacing(12);
    mcol->addWidget(section(QStringLiteral("الأزرار"), misc));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(button(QStringLiteral("حفظ"), ButtonKind::Primary));
    buttons->addWidget(button(QStringLiteral("إلغاء")));
    buttons->addWidget(iconButton(QStringLiteral("حذف"), Icon::Trash, ButtonKind::Danger));
    buttons->addWidget(iconButton(QStringLiteral("طباعة"), Icon::Printer, ButtonKind::Ghost));
    auto* disabled = button(QStringLiteral("غير متاح"), ButtonKind::Primary);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch(1);
    mcol->addLayout(buttons);
    mcol->addWidget(section(QStringLiteral("الحالات"), misc));
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->addWidget(new Pill(QStringLiteral("مدفوعة"), color::success));
    pills->addWidget(new Pill(QStringLiteral("آجلة"), color::warning));
    pills->addWidget(new Pill(QStringLiteral("ملغاة"), color::danger));
    pills->addWidget(new Pill(QStringLiteral("مسودة"), color::muted));
    pills->addWidget(new Pill(QStringLiteral("RX-2031"), color::accent));
    pills->addStretch(1);
    mcol->addLayout(pills);
    mcol->addWidget(new ErrorBox(QStringLiteral("الكمية المطلوبة (12) أكبر من المخزون المتاح (7) في الدفعات الصالحة.")));
    mcol->addStretch(1);
    lower->addWidget(new Panel({ .title = QStringLiteral("أزرار وحالات"), .child = misc, .expand = true }), 2);
    outer->addLayout(lower);
    return page;
}

QWidget* emptyList()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("emptyPage"));
    page->setStyleSheet(QStringLiteral("QWidget#emptyPage { background: #ffffff; }"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    auto* action = iconButton(QStringLiteral("إضافة زبون"), Icon::Plus, ButtonKind::Primary);
    auto* list = new DataList({ .columns = { { .title = QStringLiteral("الزبون"), .flex = 2 }, { .title = QStringLiteral("الهاتف"), .flex = 1 },
                                    { .title = QStringLiteral("الرصيد"), .flex = 1, .end = true } },
        .empty = new EmptyState({ .icon = Icon::Users, .title = QStringLiteral("لا يوجد زبائن بعد"),
            .message = QStringLiteral("أضف زبائنك لتسجيل البيع الآجل ومتابعة أرصدتهم."), .action = action }) });
    col->addWidget(new Panel({ .title = QStringLiteral("الزبائن"), .child = list, .inset = QMargins(0, 0, 0, 0), .expand = true }));
    return page;
}

QWidget* demoForm()
{
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(styledLabel(QStringLiteral("تسجيل الدخول"), display(26), form));
    col->addWidget(styledLabel(QStringLiteral("ادخل بحساب الصيدلية لربط هذا الجهاز."), ts(14, color::muted), form, true));
    col->addSpacing(6);
    auto* email = new Field({ .label = QStringLiteral("البريد الإلكتروني"), .text = QStringLiteral("owner@velmora.test") });
    email->lineEdit()->setLayoutDirection(Qt::LeftToRight);
    col->addWidget(email);
    auto* password = new Field({ .label = QStringLiteral("كلمة المرور"), .text = QStringLiteral("secret-pass") });
    password->lineEdit()->setEchoMode(QLineEdit::Password);
    col->addWidget(password);
    col->addSpacing(4);
    auto* go = button(QStringLiteral("دخول"), ButtonKind::Primary);
    go->setMinimumHeight(44);
    col->addWidget(go);
    col->addWidget(new KeyHint(QStringLiteral("Enter"), QStringLiteral("للمتابعة")), 0, Qt::AlignHCenter);
    return form;
}

QWidget* split()
{
    return new SplitScreen({ .form = demoForm(),
        .headline = QStringLiteral("صيدليتك كاملة، على جهاز واحد وبدون انقطاع"),
        .features = { { Icon::Cart, QStringLiteral("بيع سريع بالباركود والاسم العلمي والتجاري") },
            { Icon::Box, QStringLiteral("دفعات بتواريخ انتهاء وتنبيهات قبل فوات الأوان") },
            { Icon::Sync, QStringLiteral("يعمل دون إنترنت ويزامن تلقائياً مع حسابك") },
            { Icon::Shield, QStringLiteral("صلاحيات لكل موظف وسجل لكل عملية") } } });
}

QWidget* plainHost()
{
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("host"));
    host->setStyleSheet(QStringLiteral("QWidget#host { background: %1; }").arg(color::side.name()));
    return host;
}

QWidget* formDialogHost()
{
    auto* host = plainHost();
    auto* dialog = FormDialog::present(host,
        { .title = QStringLiteral("تسجيل مصروف"),
            .fields = { new Field({ .label = QStringLiteral("البيان"), .text = QStringLiteral("فاتورة الكهرباء") }),
                new Field({ .label = QStringLiteral("المبلغ"), .text = QStringLiteral("185000"), .number = true, .suffix = QStringLiteral("ل.س") }),
                new Dropdown({ .label = QStringLiteral("التصنيف"), .value = QStringLiteral("bills"),
                    .entries = { { QStringLiteral("bills"), QStringLiteral("فواتير") }, { QStringLiteral("rent"), QStringLiteral("إيجار") } } }),
                new Field({ .label = QStringLiteral("ملاحظة"), .hint = QStringLiteral("اختياري"), .lines = 2 }) },
            .onSave = FormDialog::SyncSave([] { return QStringLiteral("الصندوق مغلق. افتح الصندوق قبل تسجيل المصروفات."); }) });
    dialog->save();
    return host;
}

QWidget* busyDialogHost()
{
    auto* host = plainHost();
    // A save that is still running: the button shows its spinner.
    auto gate = std::make_shared<Pending<QString>>();
    auto* dialog = FormDialog::present(host,
        { .title = QStringLiteral("دفعة للمورد"),
            .fields = { new Field({ .label = QStringLiteral("المورد"), .text = QStringLiteral("مستودع الشام للأدوية") }),
                new Field({ .label = QStringLiteral("المبلغ"), .text = QStringLiteral("2500000"), .number = true, .suffix = QStringLiteral("ل.س") }) },
            .onSave = FormDialog::AsyncSave([gate]() -> QCoro::Task<QString> { co_return co_await *gate; }),
            .saveLabel = QStringLiteral("تسجيل الدفعة") });
    dialog->save();
    return host;
}

QWidget* confirmHost()
{
    auto* host = plainHost();
    confirm(host, QStringLiteral("حذف الصنف؟"),
        QStringLiteral("سيُحذف «بنادول أدفانس 500 ملغ» من قائمة الأصناف. تبقى حركاته السابقة في السجلات."),
        QStringLiteral("حذف"), true, [](bool) {});
    return host;
}

QWidget* toastHost()
{
    auto* host = gallery();
    QMetaObject::invokeMethod(host, [host] { toast(host, QStringLiteral("تم حفظ البيع رقم 1042 وطباعة الإيصال")); }, Qt::QueuedConnection);
    return host;
}

// The pieces the screens share: buttons while busy, the password input, dividers,
// clickable rows in both looks and every state, avatars, and rich list cells.
QWidget* pieces()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("piecesPage"));
    page->setStyleSheet(QStringLiteral("QWidget#piecesPage { background: #ffffff; }"));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(32, 28, 32, 28);
    outer->setSpacing(28);

    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    left->addWidget(section(QStringLiteral("زر أثناء العمل"), page));
    auto* busyRow = new QHBoxLayout;
    auto* idle = new BusyButton(QStringLiteral("ربط الجهاز والدخول"));
    idle->setMinimumHeight(44);
    auto* busy = new BusyButton(QStringLiteral("ربط الجهاز والدخول"));
    busy->setMinimumHeight(44);
    busy->setBusy(true);
    busyRow->addWidget(idle);
    busyRow->addWidget(busy);
    left->addLayout(busyRow);
    left->addWidget(section(QStringLiteral("كلمة المرور"), page));
    auto* pw = new PasswordInput();
    pw->setText(QStringLiteral("secret-pass"));
    left->addWidget(pw);
    auto* shown = new PasswordInput(QStringLiteral("كلمة المرور (ظاهرة)"));
    shown->setText(QStringLiteral("secret-pass"));
    shown->setTextHidden(false);
    left->addWidget(shown);
    left->addWidget(new Divider);
    left->addWidget(section(QStringLiteral("صفوف قابلة للنقر: بطاقات"), page));
    auto* countries = new QHBoxLayout;
    auto* sy = new ClickableRow({ .text = QStringLiteral("سوريا"), .icon = Icon::Globe, .trail = ClickableRow::Trail::Radio,
        .look = ClickableRow::Look::Card, .height = 52, .textSize = 14.5, .checkable = true });
    sy->setChecked(true);
    auto* ps = new ClickableRow({ .text = QStringLiteral("فلسطين"), .icon = Icon::Globe, .trail = ClickableRow::Trail::Radio,
        .look = ClickableRow::Look::Card, .height = 52, .textSize = 14.5, .checkable = true });
    countries->addWidget(sy);
    countries->addWidget(ps);
    left->addLayout(countries);
    left->addWidget(new ClickableRow({ .text = QStringLiteral("صيدلية النور"), .sub = QStringLiteral("دمشق · المزة"), .icon = Icon::Pharmacy,
        .iconBox = true, .trail = ClickableRow::Trail::Chevron, .look = ClickableRow::Look::Card, .height = 64, .textSize = 15, .strong = true }));
    auto* working = new ClickableRow({ .text = QStringLiteral("صيدلية الأمل"), .icon = Icon::Pharmacy, .iconBox = true,
        .trail = ClickableRow::Trail::Chevron, .look = ClickableRow::Look::Card, .height = 64, .textSize = 15, .strong = true });
    working->setWorking(true);
    left->addWidget(working);
    auto* off = new ClickableRow({ .text = QStringLiteral("صيدلية الشفاء (غير متاحة)"), .icon = Icon::Pharmacy, .iconBox = true,
        .trail = ClickableRow::Trail::Chevron, .look = ClickableRow::Look::Card, .height = 64, .textSize = 15, .strong = true });
    off->setEnabled(false);
    left->addWidget(off);
    left->addStretch(1);
    outer->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    right->addWidget(section(QStringLiteral("صفوف قابلة للنقر: على خلفية جانبية"), page));
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("sideSample"));
    side->setStyleSheet(QStringLiteral("QWidget#sideSample { background: %1; border-radius: 10px; }").arg(color::side.name()));
    side->setFixedWidth(240);
    auto* sideCol = new QVBoxLayout(side);
    sideCol->setContentsMargins(0, 10, 0, 10);
    sideCol->setSpacing(2);
    auto* current = new ClickableRow({ .text = QStringLiteral("الرئيسية"), .icon = Icon::Home, .trail = ClickableRow::Trail::KeyName,
        .keyName = QStringLiteral("F1") });
    current->setCurrent(true);
    sideCol->addWidget(current);
    sideCol->addWidget(new ClickableRow({ .text = QStringLiteral("البيع"), .icon = Icon::Till, .trail = ClickableRow::Trail::KeyName,
        .keyName = QStringLiteral("F2") }));
    auto* synced = new ClickableRow({ .text = QStringLiteral("متزامن"), .sub = QStringLiteral("آخر مزامنة 09:41"), .dot = color::online,
        .height = 46, .textSize = 13, .strong = true });
    sideCol->addWidget(synced);
    sideCol->addWidget(new Divider);
    auto* people = new QHBoxLayout;
    people->setContentsMargins(18, 8, 18, 0);
    people->setSpacing(10);
    people->addWidget(new Avatar({ .name = QStringLiteral("سَلمى"), .size = 32, .textSize = 14 }));
    people->addWidget(new Avatar({ .name = QStringLiteral("صيدلية الشفاء"), .size = 26, .shape = Avatar::Shape::Square,
        .background = color::ink, .ink = color::white, .textSize = 13 }));
    people->addWidget(new Avatar({ .name = QString(), .size = 32, .ink = color::success, .textSize = 14 }));
    people->addWidget(new Avatar({ .name = QStringLiteral("Omar"), .size = 32, .ink = color::warning, .textSize = 14 }));
    people->addStretch(1);
    sideCol->addLayout(people);
    right->addWidget(side);
    right->addWidget(section(QStringLiteral("خلايا غنية في القائمة"), page));
    auto* moves = new DataList({ .columns = { { .title = QStringLiteral("الحركة"), .flex = 3 }, { .title = QStringLiteral("الصنف"), .flex = 4 },
                                     { .title = QStringLiteral("الكمية"), .flex = 2, .end = true } },
        .rows = { { cellText(QStringLiteral("بيع")).withIcon(Icon::ArrowOut, color::warning).withSub(QStringLiteral("2026/03/14  09:41")),
                      cellText(QStringLiteral("بنادول أدفانس")).withStrong(QStringLiteral("500 ملغ")), cellText(signedQty(-6) + QStringLiteral(" حبات")) },
            { cellText(QStringLiteral("شراء")).withIcon(Icon::ArrowIn, color::success).withSub(QStringLiteral("2026/03/02  12:05")),
                cellText(QStringLiteral("Voltaren Emulgel")).withStrong(QStringLiteral("50 g")).withPill(QStringLiteral("عرض"), color::accent),
                cellText(signedQty(60) + QStringLiteral(" حبة"), true).withColor(color::success) },
            { cellText(QStringLiteral("إتلاف")).withIcon(Icon::Trash, color::danger).withSub(QStringLiteral("2026/02/27  18:30")),
                cellText(QStringLiteral("سيتامول شراب")).withStrong(QStringLiteral("120 مل")).withPill(QStringLiteral("منتهي"), color::danger),
                cellText(signedQty(-14) + QStringLiteral(" حبة")) } },
        .onTap = [](int) {} });
    moves->setMinimumHeight(DataList::kHeaderHeight + 3 * DataList::kRowHeightWithSub + 4);
    right->addWidget(new Panel({ .title = QStringLiteral("آخر الحركات"), .child = moves, .inset = QMargins(0, 0, 0, 0) }));
    right->addStretch(1);
    outer->addLayout(right, 1);
    return page;
}

QWidget* topDialog(QWidget* host)
{
    for (auto* d : host->findChildren<QDialog*>()) {
        if (d->isVisible())
            return d;
    }
    return host;
}

} // namespace

QList<Shot> kitShots()
{
    return {
        { QStringLiteral("kit-gallery"), QSize(1280, 980), gallery, {} },
        { QStringLiteral("kit-list-empty"), QSize(900, 460), emptyList, {} },
        { QStringLiteral("kit-pieces"), QSize(1180, 760), pieces, {} },
        { QStringLiteral("kit-split-wide"), QSize(1200, 760), split, {} },
        { QStringLiteral("kit-split-narrow"), QSize(640, 860), split, {} },
        { QStringLiteral("kit-form-dialog"), QSize(900, 700), formDialogHost, topDialog },
        { QStringLiteral("kit-form-busy"), QSize(900, 600), busyDialogHost, topDialog },
        { QStringLiteral("kit-confirm"), QSize(900, 600), confirmHost, topDialog },
        { QStringLiteral("kit-toast"), QSize(1280, 980), toastHost, {} },
    };
}

} // namespace screens
