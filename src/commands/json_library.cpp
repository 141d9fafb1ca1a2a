// simdjson is a shared library that only an import of JSON Lines uses.
// Linked as usual, every start of the program would load it, and with it
// the shared C++ runtime, whose relocations took most of a start's time;
// the program links the C++ runtime into itself and opens simdjson when
// the first line is read.
//
// simdjson's parser is inline code in its header but for a few functions
// it calls into the library: simdjson::get_active_implementation (the
// parser for this processor, which the parser's first allocation asks
// for) and, in code an unoptimized build keeps, the number parser's
// fallback simdjson::internal::from_chars. They are defined here, each
// forwarding to the library's own once the library is open; a build that
// calls another fails to link. Nothing that one C++ runtime allocates is
// freed by the other: the library frees what it allocates itself (behind
// virtual calls), and the header's inline code what it allocates.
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
using FromChars = double (*)(const char*) noexcept;
using FromCharsTo = double (*)(const char*, const char*) noexcept;

// The library's own functions, found by their C++ symbols.
struct Library {
  ActiveImplementation activeImplementation = nullptr;
  FromChars fromChars = nullptr;
  FromCharsTo fromCharsTo = nullptr;
  std::string failure;
};

const Library& Opened() {
  static const Library library = [] {
    Library opened;
    void* handle = ::dlopen(TARVIK_SIMDJSON_SONAME, RTLD_NOW | RTLD_LOCAL);
    const auto find = [handle](const char* symbol) { return handle != nullptr ? ::dlsym(handle, symbol) : nullptr; };
    void* active = find("_ZN8simdjson25get_active_implementationEv");
    void* fromChars = find("_ZN8simdjson8internal10from_charsEPKc");
    void* fromCharsTo = find("_ZN8simdjson8internal10from_charsEPKcS2_");
    if (active == nullptr || fromChars == nullptr || fromCharsTo == nullptr) {
      const char* error = ::dlerror();
      opened.failure = std::string("cannot read JSON: the JSON parser's library ") + TARVIK_SIMDJSON_SONAME +
                       " cannot be opened (" + (error != nullptr ? error : "unknown error") + ")";
      return opened;
    }
    opened.activeImplementation = reinterpret_cast<ActiveImplementation>(active);
    opened.fromChars = reinterpret_cast<FromChars>(fromChars);
    opened.fromCharsTo = reinterpret_cast<FromCharsTo>(fromCharsTo);
    return opened;
  }();
  return library;
}

// The library, which only a parser whose library is open calls into
// (JsonLineReader::Parse looks first).
const Library& Open() {
  const Library& library = Opened();
  if (library.activeImplementation == nullptr) {
    std::fprintf(stderr, "tarvik: %s\n", library.failure.c_str());
    std::abort();
  }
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

internal::atomic_ptr<const implementation>& get_active_implementation() { return Open().activeImplementation(); }

namespace internal {

double from_chars(const char* first) noexcept { return Open().fromChars(first); }

double from_chars(const char* first, const char* end) noexcept { return Open().fromCharsTo(first, end); }

}  // namespace internal

// The mangled names above hold the parameters; this holds the result.
static_assert(std::is_same_v<decltype(&get_active_implementation), ActiveImplementation>);

}  // namespace simdjson
