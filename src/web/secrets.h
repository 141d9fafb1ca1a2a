// The secrets of the page: random tokens from the kernel, compares whose
// time does not depend on the bytes compared, and keyed check values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// bytes random bytes (getrandom) as lower-case hex; throws when the kernel
// gives none.
std::string RandomHex(std::size_t bytes);
// Whether a and b are the same secret, in a time that depends on their
// lengths only.
bool SameSecret(std::string_view a, std::string_view b);
// The SHA-256 of text, as 32 bytes.
std::string Sha256(std::string_view text);
// HMAC-SHA-256 of text under key, as 32 bytes.
std::string KeyedCheck(std::string_view key, std::string_view text);
