#pragma once

// The text the node's activity file gets at start-up.
inline constexpr char kActivityText[] = "Using Tarvik v0.1\xE1" "1";

// Replaces the node's activity file with text; an empty text deletes it.
void WriteActivity(const char* text);
