#include "host/ascii_glyphs.h"

#include <string_view>

namespace {

// The glyphs of 0x00..0x1F, 16 to a line:
//    ☺☻♥♦♣♠•◘○◙♂♀♪♫☼
//   ►◄↕‼¶§▬↨↑↓→←∟↔▲▼
constexpr std::string_view kControlRange =
    " ??????*?o?????*"
    "><|!PS-|^v><+-^v";

// The glyphs of 0x80..0xFF, 16 to a line (the strings split where "??"
// would start a trigraph):
//   ÇüéâäàåçêëèïîìÄÅ
//   ÉæÆôöòûùÿÖÜ¢£¥₧ƒ
//   áíóúñÑªº¿⌐¬½¼¡«»
//   ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
//   └┴┬├─┼╞╟╚╔╩╦╠═╬╧
//   ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀
//   αßΓπΣσµτΦΘΩδ∞φε∩
//   ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ (and a no-break space)
constexpr std::string_view kUpperHalf =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?" "?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "asGpSsutFOOd?fe?"
    "=+><?" "?/~o..vn2# ";

static_assert(kControlRange.size() == 0x20 && kUpperHalf.size() == 0x80);

}  // namespace

char AsciiGlyph(std::uint8_t byte) {
  if (byte < 0x20) return kControlRange[byte];
  if (byte == 0x7F) return '?';  // ⌂
  if (byte < 0x80) return static_cast<char>(byte);
  return kUpperHalf[byte - 0x80u];
}
