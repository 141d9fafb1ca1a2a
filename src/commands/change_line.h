// A field's change as import, set and undo say it on standard output:
// record 7 city: "Oslo" -> "Bergen".
#pragma once

#include <string>
#include <string_view>

#include "records/field_codec.h"

// value as a JSON string, as nlohmann's dump writes one (the short escapes
// \b \f \n \r \t, \u00XX for the other control bytes): written by hand,
// for an import says one for every field it changes.
std::string JsonQuoted(std::string_view value);

// "record N FIELD: BEFORE -> AFTER" (no line end) for record number
// (1-based): the values JSON strings, a password's "(a password)".
std::string ChangeLine(long number, const FieldChange& change);
