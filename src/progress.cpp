/*
 * Sends a transcription percentage to the front end as an event and to the desktop launcher as a
 * session bus signal. The event goes out first, so listeners have been told even when the bus step
 * then throws. launcher_value_for decides whether the launcher is told at all, and a call without
 * a value hides its bar.
 */
#include "src/progress.hpp"

#include <gio/gio.h>

#include <cmath>
#include <limits>

#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/windows.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::cmd::ui";

// Used for the log line only: "{}" prints the fewest digits that read back as the same double, so
// 0.1 stays "0.1".
std::string shortest(double p) {
    if (std::isnan(p)) return "NaN";
    if (std::isinf(p)) return p > 0 ? "inf" : "-inf";
    return fmt::format("{}", p);
}

// Sends one Update signal; a missing session bus makes launcher progress unavailable (logged).
void send_launcher_update(shell::App& app, bool visible, double fraction) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        LOG_DEBUG(kTarget, "no launcher progress without a session bus: {}", error ? error->message : "unknown");
        if (error) g_error_free(error);
        return;
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(fraction));
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(visible));
    std::string uri = launcher_app_uri(app);
    // g_variant_new uses up the builder and the emit call takes the floating tuple, so neither is
    // released here.
    gboolean sent = g_dbus_connection_emit_signal(bus, nullptr, kLauncherObjectPath, "com.canonical.Unity.LauncherEntry",
                                                  "Update", g_variant_new("(sa{sv})", uri.c_str(), &props), &error);
    // Emitting only queues the message; the flush blocks until it is written out. A failed flush
    // is ignored.
    if (sent) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!sent) {
        Error e(error ? error->message : "the launcher progress could not be sent");
        if (error) g_error_free(error);
        throw e;
    }
}

}  // namespace

std::string launcher_app_uri(const shell::App& app) { return "application://" + app.manifest().identifier + ".desktop"; }

std::optional<std::uint64_t> launcher_value_for(double progress) {
    if (!(progress > 1)) return std::nullopt;  // NaN compares false
    constexpr double kLimit = 18446744073709551616.0;  // 2^64
    // Converting a double beyond the target's range is undefined, so this test must precede the
    // cast; infinity ends here too.
    if (progress >= kLimit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(progress);  // truncates toward zero
}

void set_progress_bar(shell::App& app, std::optional<double> progress) {
    if (!app.windows().exists(kMainWindow)) throw Error("get window");
    if (!progress) {
        send_launcher_update(app, false, 0.0);
        return;
    }
    double p = *progress;
    LOG_DEBUG(kTarget, "set_progress_bar {}", shortest(p));
    try {
        app.emit("transcribe_progress", std::isfinite(p) ? shell::json(p) : shell::json(nullptr));
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
    // 42.7 becomes 42 and is sent as 0.42, while 150 is capped to 1.0 although the event carried
    // 150. At 1 or less nothing is sent, so the launcher keeps its previous state.
    if (auto value = launcher_value_for(p)) {
        std::uint64_t percent = std::min<std::uint64_t>(*value, 100);  // 100 or more: a full bar
        send_launcher_update(app, true, static_cast<double>(percent) / 100.0);
    }
}

}  // namespace lexora
