// The drop-file parse over any bytes, under each of the names that decide
// its kind: it ends, and what it accepts is a connection it can make (a
// socket only for a telnet door, a node within 0..65535); what it refuses
// comes with one printable line that names the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "cli/dropfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kPaths[] = {"/bbs/node1/DOOR32.SYS", "/bbs/node1/door.sys", "/bbs/node1/node1.drop"};
  const std::string path = kPaths[data[0] % 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  const std::optional<DropFile> drop = ParseDropFile(path, bytes, error);
  if (drop) {
    Check(drop->node >= 0 && drop->node <= 65535);
    if (drop->connection == DropFile::Connection::telnetSocket) {
      Check(drop->socket >= 0 && drop->socket <= (1 << 20));
    } else {
      Check(drop->socket == -1);
    }
    // The same bytes under the same name give the same answer.
    std::string again;
    const std::optional<DropFile> second = ParseDropFile(path, bytes, again);
    Check(second && second->node == drop->node && second->socket == drop->socket);
  } else {
    Check(!error.empty());
    Check(error.find(path) != std::string::npos);
    // One line of printable text, however the file's bytes look.
    for (char c : error) Check(c >= 0x20 && c < 0x7F);
    Check(error.size() <= path.size() + 260);
  }
  return 0;
}
