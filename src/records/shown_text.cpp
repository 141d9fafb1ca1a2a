/*
 * Makes a record text printable, one output byte per input byte.
 */
#include "records/shown_text.h"

void CopyShownText(char* out, const char* field, std::size_t size) {
  std::size_t i = 0;
  for (; i < size && field[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    out[i] = IsScreenCode(byte) ? kCodeStandIn : field[i];
  }
  // i may equal size here, hence out's extra byte.
  out[i] = '\0';
}
