// The two forms import reads its lines in: JSON (Lines, or as jq writes
// it) and CSV with a header. Each applies its lines through the line
// applier, and gives its status.
#pragma once

#include <string>
#include <vector>

#include "commands/input_text.h"
#include "commands/line_applier.h"

// What a line longer than a line may be is told.
extern const std::string kTooLong;

// The lines of JSON import: each an object whose "record" gives the
// record's number (or whose "name" finds it, with --key name), the other
// members the fields' new values.
int ImportJson(InputText& input, LineApplier& applier, bool byName);
// The records of CSV import: a header naming the columns (one of them the
// record number's, or with --key name the name's), then a line a record,
// cells split at separator (0: the one the header shows). What was found
// of the input's form goes to notes.
int ImportCsv(InputText& input, LineApplier& applier, char separator, bool byName, std::vector<std::string>& notes);
