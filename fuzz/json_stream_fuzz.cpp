// The JSON input an import reads, over any bytes and in any encoding: it
// ends; every value it hands on is within the bound of a line and begins
// on a line the input has, the values in the order of their lines; a line
// handed on whole is one line; and a whole line read again value by value
// gives a value that begins on that line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "commands/input_text.h"
#include "commands/json_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: the encoding said, and whether a whole line is read
  // again.
  static const char* const kEncodings[] = {nullptr, "cp1252", "latin1", "cp437"};
  const char* encoding = kEncodings[data[0] & 3];
  const bool rescan = (data[0] & 4) != 0;
  std::FILE* in = ::fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "rb");
  if (in == nullptr) return 0;
  {
    InputText input(in);
    std::string why;
    if (encoding != nullptr) Check(input.SetEncoding(encoding, why));
    input.FirstByte();
    JsonStream stream(input);
    std::string text;
    long line = 0;
    long last = 0;
    bool whole = false;
    // At most four UTF-8 bytes come of an input byte, and a value has one.
    const long lines = static_cast<long>(4 * size) + 2;
    long wholeLine = 0;
    bool rescanning = false;
    for (JsonStream::Got got; (got = stream.Next(text, line, whole)) != JsonStream::Got::end;) {
      Check(line >= 1 && line <= lines);
      if (got == JsonStream::Got::unclosedArray) continue;
      Check(line >= last);
      last = line;
      Check(text.size() <= kLongestLine);
      if (rescanning) Check(line == wholeLine);
      rescanning = false;
      if (whole) {
        Check(text.find('\n') == std::string::npos);
        if (rescan) {
          wholeLine = line;
          rescanning = true;
          stream.Rescan();
        }
      }
    }
  }
  std::fclose(in);
  return 0;
}
