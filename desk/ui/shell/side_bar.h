#pragma once

#include "desk/ui/kit/clickable_row.h"
#include "desk/ui/shell/nav_item.h"

#include <QList>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace desk {

class Avatar;
class Desk;
class ElidedLabel;

// One sidebar entry row (34 high): icon, label cut with an ellipsis and, while the
// entry is current or under the mouse, its key name at the end. Reached with F-keys,
// not with Tab.
class NavTile : public ClickableRow
{
    Q_OBJECT
public:
    explicit NavTile(const NavItem& item, QWidget* parent = nullptr);
    QString label() const { return text(); }
};

// The notices entry: a bell (ringing while something is unread), "التنبيهات" and a
// red badge with the unread count.
class Bell : public ClickableRow
{
    Q_OBJECT
public:
    explicit Bell(Desk& desk, QWidget* parent = nullptr);
    qint64 count() const { return m_count; }
    void refresh();

protected:
    void paintLead(QPainter& p, const Boxes& b) override;
    QRectF paintTrail(QPainter& p, const Boxes& b) override;
    bool emphasised() const override { return m_count > 0; }

private:
    Desk& m_desk;
    qint64 m_count = 0;
};

// Builds what the sidebar shows under the bell (the product passes the sync card and
// the user row of the settings screens); none: nothing under the bell.
using SideBarFooter = std::function<QWidget*(Desk& desk, QWidget* parent)>;

// The shell's sidebar: header (wordmark and title), workspace chip, the scrolling
// entry list, the notices bell and the footer.
class SideBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 240;

    explicit SideBar(Desk& desk, const SideBarFooter& footer = {}, QWidget* parent = nullptr);
    void setEntries(const QList<NavItem>& items, int current);
    void setCurrent(int position);
    void refresh();

    QList<NavTile*> tiles() const { return m_tiles; }
    Bell* bell() const { return m_bell; }
    QString workspaceName() const;
    QString badgeText() const;

    // "فيلمورا للصيدليات" -> "الصيدليات".
    static QString headerTitle(const QString& appTitle);
    // The first whole character of the workspace name, or the product's first Latin letter.
    static QString badgeFor(const QString& name);
    QWidget* footer() const { return m_footer; }

signals:
    void entryClicked(int position);
    void bellClicked();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Desk& m_desk;
    QVBoxLayout* m_list = nullptr;
    QList<NavTile*> m_tiles;
    Avatar* m_badge = nullptr;
    ElidedLabel* m_workspace = nullptr;
    Bell* m_bell = nullptr;
    QWidget* m_footer = nullptr;
};

// Draws a bell with two short sound arcs on its sides: something unread.
void paintRingingBell(QPainter& p, const QRectF& rect, const QColor& color);

} // namespace desk
