// The charset to send a terminal when neither an option nor the
// connection decides it.
#pragma once

#include "host/cp437.h"

// The charset a terminal most likely wants: BBS terminals take code page
// 437 as it is; others follow the locale.
Charset DefaultCharset();
