/*
 * Shows the workspace's profile in inputs and sends the edited values back to the session as one
 * change. The inputs are filled in the constructor; later session signals run refresh, which only
 * adapts the panel to whether the user is the owner. Saving, by button or shortcut, checks the
 * owner and passes the result of changes() to the desk. The map button depends on the two
 * coordinate inputs alone: updateMap shows or hides it, and mapAddress builds the link from what
 * is typed at that moment.
 */
#include "desk/ui/screens/settings/profile_panel.h"

#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#ifndef VELMORA_MAPS_BASE
// The build may define another base. The coordinates are appended directly to its end, so it must
// stop exactly where the search text begins.
#  define VELMORA_MAPS_BASE "https://www.openstreetmap.org/search?query="
#endif

namespace desk {

namespace {

// Reads a top-level workspace value as text. The working hours cannot be read this way, as they
// sit in the nested settings map.
QString field(const QVariantMap& ws, const char* key) { return s(ws.value(QLatin1String(key))); }

} // namespace

ProfilePanel::ProfilePanel(Desk& desk, QWidget* parent) : QWidget(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("_ProfilePanel"));
    const QVariantMap& ws = m_desk.workspace();
    const QVariantMap settings = ws.value(QStringLiteral("settings")).toMap();

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    m_line = styledLabel(QString(), ts(13.5, color::muted), body, true);
    m_line->setObjectName(QStringLiteral("profileLine"));
    col->addWidget(m_line);

    m_phone = new Field({ .label = QStringLiteral("الهاتف وواتساب"), .text = field(ws, "phone") }, body);
    m_phone->setObjectName(QStringLiteral("profilePhone"));
    // Phone numbers read left to right even in a right-to-left window. The explicit alignment then
    // keeps them at the right edge, in line with the other inputs.
    m_phone->lineEdit()->setLayoutDirection(Qt::LeftToRight);
    m_phone->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    col->addWidget(m_phone);

    auto* place = new QHBoxLayout;
    place->setSpacing(10);
    m_city = new Field({ .label = QStringLiteral("المدينة"), .text = field(ws, "city") }, body);
    m_city->setObjectName(QStringLiteral("profileCity"));
    m_address = new Field({ .label = QStringLiteral("العنوان"), .text = field(ws, "address") }, body);
    m_address->setObjectName(QStringLiteral("profileAddress"));
    place->addWidget(m_city, 1);
    place->addWidget(m_address, 2);
    col->addLayout(place);

    m_hours = new Field({ .label = QStringLiteral("ساعات العمل"),
                          .text = s(settings.value(QStringLiteral("hours"))),
                          .hint = QStringLiteral("يومياً 9 صباحاً – 11 ليلاً") },
                        body);
    m_hours->setObjectName(QStringLiteral("profileHours"));
    col->addWidget(m_hours);

    auto* coords = new QHBoxLayout;
    coords->setSpacing(10);
    const auto onCoordinate = [this](const QString&) { updateMap(); };
    // The callback reaches both coordinate inputs and the map button, so it may run only once the
    // constructor has made all three.
    m_latitude = new Field({ .label = QStringLiteral("خط العرض"), .text = field(ws, "latitude"), .number = true,
                             .onChanged = onCoordinate },
                           body);
    m_latitude->setObjectName(QStringLiteral("profileLatitude"));
    m_longitude = new Field({ .label = QStringLiteral("خط الطول"), .text = field(ws, "longitude"), .number = true,
                              .onChanged = onCoordinate },
                            body);
    m_longitude->setObjectName(QStringLiteral("profileLongitude"));
    coords->addWidget(m_latitude, 1);
    coords->addWidget(m_longitude, 1);
    col->addLayout(coords);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_save = button(QStringLiteral("حفظ"), ButtonKind::Primary, body);
    m_save->setObjectName(QStringLiteral("profileSave"));
    connect(m_save, &QPushButton::clicked, this, &ProfilePanel::save);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    m_map = iconButton(QStringLiteral("على الخريطة"), Icon::Globe, ButtonKind::Ghost, body);
    m_map->setObjectName(QStringLiteral("mapButton"));
    connect(m_map, &QPushButton::clicked, this, [this] {
        // Without platform services, or without an openUrl function in them, the click does
        // nothing. The address is built on the click, so it follows coordinates that are not saved
        // yet.
        if (PlatformServices* platform = m_desk.platform(); platform && platform->openUrl)
            platform->openUrl(mapAddress());
    });
    buttons->addWidget(m_map);
    col->addLayout(buttons);

