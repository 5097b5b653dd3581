/*
 * Parses the embedded document together with the icon bytes, then sets the updater and page
 * settings from the deployment, replacing what parsing left in those fields.
 */
#include "src/app_manifest.hpp"

#include <string_view>

#include "src/deployment.hpp"

std::string_view manifest_document();  // generated from ui/lexora.manifest.json
std::string_view app_icon_png();       // generated from ui/public/icon.png

namespace lexora {

shell::Manifest build_app_manifest() {
    shell::Manifest m = shell::parse_manifest(std::string(manifest_document()), std::string(app_icon_png()));
    // An absent setting becomes an empty string here.
    m.update_endpoint = deployment_setting("LEXORA_UPDATE_URL").value_or("");
    m.update_pubkey = deployment_setting("LEXORA_UPDATE_PUBKEY").value_or("");
    m.page_deployment_settings = page_deployment_settings();
    return m;
}

}  // namespace lexora
