// The charset to send a terminal when neither an option nor the
// connection decides it.
#pragma once

#include <functional>
#include <optional>

#include "records/cp437.h"

// The charset a terminal most likely wants: BBS terminals take code page
// 437 as it is; others say what they speak when asked (askTerminal, if
// given), and those that do not answer follow the locale.
Charset DefaultCharset(const std::function<std::optional<Charset>()>& askTerminal = nullptr);
