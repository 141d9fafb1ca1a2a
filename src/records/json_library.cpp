// simdjson is a shared library that only the commands reading JSON Lines
// or checking text as UTF-8 use. Linked as usual, every start of the
// program would load it, and with it the shared C++ runtime, whose
// relocations took most of a start's time; the program links the C++
// runtime into itself and opens simdjson when it is first used.
//
// simdjson's parser is inline code in its header but for a few functions
// it calls into the library: simdjson::get_active_implementation (the
// parser for this processor, which the parser's first allocation asks
// for), simdjson::validate_utf8 and, in code an unoptimized build keeps,
// the number parser's fallback simdjson::internal::from_chars. They are
// defined here, each forwarding to the library's own, the library opened
// the first time; a build that calls another fails to link. Nothing that one C++ runtime allocates is
// freed by the other: the library frees what it allocates itself (behind
// virtual calls), and the header's inline code what it allocates.
#include "records/json_library.h"

#include "os/test_setting.h"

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
using ValidateUtf8 = bool (*)(const char*, std::size_t) noexcept;

// The library's own functions, found by their C++ symbols.
struct Library {
  ActiveImplementation activeImplementation = nullptr;
  FromChars fromChars = nullptr;
  FromCharsTo fromCharsTo = nullptr;
  ValidateUtf8 validateUtf8 = nullptr;
  std::string failure;
};

const Library& Opened() {
  static const Library library = [] {
    Library opened;
    // A test makes the library missing (TARVIK_TEST_NO_JSON_LIBRARY=1), as
    // a broken installation has it, without breaking one.
    const bool kept = TestSetting("TARVIK_TEST_NO_JSON_LIBRARY", 1, 1).has_value();
    void* handle = kept ? nullptr : ::dlopen(TARVIK_SIMDJSON_SONAME, RTLD_NOW | RTLD_LOCAL);
    const auto find = [handle](const char* symbol) { return handle != nullptr ? ::dlsym(handle, symbol) : nullptr; };
    void* active = find("_ZN8simdjson25get_active_implementationEv");
    void* fromChars = find("_ZN8simdjson8internal10from_charsEPKc");
    void* fromCharsTo = find("_ZN8simdjson8internal10from_charsEPKcS2_");
    void* validateUtf8 = find("_ZN8simdjson13validate_utf8EPKcm");
    if (active == nullptr || fromChars == nullptr || fromCharsTo == nullptr || validateUtf8 == nullptr) {
      const char* error = kept ? "kept away by TARVIK_TEST_NO_JSON_LIBRARY" : ::dlerror();
      opened.failure = std::string("the JSON parser's library ") + TARVIK_SIMDJSON_SONAME + " cannot be opened (" +
                       (error != nullptr ? error : "unknown error") + ")";
      return opened;
    }
    opened.activeImplementation = reinterpret_cast<ActiveImplementation>(active);
    opened.fromChars = reinterpret_cast<FromChars>(fromChars);
    opened.fromCharsTo = reinterpret_cast<FromCharsTo>(fromCharsTo);
    opened.validateUtf8 = reinterpret_cast<ValidateUtf8>(validateUtf8);
    return opened;
  }();
  return library;
}

// The library, open. One that cannot be opened is a broken installation
// (the package's dependency is missing): said, and the program ends, as it
// would not have started had the library been linked as usual. The JSON
// commands look first (JsonLibraryOpen) and refuse in their own words.
const Library& Open() {
  const Library& library = Opened();
  if (library.activeImplementation == nullptr) {
    std::fprintf(stderr, "tarvik: %s\n", library.failure.c_str());
    std::_Exit(2);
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

bool validate_utf8(const char* buf, std::size_t len) noexcept { return Open().validateUtf8(buf, len); }

namespace internal {

double from_chars(const char* first) noexcept { return Open().fromChars(first); }

double from_chars(const char* first, const char* end) noexcept { return Open().fromCharsTo(first, end); }

}  // namespace internal

// The mangled names above hold the parameters; this holds the result.
static_assert(std::is_same_v<decltype(&get_active_implementation), ActiveImplementation>);

}  // namespace simdjson
