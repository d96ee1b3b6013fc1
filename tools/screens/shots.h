#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class QByteArray;
class QWidget;

namespace desk {
class LocalDb;
}

namespace screens {

// Waits (up to 15 s) until every live view shown in `w` has the answer of its newest
// load: views that read off the painting path answer after the window is shown. Returns `w`.
QWidget* whenLoaded(QWidget* w);
// Keeps the store's worker busy for `ms`: a screen's read then waits behind it, and the
// picture shows its loading state.
void holdReads(desk::LocalDb& db, int ms);
// The window with its open dialog over it (waited for up to 3 s), dimmed as a modal dialog
// leaves it: a picture in a label of its own, owned by `window`.
QWidget* withDialog(QWidget* window);

// A printed document: its first page rendered by pdftoppm at `dpi`, on a grey surround.
QWidget* printedPage(const QByteArray& pdf, int dpi);

// One picture: `build` makes the widget (it owns it), `grab` names what to
// photograph when it differs (a dialog over its window); the file is <name>.png.
struct Shot
{
    QString name;
    QSize size;
    std::function<QWidget*()> build;
    std::function<QWidget*(QWidget* built)> grab;
};

// Each area adds its pictures here; main() renders them all.
QList<Shot> kitShots();
QList<Shot> setupShots();
QList<Shot> shellShots();
QList<Shot> sideBarFooterShots();
QList<Shot> settingsShots();
QList<Shot> posShots();
QList<Shot> peopleShots();
QList<Shot> ordersShots();
QList<Shot> itemsShots();
QList<Shot> purchasesShots();
QList<Shot> tillShots();
QList<Shot> salesShots();
QList<Shot> dashboardShots();

} // namespace screens
