#pragma once
// Transcription progress: the "transcribe_progress" event and the launcher (taskbar) progress of
// the main window, published as com.canonical.Unity.LauncherEntry "Update" signals on the
// session bus (docks and panels that show launcher progress listen to them).
#include <cstdint>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace lexora {

// With a value (a percentage): logs it, emits "transcribe_progress" (a value that is not finite
// as null) and, only when it is greater than 1, shows it on the launcher. Without a value: clears
// the launcher progress (no event). Throws lexora::Error "get window" when there is no main
// window, or the bus's error when the launcher progress cannot be sent.
void set_progress_bar(shell::App& app, std::optional<double> progress);

// The whole-number launcher value for a progress value, or nothing when the launcher is left
// as it is (1 or less, NaN). Values beyond the u64 range saturate (exposed for tests).
std::optional<std::uint64_t> launcher_value_for(double progress);

// The application URI that the launcher signals name ("application://<id>.desktop").
std::string launcher_app_uri(const shell::App& app);
inline constexpr const char* kLauncherObjectPath = "/com/orvanelworks/lexora/LauncherEntry";

}  // namespace lexora
