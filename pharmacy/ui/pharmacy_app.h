#pragma once

#include "desk/ui/app/desk_app.h"

namespace pharmacy {

// The pharmacy's root: the framework root over the session with the pharmacy's
// navigation and the framework's setup and lock screens.
class PharmacyApp : public desk::DeskApp
{
    Q_OBJECT
public:
    explicit PharmacyApp(desk::Desk& desk, QWidget* parent = nullptr);
};

} // namespace pharmacy
