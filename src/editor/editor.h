// Edit mode of the record in the buffer.
#pragma once

// Reads keys of the edit set and hands each to its field until Escape has
// run the leaving procedure; leaves lastKey at -1 and loopDone at 0.
void EditRecord();

// Field handlers of the keys that cycle, take a date or open a screen.
void CycleSex();              // J
void CycleDateFormat();       // L
void CycleLogLevel();         // R
void CycleDefaultProtocol();  // X
void EditBirthDate();         // H
void EditExpirationDate();    // Z
void OpenSetupFlags();        // T

// Escape: the save question or the warning, then the record view again.
void LeaveEditMode();
