// A refused write as a command says it on stderr: no advice for a screen,
// and the field another program changed named.
#pragma once

#include <cstdint>
#include <string>

#include "store/write_refusal.h"

// Why the write of record index was refused.
std::string RefusalText(const WriteRefusal& problem, std::int32_t index);
