/*
 * Checks a minisign signature in two steps: first the signature over the data, then the global
 * signature over that signature and the trusted comment. Keys and signature files pass through the
 * same unwrapping and Base64 helpers, which turn bad input into SignatureError.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "shell/services/service.hpp"  // base64_decode

namespace shell::minisign {

namespace {

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return s.substr(i);
}

// Drops the CR of CRLF files; left in, it would become part of the trusted comment and break the
// global signature.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Turns the decoder's invalid_argument into SignatureError, so callers see one error type for bad
// input.
std::string decode(const std::string& b64, const char* what) {
    try {
        return services::base64_decode(trim(b64));
    } catch (const std::invalid_argument&) {
        throw SignatureError(std::string("the ") + what + " is not valid Base64");
    }
}

// The file text, whether given as such or as the Base64 text of the file.
std::string file_text(const std::string& given) {
    std::string t = trim(given);
    if (t.rfind("untrusted comment:", 0) == 0) return t;
    // A bare key line is valid Base64 too, so the decoded text counts only when it starts like a
    // minisign file. Text that does not decode is no error here: it is returned trimmed and judged
    // by the caller.
    try {
        std::string decoded = services::base64_decode(t);
        if (decoded.rfind("untrusted comment:", 0) == 0) return decoded;
    } catch (const std::invalid_argument&) {
    }
    return t;
}

void init_sodium() {
    // sodium_init returns 1 when it has already run, so calling this before each check is
    // harmless.
    if (sodium_init() < 0) throw SignatureError("the signature library could not start");
}

}  // namespace

PublicKey parse_public_key(const std::string& text) {
    std::string file = file_text(text);
    std::string key_line = file;
    if (file.rfind("untrusted comment:", 0) == 0) {
        auto lines = lines_of(file);
        if (lines.size() < 2) throw SignatureError("the update public key has no key line");
        key_line = lines[1];
    }
    std::string raw = decode(key_line, "update public key");
    // 42 bytes = 2 for the algorithm + 8 for the key id + 32 for the key. The size test comes
    // first and covers the indexing and copies below.
    if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd')
        throw SignatureError("the update public key is not a minisign Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw.data() + 2, 8);
    std::memcpy(key.key.data(), raw.data() + 10, 32);
    return key;
}

std::string verify(const PublicKey& key, const std::string& signature_file, const std::string& data) {
    init_sodium();
    auto lines = lines_of(file_text(signature_file));
    // The line count is tested first, because lines[0] to lines[3] are read from here on.
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind("trusted comment: ", 0) != 0)
        throw SignatureError("the update's signature file is malformed");
    std::string sig = decode(lines[1], "update signature");
    // 74 bytes = 2 for the algorithm + 8 for the key id + 64 for the signature.
    if (sig.size() != 74 || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
        throw SignatureError("the update's signature is not a minisign Ed25519 signature");
    // The id proves nothing by itself; it gives a clearer error than the failed signature check
    // that would follow.
    if (std::memcmp(sig.data() + 2, key.key_id.data(), 8) != 0)
        throw SignatureError("the update was signed with another key than the configured update key");
    const auto* signature = reinterpret_cast<const unsigned char*>(sig.data() + 10);

    std::string message = data;
    if (sig[1] == 'D') {  // prehashed: BLAKE2b-512 of the file
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        // In this mode the signature covers the 64 hash bytes instead of the data.
        message.assign(reinterpret_cast<const char*>(hash), sizeof hash);
    }
    if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                    key.key.data()) != 0)
        throw SignatureError("the update's signature does not match the downloaded file");

    std::string comment = lines[2].substr(std::strlen("trusted comment: "));
    std::string global = decode(lines[3], "update's global signature");
    if (global.size() != crypto_sign_BYTES) throw SignatureError("the update's global signature is malformed");
    // The signed bytes are the 64 raw signature bytes, without algorithm and key id, followed
    // directly by the comment without its prefix.
    std::string signed_part = std::string(reinterpret_cast<const char*>(signature), 64) + comment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                    reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                    key.key.data()) != 0)
        throw SignatureError("the update's trusted comment does not match its signature");
    // Returned only after the global signature has confirmed it, so a caller may rely on the text
    // as signed.
    return comment;
}

}  // namespace shell::minisign
