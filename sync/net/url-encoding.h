// Percent-encoding (RFC 3986, 2.1) as the services' URLs, paths and signatures want it: which
// bytes stay as they are differs by use; everything else is "%XX" with upper-case hex digits.
#pragma once

#include <string>
#include <string_view>

/// `text`'s bytes with ASCII letters, digits and the characters of `kept` as they are and every
/// other byte (UTF-8 included) as "%XX".
std::string PercentEncodeBytes(std::string_view text, std::string_view kept);

/// `text` with its "%XX" escapes as bytes; a malformed escape stays as written. With
/// `plusIsSpace` (form bodies and queries), "+" is a space.
std::string PercentDecodeBytes(std::string_view text, bool plusIsSpace = false);
