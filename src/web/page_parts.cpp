/*
 * Looks up values among posted pairs, compares the CSRF token they carry and turns journal times
 * and changes into escaped HTML.
 */
#include "web/page_parts.h"

#include <algorithm>

#include "web/html.h"
#include "web/page_frame.h"
#include "web/secrets.h"

std::string PairValue(const FormPairs& pairs, const std::string& name) {
  const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == name; });
  return found == pairs.end() ? std::string() : found->second;
}

bool CsrfGiven(const FormPairs& pairs, const std::string& csrf) {
  const auto found = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first == "csrf"; });
  // An empty session token is refused before the comparison, else a caller without a session could
  // pass by posting an empty field.
  return found != pairs.end() && !csrf.empty() && SameSecret(found->second, csrf);
}

std::string TimeHtml(const std::string& utc) {
  std::string shown = utc;
  // Cut by position: 10 characters of date, a space, 8 of time, then UTC. A text that is not 20
  // long with T and Z in their places is shown unchanged.
  if (shown.size() == 20 && shown[10] == 'T' && shown[19] == 'Z') shown = shown.substr(0, 10) + " " + shown.substr(11, 8) + " UTC";
  return "<time" + HtmlAttribute("datetime", utc) + ">" + Html(shown) + "</time>";
}

std::string ChangesHtml(const std::vector<JournalChange>& changes) {
  std::string out = "<ul class=\"changes\">";
  for (const JournalChange& change : changes) {
    out += "<li><span class=\"field-name\">" + Html(change.field) + "</span>: ";
    // Neither value of a secret field is written to the page.
    if (change.secret) {
      out += "changed";
    } else {
      out += "\xE2\x80\x9C<span class=\"before\">" + Html(change.before) + "</span>\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9C" +
             "<span class=\"after\">" + Html(change.after) + "</span>\xE2\x80\x9D";
    }
    out += "</li>";
  }
  return out + "</ul>";
}

bool Undoable(const JournalEntry& entry) {
  return entry.outcome == JournalOutcome::finished || entry.outcome == JournalOutcome::completed;
}
