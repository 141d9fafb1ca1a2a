#include "commands/columns.h"

#include <string_view>

namespace {

// The characters in UTF-8 text.
std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

std::string Padded(std::string text, std::size_t width) {
  const std::size_t n = Characters(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Cut(const std::string& text, std::size_t width) {
  if (Characters(text) <= width) return text;
  if (width == 0) return "";
  // The bytes of the first width - 1 characters.
  std::size_t end = 0;
  for (std::size_t kept = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == width - 1) break;
  }
  return text.substr(0, end) + "\u2026";
}
