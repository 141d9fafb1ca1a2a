// Brings the virtual screen to a real terminal as ANSI output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/cp437.h"
#include "host/host.h"
#include "host/screen.h"

class Renderer : public Display {
 public:
  // Where the terminal's bytes go (a tty, a socket, a test's buffer).
  using Sink = std::function<void(std::string_view)>;

  Renderer(Charset charset, Sink sink);

  // Sends what the terminal needs to show screen: cells, colours, cursor.
  void Flush(const Screen& screen) override;
  // The next flush repaints the whole screen.
  void Invalidate() override { valid_ = false; }

 private:
  void AppendGlyph(std::string& out, std::uint8_t glyph) const;

  Charset charset_;
  Sink sink_;
  bool valid_ = false;
};
