#include "shell/desktop/desktop_frontend.hpp"

#include <stdexcept>

namespace shell {

std::unique_ptr<Frontend> make_desktop_frontend() {
    throw std::runtime_error("the desktop front end is not available yet; start with --serve");
}

}  // namespace shell
