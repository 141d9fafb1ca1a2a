#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <random>

#include "journal/journal_lines.h"
#include "records/cp437.h"

namespace {

// Forks seen by this process, so that a child draws ids of its own.
std::atomic<unsigned> forks{0};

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

// 64 random bits: two writers on two nodes, or two processes on one node,
// never have to agree on a counter. Each thread seeds a generator of its own
// from the system's entropy source, which is too slow to ask for every id of
// an import, and seeds it again in a child after a fork, so that neither two
// threads nor a parent and its child draw the same ids.
void AppendFreshId(std::string& out) {
  static const bool told = ::pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1); }) == 0;
  thread_local std::mt19937_64 generator;
  thread_local unsigned seededAfter = ~0u;
  if (const unsigned now = forks.load(); seededAfter != now || !told) {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    generator.seed(seed);
    seededAfter = now;
  }
  AppendHex64(out, generator());
}

std::string FreshId() {
  std::string id;
  AppendFreshId(id);
  return id;
}

std::string OutcomeLine(const std::string& id, JournalOutcome outcome, const std::string& time) {
  std::string line;
  AppendOutcomeLine(line, id, outcome, time);
  return line;
}

void AppendOutcomeLine(std::string& line, std::string_view id, JournalOutcome outcome, std::string_view time) {
  line += "{\"outcome\":\"";
  line += JournalOutcomeName(outcome);
  line += "\",\"entry\":\"";
  line += id;
  line += "\",\"time\":\"";
  line += time;
  line += "\"}";
}

std::string JournalBaseName(std::string_view path) {
  // FNV-1a over the path's bytes, then mixed (as splitmix64 ends): 64 bits
  // that two paths share only by a chance of one in 2^64.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
  hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebULL;
  hash ^= hash >> 31;
  std::string name;
  AppendHex64(name, hash);
  return name;
}
