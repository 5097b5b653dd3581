/*
 * Turns the JSON document into a Manifest: three text members are required, the others fall back
 * to defaults, and the update settings are not filled here.
 */
#include "shell/manifest.hpp"

#include <stdexcept>

namespace shell {

Manifest parse_manifest(const std::string& document, const std::string& icon_png) {
    json doc = json::parse(document);  // throws on malformed JSON
    // A missing member and one of another type give the same error, which names the key.
    auto text = [&](const json& obj, const char* key) {
        if (!obj.contains(key) || !obj[key].is_string())
            throw std::runtime_error(std::string("manifest: missing text member \"") + key + "\"");
        return obj[key].get<std::string>();
    };
    Manifest m;
    m.product_name = text(doc, "productName");
    m.version = text(doc, "version");
    m.identifier = text(doc, "identifier");
    if (doc.contains("deepLink")) m.deep_link_scheme = doc["deepLink"].value("scheme", "");
    if (doc.contains("package")) {
        const json& p = doc["package"];
        m.package.name = p.value("name", "");
        // Needs m.version set above: a package without its own version takes the application's.
        m.package.version = p.value("version", m.version);
        m.package.description = p.value("description", "");
        m.package.authors = p.value("authors", std::vector<std::string>{});
    }
    if (doc.contains("capabilities")) m.capabilities = doc["capabilities"];
    if (doc.contains("security")) m.security = doc["security"];
    m.icon_png = icon_png;
    return m;
}

}  // namespace shell
