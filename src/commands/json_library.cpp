// simdjson is a shared library that only an import of JSON Lines uses.
// Linked as usual, every start of the program would load it, and with it
// the shared C++ runtime, whose relocations took most of a start's time;
// the program links the C++ runtime into itself and opens simdjson when
// the first line is read.
//
// All of simdjson's parser is inline code in its header but for the one
// function the parser's first allocation calls into the library:
// simdjson::get_active_implementation, the parser for this processor. It
// is defined here, forwarding to the library's own once the library is
// open. Nothing that one C++ runtime allocates is freed by the other: the
// library frees what it allocates itself (behind virtual calls), and the
// header's inline code what it allocates.
#include "commands/json_library.h"

#include <dlfcn.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#ifndef TARVIK_SIMDJSON_SONAME
#error "TARVIK_SIMDJSON_SONAME names simdjson's shared library (set by CMakeLists.txt)"
#endif

namespace {

using ActiveImplementation = simdjson::internal::atomic_ptr<const simdjson::implementation>& (*)();
static_assert(std::is_same_v<decltype(&simdjson::get_active_implementation), ActiveImplementation>,
              "the symbol looked up below is this function's");
constexpr const char* kActiveImplementationSymbol = "_ZN8simdjson25get_active_implementationEv";

struct Library {
  ActiveImplementation activeImplementation = nullptr;
  std::string failure;
};

const Library& Opened() {
  static const Library library = [] {
    Library opened;
    void* handle = ::dlopen(TARVIK_SIMDJSON_SONAME, RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle != nullptr ? ::dlsym(handle, kActiveImplementationSymbol) : nullptr;
    if (symbol == nullptr) {
      const char* error = ::dlerror();
      opened.failure = std::string("cannot read JSON: the JSON parser's library ") + TARVIK_SIMDJSON_SONAME +
                       " cannot be opened (" + (error != nullptr ? error : "unknown error") + ")";
      return opened;
    }
    opened.activeImplementation = reinterpret_cast<ActiveImplementation>(symbol);
    return opened;
  }();
  return library;
}

}  // namespace

bool JsonLibraryOpen(std::string& why) {
  const Library& library = Opened();
  if (library.activeImplementation != nullptr) return true;
  why = library.failure;
  return false;
}

namespace simdjson {

internal::atomic_ptr<const implementation>& get_active_implementation() {
  const Library& library = Opened();
  // Only a parser whose library is open parses (JsonLineReader::Parse).
  if (library.activeImplementation == nullptr) {
    std::fprintf(stderr, "tarvik: %s\n", library.failure.c_str());
    std::abort();
  }
  return library.activeImplementation();
}

}  // namespace simdjson
