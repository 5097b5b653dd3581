#pragma once
// Audio recording commands: the device list and the start of a recording.
#include "src/dispatch.hpp"

namespace lexora::cmd {

json get_audio_devices(CommandContext& ctx);
json start_record(CommandContext& ctx);

}  // namespace lexora::cmd
