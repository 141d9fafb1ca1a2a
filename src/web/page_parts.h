// What the pages of web_app share beside the frame: the values of a posted
// form, the CSRF check, and how a journal entry is shown.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "journal/journal.h"

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// The first value of name in the pairs, or empty.
std::string PairValue(const FormPairs& pairs, const std::string& name);
// Whether the pairs carry the session's CSRF token.
bool CsrfGiven(const FormPairs& pairs, const std::string& csrf);
// A journal time (UTC, ISO 8601) as a <time> element: the script shows it
// in the browser's local time.
std::string TimeHtml(const std::string& utc);
// The changes an entry lists, as a list: "city: “Uppsala” → “Gnesta”", a
// password as "password: changed".
std::string ChangesHtml(const std::vector<JournalChange>& changes);
// Whether an entry's write happened, so that it can be undone.
bool Undoable(const JournalEntry& entry);
