#pragma once

#include "desk/ui/shell/desk_page.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QVariantMap>
#include <memory>

class QPushButton;

namespace desk {
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;

// The closing dialog over `figures` (as `till` computed them): the expected cash, the
// counted cash with the difference following every keystroke, the cash left for the
// next shift and a note. Saving records the closing, then prints its document (a
// printing failure is ignored: the closing stays). Answers whether the till was closed.
QCoro::Task<bool> closeTillDialog(QWidget* context, std::shared_ptr<Pharmacy> ph, QVariantMap figures);

// The till ("الصندوق") of this device: the running period's cash and sales, by payment
// method and by seller, and the past closings; a user holding "till" closes it here.
class TillScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    struct Data
    {
        QVariantMap till;
        QList<QVariantMap> log;
    };

    explicit TillScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    // The closing dialog over the figures shown; false when nothing is shown yet.
    QCoro::Task<bool> closeTill();

    // Null without the "till" permission.
    QPushButton* closeButton() const { return m_close; }
    // The figures shown, once loaded.
    const Data* data() const;
    desk::Live<Data>* live() const { return m_live; }

private:
    QWidget* build(const Data& data);

    std::shared_ptr<Pharmacy> m_ph;
    QPushButton* m_close = nullptr;
    desk::Live<Data>* m_live = nullptr;
};

} // namespace pharmacy
