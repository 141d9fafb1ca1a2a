/*
 * Escapes text for HTML pages and percent-encodes it for links. Html and HtmlLines both build on
 * AppendHtml, which appends to the caller's string, while UrlPart works alone.
 */
#include "web/html.h"

#include "records/quoted_input.h"

void AppendHtml(std::string& out, std::string_view text) {
  // Runs before the escaping, so that whatever it puts in place of a byte is escaped too.
  const std::string shown = WithoutControls(text);
  out.reserve(out.size() + shown.size());
  for (const char c : shown) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
}

std::string Html(std::string_view text) {
  std::string out;
  AppendHtml(out, text);
  return out;
}

std::string HtmlLines(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Splitting first keeps the line feeds away from WithoutControls.
    AppendHtml(out, text.substr(0, end));
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string UrlPart(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, because a negative char would index outside kHex; byte 0xE9 gives 14 and 9, so
    // %E9.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '_' || byte == '.' || byte == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}