    auto* panel = new Panel({ .title = QStringLiteral("الملف والتواصل"), .child = body });
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(panel);

    // The inputs follow their own edits; text typed in the numeric inputs is already cleaned.
    for (Field* f : { m_latitude, m_longitude })
        connect(f->lineEdit(), &QLineEdit::textChanged, this, [this] { updateMap(); });
    // Ctrl+Enter saves the form, as everywhere in the program.
    for (const QKeySequence& keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto* shortcut = new QShortcut(keys, this);
        // Works only while the focus is inside this panel, so the same keys can serve another form
        // in the window. Two shortcuts are needed because the main Enter key and the one on the
        // number pad have different key codes.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ProfilePanel::save);
    }
    // Ownership can change while the panel is open; refresh then switches the text, the button and
    // the inputs together.
    connect(&m_desk, &Desk::changed, this, &ProfilePanel::refresh);
    refresh();
    // Sets the button's first state from the coordinates loaded above, before any edit has been
    // made.
    updateMap();
}

QString ProfilePanel::lineText() const { return m_line->text(); }

void ProfilePanel::refresh()
{
    const bool owner = m_desk.isOwner();
    m_line->setText(owner ? QStringLiteral("هذه المعلومات تظهر في الإيصالات وعلى الخريطة الطبية في فيلمورا.")
                          : QStringLiteral("يعدّلها مالك الحساب فقط."));
    m_save->setVisible(owner);
    // Only the owner's edits can be saved: nobody else types into inputs that go nowhere.
    for (Field* f : { m_phone, m_city, m_address, m_hours, m_latitude, m_longitude })
        f->lineEdit()->setReadOnly(!owner);
}

void ProfilePanel::updateMap()
{
    // Both coordinates are needed: "33.5" with a blank longitude hides the button. Only presence
    // is tested here, not whether the numbers are in range.
    m_map->setVisible(!m_latitude->text().trimmed().isEmpty() && !m_longitude->text().trimmed().isEmpty());
}

QString ProfilePanel::mapAddress() const
{
    // Latitude " 33.5 " and longitude "36.3" become "33.5,36.3". The comma is exempt from the
    // encoding, so it stays a comma instead of turning into "%2C"; other reserved characters are
    // escaped.
    const QString place = m_latitude->text().trimmed() + QLatin1Char(',') + m_longitude->text().trimmed();
    return QString::fromUtf8(VELMORA_MAPS_BASE) + QString::fromLatin1(QUrl::toPercentEncoding(place, ","));
}

QVariantMap ProfilePanel::changes() const
{
    // Starts from the session's present settings, not from those read at construction, so the
    // other keys go out with their current values next to the new hours.
    QVariantMap settings = m_desk.workspace().value(QStringLiteral("settings")).toMap();
    settings.insert(QStringLiteral("hours"), m_hours->text().trimmed());
    // Emptied text inputs are still sent, as empty strings, so clearing the phone number reaches
    // the session.
    QVariantMap out { { QStringLiteral("phone"), m_phone->text().trimmed() },
                      { QStringLiteral("city"), m_city->text().trimmed() },
                      { QStringLiteral("address"), m_address->text().trimmed() },
                      { QStringLiteral("settings"), settings } };
    // A blank coordinate leaves its key out of the change, so that empty text is not converted and
    // sent as a number.
    if (const QString lat = m_latitude->text().trimmed(); !lat.isEmpty())
        out.insert(QStringLiteral("latitude"), n(lat));
    if (const QString lng = m_longitude->text().trimmed(); !lng.isEmpty())
        out.insert(QStringLiteral("longitude"), n(lng));
    return out;
}

void ProfilePanel::save()
{
    // Hiding the button is not enough: the shortcuts stay active for everyone and call this method
    // directly.
    if (!m_desk.isOwner())
        return;
    m_desk.changeWorkspace(changes());
    toast(this, QStringLiteral("حُفظ، ويصل إلى الموقع مع المزامنة."));
}

} // namespace desk
