#include "shell/strict_json.hpp"

#include <set>

namespace shell {

json parse_json_noting_duplicates(const std::string& text, std::vector<std::string>& duplicates) {
    struct Frame {
        std::set<std::string> keys;
        std::string path;
        bool is_object;
    };
    std::vector<Frame> stack;
    std::string pending_key;
    auto child_path = [&](const std::string& key) {
        return stack.empty() || stack.back().path.empty() ? key : stack.back().path + "." + key;
    };
    json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start: {
                std::string path = stack.empty() ? "" : (stack.back().is_object ? child_path(pending_key) : stack.back().path);
                stack.push_back({{}, path, event == json::parse_event_t::object_start});
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!stack.empty()) stack.pop_back();
                break;
            case json::parse_event_t::key: {
                pending_key = parsed.get<std::string>();
                if (!stack.empty() && !stack.back().keys.insert(pending_key).second)
                    duplicates.push_back(child_path(pending_key));
                break;
            }
            default:
                break;
        }
        return true;
    };
    return json::parse(text, cb);
}

}  // namespace shell
