// Service "os": arch ("x86_64", "aarch64", ...), platform ("linux"), os_type ("linux"),
// version (the distribution's VERSION_ID, else the kernel release), locale (BCP 47 such as
// "en-US" from LC_ALL, LC_MESSAGES or LANG; null for C/POSIX or none).
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

std::optional<std::string> locale_tag_from_env() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s = v;
        s = s.substr(0, s.find_first_of(".@"));
        if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
        for (char& ch : s)
            if (ch == '_') ch = '-';
        return s;
    }
    return std::nullopt;
}

namespace {

std::string os_version() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string v = line.substr(11);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        if (!v.empty()) return v;
    }
    utsname u{};
    if (uname(&u) == 0) return u.release;
    return "unknown";
}

}  // namespace

void register_os_service(App& app) {
    Service s("os");
    s.op("arch", [](Call&) -> json {
        utsname u{};
        if (uname(&u) != 0) return "unknown";
        std::string m = u.machine;
        if (m == "arm64") m = "aarch64";
        return m;
    });
    s.op("platform", [](Call&) -> json { return "linux"; });
    s.op("os_type", [](Call&) -> json { return "linux"; });
    s.op("version", [](Call&) -> json { return os_version(); });
    s.op("locale", [](Call&) -> json {
        auto tag = locale_tag_from_env();
        return tag ? json(*tag) : json();
    });
    s.install(app);
}

}  // namespace shell::services
