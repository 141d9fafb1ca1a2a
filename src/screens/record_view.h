#pragma once

// Draws the whole record view for the record in the buffer.
void ShowRecord();
