#pragma once

#include "desk/ui/shell/nav_item.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace desk {

class Desk;
class ElidedLabel;

// One sidebar entry row (34 high): icon, label cut with an ellipsis and, while the
// entry is current or under the mouse, its key name at the end.
class NavTile : public QWidget
{
    Q_OBJECT
public:
    NavTile(const NavItem& item, QWidget* parent = nullptr);
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QString label() const { return m_label; }
    // The key name when it is shown now, else empty.
    QString shownKey() const;
    QSize sizeHint() const override { return QSize(200, 34); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    Icon m_icon;
    QString m_key;
    bool m_current = false;
    bool m_hover = false;
};

// The notices entry: a bell (ringing while something is unread), "التنبيهات" and a
// red badge with the unread count.
class Bell : public QWidget
{
    Q_OBJECT
public:
    explicit Bell(Desk& desk, QWidget* parent = nullptr);
    qint64 count() const { return m_count; }
    void refresh();
    QSize sizeHint() const override { return QSize(200, 34); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Desk& m_desk;
    qint64 m_count = 0;
    bool m_hover = false;
};

// Builds what the sidebar shows under the bell (the sync card and the user row);
// registered by the settings screens, empty until then.
using SideBarFooter = std::function<QWidget*(Desk& desk, QWidget* parent)>;
void setSideBarFooter(SideBarFooter footer);

// The shell's sidebar: header (wordmark and title), workspace chip, the scrolling
// entry list, the notices bell and the footer.
class SideBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 240;

    explicit SideBar(Desk& desk, QWidget* parent = nullptr);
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

signals:
    void entryClicked(int position);
    void bellClicked();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Desk& m_desk;
    QVBoxLayout* m_list = nullptr;
    QList<NavTile*> m_tiles;
    QLabel* m_badge = nullptr;
    ElidedLabel* m_workspace = nullptr;
    Bell* m_bell = nullptr;
};

// Draws a bell with two short sound arcs on its sides: something unread.
void paintRingingBell(QPainter& p, const QRectF& rect, const QColor& color);

} // namespace desk
