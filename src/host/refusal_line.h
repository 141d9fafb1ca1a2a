// A refused write as the sysop's status line says it: the cause up to the
// first colon, then what to do, in at most 79 columns.
#pragma once

#include <string>

#include "store/write_refusal.h"

std::string RefusalLine(const WriteRefusal& problem);
