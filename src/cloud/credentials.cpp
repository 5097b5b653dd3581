/*
 * Supplies the identifier and the optional key that cloud requests carry. The identifier is read
 * from its file if that holds a well-formed one; otherwise a new one is written to a temporary
 * file and published under the final name in one step. Several processes may do this at once: the
 * one that links first decides, and the others return its identifier.
 */
#include "src/cloud/credentials.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/cloud/audio_prep.hpp"
#include "src/deployment.hpp"
#include "src/errors.hpp"

namespace lexora::cloud {

namespace fs = std::filesystem;

namespace {

// Accepts exactly the form new_uuid_v4 produces: 36 characters, hyphens at positions 8, 13, 18 and
// 23, lower-case hex elsewhere. Upper-case digits are refused.
bool looks_like_identifier(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The identifier in the file, or nothing when the file is missing or does not hold one.
std::optional<std::string> read_identifier(const fs::path& file) {
    // With O_NOFOLLOW a symbolic link in the last path component fails with ELOOP, which throws
    // below instead of counting as a missing file.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw Error("cannot read the device identifier").caused_by(std::strerror(errno));
    }
    struct stat st {};
    std::string text;
    // The checks use the open descriptor, so they apply to the very file that is read. A file of
    // another owner or kind leaves the text empty and ends as "no identifier".
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
        // Room for the 36 characters and a line end; longer content fails the length check.
        char buf[128];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!looks_like_identifier(text)) return std::nullopt;
    return text;
}

}  // namespace

std::string device_identifier(const fs::path& config_dir) {
    const fs::path file = config_dir / kDeviceIdFile;
    if (auto id = read_identifier(file)) return *id;

    // The result is not examined here: if the folder is still missing, the open below fails and
    // reports it.
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    const std::string id = new_uuid_v4();
    // The temporary file lies in the same folder because link() and rename() do not work across
    // file systems. Its random suffix keeps concurrent runs apart.
    const fs::path temp = config_dir / (std::string(".") + kDeviceIdFile + "." + new_uuid_v4());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw Error("cannot store the device identifier").caused_by(std::strerror(errno));
    std::string line = id + "\n";
    // The content is flushed to disk before the file gets its final name, so that name does not
    // appear ahead of the data.
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(temp.c_str());
        throw Error("cannot store the device identifier").caused_by(std::strerror(saved));
    }
    // First writer wins: link() never replaces an identifier another run stored meanwhile.
    if (::link(temp.c_str(), file.c_str()) == 0) {
        ::unlink(temp.c_str());
        return id;
    }
    // Another run may have stored its identifier since the first read, so the file is read again
    // and a valid one wins over ours.
    if (errno == EEXIST) {
        if (auto existing = read_identifier(file)) {
            ::unlink(temp.c_str());
            return *existing;
        }
        // An unreadable or damaged file: replace it.
        if (::rename(temp.c_str(), file.c_str()) == 0) return id;
    }
    // errno here stems from the failed link(), or from rename() if that was tried; it is saved
    // before unlink() can change it.
    saved = errno;
    ::unlink(temp.c_str());
    throw Error("cannot store the device identifier").caused_by(std::strerror(saved));
}

CloudCredentials cloud_credentials(const fs::path& config_dir) {
    CloudCredentials c;
    c.fingerprint = device_identifier(config_dir);
    c.key = deployment_setting("LEXORA_CLOUD_KEY");
    return c;
}

}  // namespace lexora::cloud
