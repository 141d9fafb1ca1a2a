// Everything the editor module keeps, in one place. The module lives in
// module-global state, as its routines expect; ModuleState's initialisers
// are its load values, and ResetModule() puts them all back, so a fresh run
// (or a test) starts from exactly those values.
#pragma once

#include <cstdint>

#include "records/user_record.h"

struct ModuleState {
  std::int32_t recordIndex = 0;   // 0-based index of the record in the buffer
  std::int16_t lastKey = -1;      // the key last read; -1: no key
  std::uint8_t recordChanged = 0; // the buffer changed since edit mode began
  std::uint8_t loopDone = 0;      // ends the edit and setup-flags loops
  std::uint8_t quitRequested = 0; // ends the browse loop
  std::uint8_t flagEditDone = 0;  // ends an access-flag editor
  std::uint8_t saveDefault = 1;   // the save question's default answer: yes
  // The buffer holds no record: the user base is empty or the read failed.
  std::uint8_t recordMissing = 0;
  char inputBuffer[100] = {};
  UserRecord userRecord = {};
  // The record as the user base held it when last read or written; the
  // status line marks a buffer that differs from it.
  UserRecord storedRecord = {};

  // The choice texts last shown by the record view and the choice keys.
  char sexText[9] = {};
  char dateFormatText[16] = {};
  char logLevelText[11] = {};
  // The default-protocol row chosen last; lives for the whole run.
  std::int16_t protocolCycle = 0;
  // The text of the last find, for the next and previous match; empty
  // before the first find.
  char findText[36] = {};
};

extern ModuleState moduleState;

void ResetModule();

// The module's globals by their own names.
inline std::int32_t& recordIndex = moduleState.recordIndex;
inline std::int16_t& lastKey = moduleState.lastKey;
inline std::uint8_t& recordChanged = moduleState.recordChanged;
inline std::uint8_t& loopDone = moduleState.loopDone;
inline std::uint8_t& quitRequested = moduleState.quitRequested;
inline std::uint8_t& flagEditDone = moduleState.flagEditDone;
inline std::uint8_t& saveDefault = moduleState.saveDefault;
inline std::uint8_t& recordMissing = moduleState.recordMissing;
inline char (&inputBuffer)[100] = moduleState.inputBuffer;
inline UserRecord& userRecord = moduleState.userRecord;
inline UserRecord& storedRecord = moduleState.storedRecord;
inline char (&sexText)[9] = moduleState.sexText;
inline char (&dateFormatText)[16] = moduleState.dateFormatText;
inline char (&logLevelText)[11] = moduleState.logLevelText;
inline std::int16_t& protocolCycle = moduleState.protocolCycle;
inline char (&findText)[36] = moduleState.findText;
