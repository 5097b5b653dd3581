#pragma once
// The desktop front end: GTK 3 windows with WebKitGTK web views.
#include <memory>

#include "shell/app.hpp"

namespace shell {

// Throws std::runtime_error when no display can be opened.
std::unique_ptr<Frontend> make_desktop_frontend();

}  // namespace shell
