// The 21 user setup flags: their own screen and its editor.
#pragma once

// Clears the terminal and draws the setup-flags screen from the buffer.
void ShowSetupFlags();
// Toggles setup flags by letter until Escape, which stays in lastKey.
void EditSetupFlags();
