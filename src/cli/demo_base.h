// The demo user base: a made-up BBS's callers, for `tarvik --demo`, the
// tests and the benchmarks.
#pragma once

#include <cstddef>
#include <vector>

#include "records/user_record.h"

// About forty plausible callers, always the same ones, with a few records
// that show the record view's edge behaviour: a name longer than the view's
// 32 columns, a sex out of its value set, a default protocol of 'z', and a
// record with every access flag set.
std::vector<UserRecord> DemoUserBase();

// Caller number index of an endless made-up base, for benchmarks over many
// records: names, aliases, places and comments of the demo callers mixed
// by index, so that the texts vary as a real base's do. The same index
// gives the same record.
UserRecord GeneratedCaller(std::size_t index);
