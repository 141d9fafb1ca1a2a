#pragma once

// The module's main routine: activity text, the first record, the browse
// loop, and on Escape the banner and countdown. Always returns 0.
int ModuleMain(int argumentCount, char** argumentVector);
// Raises recordIndex by one, clamps it to the user base and reads that
// record into the buffer.
void StepRecord();
// Clears the screen and draws the logo with the product line.
void ShowBanner();
