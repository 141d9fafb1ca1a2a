/*
 * Loads a user record together with a comparison copy, then detects edits by comparing the two
 * bytewise.
 */
#include "screens/record_buffer.h"

#include <cstring>

#include "host/services.h"
#include "screens/record_view.h"
#include "state/module_state.h"

void LoadRecord(std::int32_t index) {
  if (userCount() > 0 && ReadUser(userRecord.Bytes(), index)) {
    recordMissing = 0;
  } else {
    std::memset(&userRecord, 0, sizeof userRecord);
    recordMissing = 1;
  }
  storedRecord = userRecord;
}

bool BufferChanged() {
  // Works on local copies, so normalising the protocol letter changes neither the buffer nor the
  // stored record.
  UserRecord shown = userRecord;
  UserRecord stored = storedRecord;
  shown.defaultProtocol = ShownProtocol(shown.defaultProtocol);
  stored.defaultProtocol = ShownProtocol(stored.defaultProtocol);
  return std::memcmp(&shown, &stored, sizeof shown) != 0;
}
