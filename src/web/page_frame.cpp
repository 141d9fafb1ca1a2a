/*
 * Builds the HTML around a page's content as strings. PageStart opens the document down to the
 * heading inside the main element, the caller appends its content, and PageEnd closes what
 * PageStart left open, so the two go in pairs. Titles and attribute values are escaped here, while
 * text given to the message boxes goes in as it stands and must be escaped before.
 */
#include "web/page_frame.h"

#include "web/html.h"

std::string HtmlAttribute(std::string_view name, std::string_view value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  AppendHtml(out, value);
  out += '"';
  return out;
}

std::string PageStart(const PageFrame& frame) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta name=\"referrer\" content=\"same-origin\"><title>";
  AppendHtml(out, frame.title);
  out +=
      " \xE2\x80\x94 tarvik</title><link rel=\"stylesheet\" href=\"/assets/tarvik.css\">"
      "<script src=\"/assets/tarvik.js\" defer></script></head>\n<body";
  out += HtmlAttribute("data-page", frame.kind);
  // Goes in unescaped, as ready attributes; HtmlAttribute gives each its leading space.
  out += frame.data;
  out += ">\n<header><nav aria-label=\"Pages\"><span class=\"brand\">tarvik</span>";
  // An empty token, as the login page passes, leaves out the links and the log-out form.
  if (!frame.csrf.empty()) {
    out +=
        "<a href=\"/users\">Users</a><a href=\"/history\">History</a><a href=\"/overview\">Overview</a>"
        "<form method=\"post\" action=\"/logout\" class=\"logout\">";
    out += CsrfInput(frame.csrf);
    out += "<button type=\"submit\">Log out</button></form>";
  }
  out += "</nav></header>\n<main>\n<h1>";
  AppendHtml(out, frame.title);
  out += "</h1>\n";
  return out;
}

std::string PageEnd() { return "</main>\n</body></html>\n"; }

std::string StatusBox(std::string_view html) {
  return "<div class=\"note\" role=\"status\">" + std::string(html) + "</div>\n";
}

std::string AlertBox(std::string_view html) {
  return "<div class=\"problem\" role=\"alert\">" + std::string(html) + "</div>\n";
}

std::string CsrfInput(std::string_view csrf) {
  return "<input type=\"hidden\" name=\"csrf\"" + HtmlAttribute("value", csrf) + ">";
}
