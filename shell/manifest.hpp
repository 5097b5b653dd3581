#pragma once
// The application manifest: identity, updater and deep-link settings, the permission table of
// the windows and the embedded assets. Built once at start from the data in ui/ (build time).
#include <string>
#include <vector>

#include "shell/json.hpp"

namespace shell {

struct PackageInfo {
    std::string name, version, description;
    std::vector<std::string> authors;
};

struct Manifest {
    std::string product_name;      // "Lexora AI"
    std::string version;
    std::string identifier;        // "com.orvanelworks.lexora"
    std::string deep_link_scheme;  // "lexora"
    std::string update_endpoint;   // deployment setting
    std::string update_pubkey;     // deployment setting
    json page_deployment_settings = json::object();  // what pages may know of the deployment (never a key)
    PackageInfo package;
    json capabilities = json::array();  // permission sets per window, as written in the manifest
    json security = json::object();     // content-security policy, asset scope
    std::string icon_png;               // default window icon (PNG bytes); empty when none
};

// Parses the manifest document embedded at build time; throws std::runtime_error when it is malformed.
Manifest parse_manifest(const std::string& document, const std::string& icon_png);

}  // namespace shell
