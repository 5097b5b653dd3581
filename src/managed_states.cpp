#include "src/managed_states.hpp"

namespace lexora {

void register_managed_states(shell::App& app) { (void)app; }

}  // namespace lexora
