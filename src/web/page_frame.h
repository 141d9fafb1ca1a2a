// What every page shares: the document around its content (the stylesheet
// and the script of our own, the links to the other pages, the log-out
// form) and the elements that carry its messages.
#pragma once

#include <string>
#include <string_view>

struct PageFrame {
  std::string title;  // plain text
  std::string kind;   // what the script knows the page by: users, record, history, overview, login, message
  std::string csrf;   // the session's token for the log-out form; empty when not logged in
  std::string data;   // more attributes of <body>, made with HtmlAttribute
};

// The page's start, up to and with <main>, and its end.
std::string PageStart(const PageFrame& frame);
std::string PageEnd();
// name="value" with the value escaped, and a space before it.
std::string HtmlAttribute(std::string_view name, std::string_view value);
// A message in an element with role status (news) or alert (a refusal);
// html is markup already.
std::string StatusBox(std::string_view html);
std::string AlertBox(std::string_view html);
// A hidden input carrying the CSRF token.
std::string CsrfInput(std::string_view csrf);
