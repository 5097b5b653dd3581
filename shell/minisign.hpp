#pragma once
// minisign signatures (Ed25519 through libsodium), as the updater checks them.
//
// Public key: the two-line key file ("untrusted comment: ..." then the Base64 key line), given as
// the Base64 text of the whole file (the form the update settings use), as the file text itself,
// or as the key line alone. The key line decodes to "Ed" + 8-byte key id + 32-byte key.
// Signature file: "untrusted comment: ...", the Base64 signature line ("Ed" for the file itself or
// "ED" for its BLAKE2b-512 hash, + key id + 64-byte signature), "trusted comment: ...", and the
// Base64 global signature over the signature bytes followed by the trusted comment's text. It may
// also be given as the Base64 text of the whole file.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace shell::minisign {

struct SignatureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// Throws SignatureError when the text is no minisign public key.
PublicKey parse_public_key(const std::string& text);

// Checks `data` against the signature file; returns the trusted comment. Throws SignatureError
// (malformed signature, another key, or a signature that does not verify).
std::string verify(const PublicKey& key, const std::string& signature_file, const std::string& data);

}  // namespace shell::minisign
