/*
 * Reads and saves the stored flag that switches meeting detection, asking config_store for the
 * store at each call; reading turns failures into false, while saving reports a failed opening or
 * writing to the caller.
 */
#include "src/meeting_prompt/settings.hpp"

#include "src/config_store.hpp"
#include "src/meeting_prompt/state.hpp"

namespace lexora {

bool is_meeting_detection_enabled(shell::App& app) {
    try {
        auto value = config_store(app)->get(kMeetingDetectionKey);
        // The type is tested first, so the string "true" or the number 1 reads as false without
        // get<bool>() throwing.
        return value && value->is_boolean() && value->get<bool>();
    } catch (...) {
        return false;
    }
}

void save_meeting_detection_enabled(shell::App& app, bool enabled) {
    std::shared_ptr<shell::Store> store;
    try {
        store = config_store(app);
    } catch (const std::exception& e) {
        throw PromptStateError(e.what());
    }
    // The value stays set in the store when the save fails.
    store->set(kMeetingDetectionKey, enabled);
    try {
        store->save();
    } catch (const std::exception& e) {
        throw PromptStateError(e.what());
    }
}

}  // namespace lexora
