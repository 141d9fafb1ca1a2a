// Text put into a page: every text from a record, the journal or a request
// goes through here, so that none can be taken as markup. Control bytes
// and bytes that are not UTF-8 are shown as \xNN, as the commands show
// them; & < > " ' become character references, fit for element content and
// for attribute values in double or single quotes alike.
#pragma once

#include <string>
#include <string_view>

void AppendHtml(std::string& out, std::string_view text);
std::string Html(std::string_view text);
// Lines of text (each ending in a line feed but maybe the last), each
// escaped as Html does, the line feeds kept.
std::string HtmlLines(std::string_view text);
// text percent-encoded for a query value or a path segment of a link.
std::string UrlPart(std::string_view text);
