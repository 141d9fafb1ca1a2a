// The user record as the BBS stores it: a packed little-endian layout of
// byte arrays, so that no field has alignment of its own and every integer
// is assembled from its bytes in a stated order.
#pragma once

#include <cstddef>
#include <cstdint>

// An unsigned 16-bit integer, low byte first.
struct LeU16 {
  std::uint8_t bytes[2];
  std::uint16_t Get() const { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }
  void Set(std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
  }
};

// A signed 16-bit integer, two's complement, low byte first.
struct LeS16 {
  LeU16 raw;
  std::int16_t Get() const { return static_cast<std::int16_t>(raw.Get()); }
  void Set(std::int16_t value) { raw.Set(static_cast<std::uint16_t>(value)); }
};

// An unsigned 32-bit integer, low byte first.
struct LeU32 {
  std::uint8_t bytes[4];
  std::uint32_t Get() const {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  }
  void Set(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
};

// Day, month and year (two digits), one byte each, in this order.
struct RecordDate {
  std::uint8_t day;
  std::uint8_t month;
  std::uint8_t year;
};

// 32 access flags, A on bit 31 down to 6 on bit 0.
using AccessFlags = LeU32;
// 21 setup flags, bit k for letter A + k.
using SetupFlags = LeU32;

inline constexpr std::size_t kUserRecordSize = 1331;
// The shortest record a user base may hold: the last byte the editor uses
// is at +891.
inline constexpr std::size_t kMinimumRecordSize = 892;

struct UserRecord {
  std::uint8_t unused0[4];
  char name[36];
  char alias[36];
  char password[20];
  LeU16 level;
  char country[26];
  char state[26];
  char city[26];
  std::uint8_t unused176[51];
  char address1[51];
  char address2[51];
  char address3[51];
  char comment[81];
  char forwardTo[36];
  RecordDate birthDate;
  char voicePhone[16];
  char dataPhone[16];
  char faxPhone[16];
  std::uint8_t sex;
  std::uint8_t dateFormat;
  std::uint8_t defaultProtocol;
  char language[11];
  LeS16 screenHeight;
  std::uint8_t unused564[40];
  AccessFlags accessFlags;
  SetupFlags setupFlags;
  LeU16 logLevel;
  std::uint8_t unused614[254];
  RecordDate expirationDate;
  LeU16 expirationLevel;
  AccessFlags exFlagsOn;
  AccessFlags exFlagsOff;
  std::uint8_t unused881[7];
  LeU32 netmailCredit;
  std::uint8_t unused892[kUserRecordSize - kMinimumRecordSize];

  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(this); }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
};

static_assert(alignof(UserRecord) == 1, "the record has no alignment of its own");
static_assert(sizeof(UserRecord) == kUserRecordSize);
static_assert(offsetof(UserRecord, name) == 4);
static_assert(offsetof(UserRecord, alias) == 40);
static_assert(offsetof(UserRecord, password) == 76);
static_assert(offsetof(UserRecord, level) == 96);
static_assert(offsetof(UserRecord, country) == 98);
static_assert(offsetof(UserRecord, state) == 124);
static_assert(offsetof(UserRecord, city) == 150);
static_assert(offsetof(UserRecord, unused176) == 176);
static_assert(offsetof(UserRecord, address1) == 227);
static_assert(offsetof(UserRecord, address2) == 278);
static_assert(offsetof(UserRecord, address3) == 329);
static_assert(offsetof(UserRecord, comment) == 380);
static_assert(offsetof(UserRecord, forwardTo) == 461);
static_assert(offsetof(UserRecord, birthDate) == 497);
static_assert(offsetof(UserRecord, voicePhone) == 500);
static_assert(offsetof(UserRecord, dataPhone) == 516);
static_assert(offsetof(UserRecord, faxPhone) == 532);
static_assert(offsetof(UserRecord, sex) == 548);
static_assert(offsetof(UserRecord, dateFormat) == 549);
static_assert(offsetof(UserRecord, defaultProtocol) == 550);
static_assert(offsetof(UserRecord, language) == 551);
static_assert(offsetof(UserRecord, screenHeight) == 562);
static_assert(offsetof(UserRecord, unused564) == 564);
static_assert(offsetof(UserRecord, accessFlags) == 604);
static_assert(offsetof(UserRecord, setupFlags) == 608);
static_assert(offsetof(UserRecord, logLevel) == 612);
static_assert(offsetof(UserRecord, unused614) == 614);
static_assert(offsetof(UserRecord, expirationDate) == 868);
static_assert(offsetof(UserRecord, expirationLevel) == 871);
static_assert(offsetof(UserRecord, exFlagsOn) == 873);
static_assert(offsetof(UserRecord, exFlagsOff) == 877);
static_assert(offsetof(UserRecord, unused881) == 881);
static_assert(offsetof(UserRecord, netmailCredit) == 888);
static_assert(offsetof(UserRecord, unused892) == kMinimumRecordSize);
