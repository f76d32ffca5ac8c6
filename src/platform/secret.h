// Owns: protecting saved passwords with a random per-user key kept in the data folder
// (libsodium secretbox); does not: decide where a protected blob is stored.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace bl {

// Encrypts `text` and gives standard Base64 (with "=" padding) of nonce and ciphertext.
// Creates the key file on first use.
Result<std::string> protect(std::string_view text);

// Opens a blob from `protect`. Tab, line feed, form feed, carriage return, space and "="
// are ignored; a foreign alphabet, a wrong key, a changed blob or a result that is not
// UTF-8 is a failure.
Result<std::string> unprotect(std::string_view blob);

// Where the key lives: $XDG_DATA_HOME/brisklane/secret.key; none without per-user folders.
Result<std::string> secret_key_path();

}  // namespace bl
