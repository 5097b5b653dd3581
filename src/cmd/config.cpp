#include "src/cmd/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "shell/store.hpp"
#include "src/config_store.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::cmd::config";

Error system_error(const char* message, int err) { return Error(message).caused_by(shell::os_error_text(err)); }

}  // namespace

void replace_config_file(shell::App& app, const std::string& contents) {
    // 1. One JSON document, and an object: anything else would replace the user's settings with
    //    a file that no reader accepts, so it is refused before the file is touched.
    json parsed;
    try {
        parsed = shell::parse_json_document(contents);
    } catch (const shell::JsonDocumentError& e) {
        throw Error("config contents are not valid JSON").caused_by(e.what());
    }
    if (!parsed.is_object())
        throw Error("config contents are not a JSON object").caused_by("invalid type: " + describe_json(parsed) + ", expected a map");

    // 2. The folder.
    std::filesystem::path file = config_file_path(app);
    std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw system_error("create app config directory", ec.value());

    // 3-5. The temporary file: written whole, flushed to the disk, closed.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    try {
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) throw system_error("create temporary config file", errno);
        std::size_t done = 0;
        while (done < contents.size()) {
            ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                int err = errno;
                ::close(fd);
                throw system_error("write temporary config file", err);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd) != 0) {
            int err = errno;
            ::close(fd);
            throw system_error("sync temporary config file", err);
        }
        if (::close(fd) != 0) throw system_error("sync temporary config file", errno);

        // 6. Over the settings file.
        if (::rename(tmp.c_str(), file.c_str()) != 0) throw system_error("rename temporary config file over the config file", errno);
    } catch (...) {
        ::unlink(tmp.c_str());  // a refused write leaves no part behind
        throw;
    }
    shell::sync_folder_of(file);  // the rename itself reaches the disk
    LOG_DEBUG(kTarget, "wrote config atomically to {}", file.string());

    // 8. The store takes over what was written (merging; members it holds beyond them stay).
    //    The parsed object is merged rather than the file read again, which could already hold
    //    a later save of the store and put an older value back.
    config_store(app)->merge(parsed);
}

namespace cmd {

json get_config_path(CommandContext& ctx) { return config_file_path(ctx.app).string(); }

json write_config_atomically(CommandContext& ctx) {
    std::string contents = ctx.arg("contents", decode_string);
    replace_config_file(ctx.app, contents);
    return nullptr;
}

}  // namespace cmd
}  // namespace lexora
