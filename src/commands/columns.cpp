#include "commands/columns.h"

#include <algorithm>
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

std::string Wrapped(std::string_view text, std::size_t width, std::size_t indent) {
  std::string out;
  const std::string margin(indent, ' ');
  bool firstLine = true;
  auto newLine = [&] {
    if (!firstLine) out += "\n" + margin;
    firstLine = false;
  };
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == ' ') {
      newLine();
      out.append(line);
      continue;
    }
    std::size_t used = 0;
    bool lineOpen = false;
    for (std::size_t w = 0; w < line.size();) {
      const std::size_t space = std::min(line.find(' ', w), line.size());
      const std::string_view word = line.substr(w, space - w);
      w = space + 1;
      if (word.empty()) continue;
      const std::size_t n = Characters(word);
      if (!lineOpen || used + 1 + n > width) {
        newLine();
        used = 0;
        lineOpen = true;
      } else {
        out += ' ';
        ++used;
      }
      out.append(word);
      used += n;
    }
    if (!lineOpen) newLine();
  }
  return out;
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
