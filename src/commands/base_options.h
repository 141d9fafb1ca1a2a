// The options every program that works on a user base takes, as the
// editor takes them: --users, --record-size, --system-dir and --node.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "store/user_base_access.h"

void AddBaseOptions(CLI::App& app, BaseOptions& base);
// Once parsed: checks them and makes the system directory whole (the base's
// own directory when none is given, a separator at its end); false with
// why set.
bool FinishBaseOptions(BaseOptions& base, std::string& why);
