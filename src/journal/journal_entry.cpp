#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "journal/journal_lines.h"
#include "records/cp437.h"

namespace {

std::string CheckText(std::uint64_t check) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(check));
  return text;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ToBase64(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t a = bytes[i];
    const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const std::uint32_t triple = (a << 16) | (b << 8) | c;
    text.push_back(kBase64[(triple >> 18) & 63]);
    text.push_back(kBase64[(triple >> 12) & 63]);
    text.push_back(i + 1 < bytes.size() ? kBase64[(triple >> 6) & 63] : '=');
    text.push_back(i + 2 < bytes.size() ? kBase64[triple & 63] : '=');
  }
  return text;
}

// Appends text as a JSON string: quotes, backslashes and control bytes
// escaped, a byte that is not UTF-8 as U+FFFD.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // A run of printable ASCII but for the quote and the backslash goes in
    // whole.
    std::size_t run = i;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++i;
    } else {
      char32_t codePoint = 0;
      const std::size_t length = Utf8CharacterAt(text, i, codePoint);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string FileIdentity(dev_t device, ino_t inode) {
  char text[40];
  std::snprintf(text, sizeof text, "%llx:%llx", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(inode));
  return text;
}

bool EntryOfBase(const JournalEntry& entry, const std::string& users, const std::string& file) {
  return entry.users == users || (!file.empty() && entry.file == file);
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

bool FromHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

std::string EntryLine(const JournalEntry& entry) {
  // Written by hand, not through a JSON value: an import writes a line for
  // every record it changes.
  std::string line;
  line.reserve(512);
  line += "{\"entry\":";
  AppendJsonString(line, entry.id);
  if (!entry.batch.empty()) {
    line += ",\"batch\":";
    AppendJsonString(line, entry.batch);
  }
  line += ",\"time\":";
  AppendJsonString(line, entry.time);
  line += ",\"node\":" + std::to_string(entry.node) + ",\"source\":";
  AppendJsonString(line, entry.source);
  line += ",\"users\":";
  AppendJsonString(line, entry.users);
  if (!entry.file.empty()) {
    line += ",\"file\":";
    AppendJsonString(line, entry.file);
  }
  line += ",\"record\":" + std::to_string(entry.record) + ",\"changes\":[";
  for (std::size_t i = 0; i < entry.changes.size(); ++i) {
    const JournalChange& change = entry.changes[i];
    line += i == 0 ? "{\"field\":" : ",{\"field\":";
    AppendJsonString(line, change.field);
    if (change.secret) {
      line += ",\"changed\":true}";
      continue;
    }
    line += ",\"before\":";
    AppendJsonString(line, change.before);
    line += ",\"after\":";
    AppendJsonString(line, change.after);
    line += '}';
  }
  line += "],\"span\":[" + std::to_string(entry.spanOffset) + "," + std::to_string(entry.spanLength) + "]";
  if (!entry.undoes.empty()) {
    line += ",\"undoes\":";
    AppendJsonString(line, entry.undoes);
  }
  if (!entry.before.empty()) {
    // An entry of the whole record (as the version before wrote them):
    // only tests of that form make one now.
    line += ",\"before\":\"" + ToHex(entry.before) + "\",\"after\":\"" + ToHex(entry.after) + "\"";
  } else {
    line += ",\"spanBefore\":\"" + ToBase64(entry.spanBefore) + "\",\"spanAfter\":\"" + ToBase64(entry.spanAfter) +
            "\",\"checks\":[\"" + CheckText(entry.checkBefore) + "\",\"" + CheckText(entry.checkAfter) + "\"]";
  }
  line += '}';
  return line;
}

// 64 random bits: two writers on two nodes, or two processes on one node,
// never have to agree on a counter. Each thread seeds a generator of its own
// from the system's entropy source, which is too slow to ask for every id of
// an import, and seeds it again in a child after a fork, so that neither two
// threads nor a parent and its child draw the same ids.
std::string FreshId() {
  thread_local std::mt19937_64 generator;
  thread_local pid_t seededIn = 0;
  if (seededIn != ::getpid()) {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    generator.seed(seed);
    seededIn = ::getpid();
  }
  return CheckText(generator());
}

std::string OutcomeLine(const std::string& id, JournalOutcome outcome, const std::string& time) {
  std::string line = "{\"outcome\":\"";
  line += JournalOutcomeName(outcome);
  line += "\",\"entry\":";
  AppendJsonString(line, id);
  line += ",\"time\":";
  AppendJsonString(line, time);
  line += '}';
  return line;
}
