#pragma once

// Prints the key of every editable item beside it on the record view, and
// the two edit-mode help lines in place of the navigation lines.
void DrawEditOverlay();
