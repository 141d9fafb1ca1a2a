#include "frame/activity.h"

#include <cstring>
#include <memory>
#include <new>

#include "host/services.h"

void WriteActivity(const char* text) {
  // Room for the prefix, "USERDOES.", a node number of any int's width and
  // the terminator.
  const std::size_t size = std::strlen(systemPath()) + 9 + 11 + 1;
  const std::unique_ptr<char[]> path(new (std::nothrow) char[size]);
  if (!path) return;
  FormatText(path.get(), size, "%sUSERDOES.%i", systemPath(), nodeNumber());
  if (text[0] == '\0') {
    FileDelete(path.get());
    return;
  }
  const int handle = FileCreate(path.get(), 0x80);
  if (handle == -1) return;
  FileWrite(handle, text, std::strlen(text));
  FileClose(handle);
}
