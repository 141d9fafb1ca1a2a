/*
 * Turns a fixed table of callers and a seeded number generator into user records in memory, with
 * no input but an index. DemoUserBase makes a record of each table row and then inserts four edge
 * records at set places; GeneratedCaller first mixes several rows into a new caller. Both go
 * through MakeCaller, which starts its own Dice from the index and draws from it as it fills the
 * fields. No generator is shared between records, so a record depends on its index and its row
 * alone, while an added or removed draw changes what is drawn after it in the same record.
 */
#include "cli/demo_base.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Filled by position, here and in the edge records of DemoUserBase, so a new or moved field means
// changing them all. The pointers own nothing: whoever builds a Caller keeps the texts alive until
// MakeCaller has copied them.
struct Caller {
  const char* name;
  const char* alias;
  const char* city;
  const char* state;
  const char* country;
  // Has no dash at its end, as Phone adds it. Twelve characters are the most that still leave two
  // digits within a phone field's 15.
  const char* dialPrefix;  // country and area code of the phone numbers
  const char* language;
  const char* street;
  const char* postCode;  // the third address line starts with it
  const char* comment;
};

// The callers of a small hobby board. Names, places and numbers are made
// up; the phone numbers use the 555 ranges set aside for fiction.
constexpr Caller kCallers[] = {
    {"Tarja Viklund", "SysOp", "Tampere", "Pirkanmaa", "Finland", "+358-3-555", "English", "Hameenkatu 14 B 9",
     "33100", "Runs this board. Be nice."},
    {"Harold Pembrooke", "Doc Hollow", "Leeds", "West Yorkshire", "United Kingdom", "+44-113-555", "English",
     "27 Kirkgate Road", "LS1 6QJ", "Co-sysop, looks after the file areas."},
    {"Marisol Quintero", "Zephyra", "Valencia", "Valencia", "Spain", "+34-96-555", "Spanish", "Calle de Colon 41",
     "46004", "ANSI artist, uploads a pack every month."},
    {"Pieter van Dalen", "Dutchman", "Utrecht", "Utrecht", "Netherlands", "+31-30-555", "Dutch",
     "Oudegracht 212", "3511 NS", "Hub for the FidoNet echoes, region 28."},
    {"Greta Holmqvist", "Nightowl", "Uppsala", "Uppland", "Sweden", "+46-18-555", "Swedish",
     "Dragarbrunnsgatan 12", "753 20", "Calls after midnight, mostly reads."},
    {"Duane Whitcombe", "Cap'n Crunch", "Duluth", "Minnesota", "USA", "+1-218-555", "English",
     "1408 E Superior St", "MN 55805", "Old phreaker. Watch the uploads."},
    {"Annelies Brandt", "Pixelhexe", "Bremen", "Bremen", "Germany", "+49-421-555", "German", "Am Wall 119",
     "28195", "Writes the door game reviews."},
    {"Tomasz Wrona", "Crow", "Krakow", "Malopolska", "Poland", "+48-12-555", "Polish", "ul. Dluga 18/4",
     "31-146", "Demo scener, group Skarpeta."},
    {"Colette Marchand", "Mistral", "Lyon", "Rhone", "France", "+33-4-555", "French", "12 rue Merciere",
     "69002", "Moderates the cooking echo."},
    {"Ray Okonkwo", "Static", "Atlanta", "Georgia", "USA", "+1-404-555", "English", "880 Peachtree St NE",
     "GA 30309", "Plays the LORD door every day."},
    {"Ingrid Solberg", "Fjord", "Bergen", "Vestland", "Norway", "+47-55-555", "Norwegian", "Kong Oscars gate 7",
     "5017", ""},
    {"Bruno Castellani", "Vespa", "Bologna", "Emilia-Romagna", "Italy", "+39-051-555", "Italian",
     "Via dell'Indipendenza 33", "40121", "Asks for more modem speed every week."},
    {"Kenji Mori", "Tanuki", "Sapporo", "Hokkaido", "Japan", "+81-11-555", "Japanese", "Kita 3 Nishi 4-1",
     "060-0003", "Calls in over the telnet gateway."},
    {"Sheila McTavish", "Thistle", "Aberdeen", "Scotland", "United Kingdom", "+44-1224-555", "English",
     "8 Union Terrace", "AB10 1NJ", "Mails QWK packets twice a week."},
    {"Lukas Novak", "Bohemian", "Brno", "South Moravia", "Czechia", "+420-5-555", "Czech", "Masarykova 27",
     "602 00", ""},
    {"Dolores Aguilar", "Lola", "Tucson", "Arizona", "USA", "+1-520-555", "Spanish", "2210 E Speedway Blvd",
     "AZ 85719", "Genealogy echo regular."},
    {"Matti Kettunen", "Kettu", "Oulu", "Pohjois-Pohjanmaa", "Finland", "+358-8-555", "Finnish",
     "Kirkkokatu 30 A 2", "90100", "Tests new door games for the sysop."},
    {"Evangeline Price", "Bookworm", "Halifax", "Nova Scotia", "Canada", "+1-902-555", "English",
     "1740 Argyle St", "NS B3J 2B6", "Runs the reading circle sub."},
    {"Stefan Ionescu", "Carpathian", "Cluj-Napoca", "Cluj", "Romania", "+40-264-555", "Romanian",
     "Str. Memorandumului 9", "400114", ""},
    {"Morgan Blackwood", "Raven", "Portland", "Oregon", "USA", "+1-503-555", "English", "3324 SE Division St",
     "OR 97202", "Suspected of running a leech script."},
    {"Aiko Tanabe", "Sakura", "Kobe", "Hyogo", "Japan", "+81-78-555", "Japanese", "Sannomiya 2-11-1", "650-0021",
     "Translator for the Japanese echo."},
    {"Henrik Aagaard", "Viking", "Aarhus", "Midtjylland", "Denmark", "+45-86-555", "Danish", "Sondergade 45",
     "8000", ""},
    {"Fiona Gallagher", "Banshee", "Galway", "Connacht", "Ireland", "+353-91-555", "English",
     "14 Shop Street", "H91 X2K4", "Plays Trade Wars, wins."},
    {"Oskar Lindgren", "Modem Joe", "Gothenburg", "Vastra Gotaland", "Sweden", "+46-31-555", "Swedish",
     "Vasagatan 22", "411 24", "Owns a 2400 baud modem and is proud of it."},
    {"Nadia Haddad", "Cedar", "Montreal", "Quebec", "Canada", "+1-514-555", "French", "455 Rue Sherbrooke O",
     "QC H3A 1B7", ""},
    {"Walter Kowalczyk", "Polka", "Milwaukee", "Wisconsin", "USA", "+1-414-555", "English", "2016 N Farwell Ave",
     "WI 53202", "Retired, types with two fingers."},
    {"Birgit Hofer", "Edelweiss", "Graz", "Styria", "Austria", "+43-316-555", "German", "Herrengasse 16",
     "8010", "Keeps the hiking echo alive."},
    {"Javier Morales", "Gato", "Rosario", "Santa Fe", "Argentina", "+54-341-555", "Spanish", "Cordoba 1452",
     "S2000", ""},
    {"Petra Jankovic", "Lynx", "Zagreb", "Grad Zagreb", "Croatia", "+385-1-555", "Croatian", "Ilica 87",
     "10000", "New caller, validated by phone."},
    {"Simon Achterberg", "Bitrot", "Eindhoven", "Noord-Brabant", "Netherlands", "+31-40-555", "Dutch",
     "Stratumseind 19", "5611 ET", "Writes the board's utilities in Pascal."},
    {"Rosalind Beaumont", "Ladybird", "Brighton", "East Sussex", "United Kingdom", "+44-1273-555", "English",
     "61 North Laine Road", "BN1 4GH", ""},
    {"Arvid Nystrom", "Polaris", "Umea", "Vasterbotten", "Sweden", "+46-90-555", "Swedish",
     "Storgatan 50", "903 26", "Sends netmail to half of zone 2."},
    {"Chantal Dubois", "Pastis", "Marseille", "Provence", "France", "+33-4-555", "French",
     "22 La Canebiere", "13001", "Locked out twice for abuse."},
    {"Gustavo Ferreira", "Samba", "Porto Alegre", "Rio Grande do Sul", "Brazil", "+55-51-555", "Portuguese",
     "Rua dos Andradas 1001", "90020-007", ""},
    {"Eileen Hartigan", "Wren", "Cork", "Munster", "Ireland", "+353-21-555", "English", "5 Oliver Plunkett St",
     "T12 W8KX", "Account expires with her subscription."},
    {"Viktor Lazarev", "Tundra", "Tallinn", "Harjumaa", "Estonia", "+372-6-555", "Estonian", "Viru 9",
     "10140", "Connects through a satellite link."},
};

// A small deterministic generator, so the demo base is the same on every
// machine and in every run.
class Dice {
 public:
  // The multiplication spreads neighbouring seeds apart, so that records next to each other do not
  // start with similar draws. The added 12345 gives seed 0 a start other than zero; a state of 0
  // would stay 0 through the shifts in Next.
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761U + 12345U) {}
  std::uint32_t Next() {
    // A xorshift step. The order of the three lines and the distances 13, 17 and 5 fix the
    // sequence, so changing one of them changes the whole demo base.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // From 0 to limit - 1; limit must not be 0, as it is the divisor.
  std::uint32_t Below(std::uint32_t limit) { return Next() % limit; }

 private:
  std::uint32_t state_;
};

// Cuts text to N - 1 bytes so that a zero byte is left at the end: "abcdef" into a char[4] gives
// "abc". N comes from the array's type, so a plain pointer does not compile here.
template <std::size_t N>
void Put(char (&field)[N], std::string_view text) {
  // Clears the whole field first, so no old bytes remain behind a shorter text. Text must not
  // point into the field, as it would be wiped before the copy.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// A number that fits the 15 characters of a phone field: as many digits
// after the prefix as there is room for, two to four.
std::string Phone(const char* prefix, Dice& dice) {
  const std::string start = std::string(prefix) + "-";
  // The comparison keeps the unsigned 15 - start.size() from wrapping. "+358-3-555-" has 11
  // characters and leaves room for 4 digits, "+39-051-555-" has 12 and leaves 3, "+44-1224-555-"
  // has 13 and gets the minimum of 2.
  const std::size_t room = start.size() < 13 ? 15 - start.size() : 2;
  const int width = static_cast<int>(room > 4 ? 4 : room);
  unsigned limit = 1;
  // Ten to the power of width, one above the largest number of that many digits: 10000 for a width
  // of 4.
  for (int i = 0; i < width; ++i) limit *= 10;
  char digits[16];
  // Leading zeros keep the length independent of the draw: 57 at a width of 4 becomes 0057.
  std::snprintf(digits, sizeof digits, "%0*u", width, static_cast<unsigned>(dice.Below(limit)));
  return start + digits;
}

// A security level as boards hand them out: new users low, regulars in the
// middle, staff high.
std::uint16_t Level(std::size_t index, Dice& dice) {
  // The first two indices have fixed levels and draw nothing here, so their later fields start one
  // draw earlier in the sequence than other callers' do.
  if (index == 0) return 32000;
  if (index == 1) return 10000;
  // Repeated entries are weights: three of the ten are 50, so about three callers in ten get it,
  // and one in ten gets 500.
  constexpr std::uint16_t kLevels[] = {10, 20, 20, 50, 50, 50, 100, 100, 200, 500};
  return kLevels[dice.Below(sizeof kLevels / sizeof kLevels[0])];
}

// The index gives the seed and, through Level and forwardTo, singles out indices 0 and 1. The
// texts are copied into the record, so caller need not outlive the call. Some draws are made only
// if an earlier one allows it, so the number of draws differs from record to record.
UserRecord MakeCaller(std::size_t index, const Caller& caller) {
  Dice dice(static_cast<std::uint32_t>(index) + 1);
  UserRecord record{};
  Put(record.name, caller.name);
  Put(record.alias, caller.alias);
  // Passwords as callers choose them: a word and a number.
  constexpr const char* kWords[] = {"falcon", "modem", "secret", "banana", "zmodem", "qwerty", "dragon", "ansi"};
  // The 8 is the length of kWords written by hand and must follow it: if it were larger, the draw
  // could read past the end. The same holds for the 6 of kProtocols and of kHeights below.
  Put(record.password, std::string(kWords[dice.Below(8)]) + std::to_string(dice.Below(100)));
  const std::uint16_t level = Level(index, dice);
  record.level.Set(level);
  Put(record.country, caller.country);
  Put(record.state, caller.state);
  Put(record.city, caller.city);
  Put(record.address1, caller.street);
  // One caller in three gets a box number from 100 to 999; for the others the second draw is not
  // made.
  Put(record.address2, dice.Below(3) == 0 ? "c/o Box " + std::to_string(100 + dice.Below(900)) : "");
  // "33100" and "Tampere" give "33100 Tampere".
  Put(record.address3, std::string(caller.postCode) + " " + caller.city);
  Put(record.comment, caller.comment);
  // Spelled out to match the name in the first row of kCallers; renaming that caller means
  // changing it here too.
  Put(record.forwardTo, index == 1 ? "Tarja Viklund" : "");
  // Day, month and a two-digit year from 45 to 84. Days stop at 28 so that the date exists in any
  // month. The braces make the three draws run from left to right.
  record.birthDate = RecordDate{static_cast<std::uint8_t>(1 + dice.Below(28)), static_cast<std::uint8_t>(1 + dice.Below(12)),
                                static_cast<std::uint8_t>(45 + dice.Below(40))};
  Put(record.voicePhone, Phone(caller.dialPrefix, dice));
  Put(record.dataPhone, dice.Below(2) == 0 ? Phone(caller.dialPrefix, dice) : "");
  Put(record.faxPhone, dice.Below(5) == 0 ? Phone(caller.dialPrefix, dice) : "");
  record.sex = static_cast<std::uint8_t>(dice.Below(3));
  record.dateFormat = static_cast<std::uint8_t>(dice.Below(3));
  // Half of the entries are Z, so about half the callers get it. All are capitals, which is what
  // makes the 'z' of the edge record an exception.
  constexpr char kProtocols[] = {'Z', 'Z', 'Z', 'X', 'Y', 'A'};
  record.defaultProtocol = static_cast<std::uint8_t>(kProtocols[dice.Below(6)]);
  Put(record.language, caller.language);
  constexpr std::int16_t kHeights[] = {24, 24, 25, 25, 43, 50};
  record.screenHeight.Set(kHeights[dice.Below(6)]);
  // More flags for higher levels; A (the top bit) for every validated caller.
  std::uint32_t flags = 0x80000000U;
  // Integer division: levels 10 and 20 give no extra flags, 50 gives 1, 200 gives 4 and 500 gives
  // 10.
  const unsigned extra = level >= 10000 ? 24 : level / 50;
  // Below(31) picks bits 0 to 30, so the top bit is not drawn again. Two draws may hit the same
  // bit, so extra is the most that can be added, not an exact count.
  for (unsigned i = 0; i < extra; ++i) flags |= 1U << dice.Below(31);
  record.accessFlags.Set(flags);
  // Keeps the low 21 bits, the same range the all-flags record sets in full.
  record.setupFlags.Set(dice.Next() & 0x1FFFFFU);
  // Three in four get 1 outright and the rest an even draw from 0 to 3, so 1 comes up in 13 cases
  // of 16.
  record.logLevel.Set(static_cast<std::uint16_t>(dice.Below(4) == 0 ? dice.Below(4) : 1));
  if (dice.Below(4) == 0) {
    record.expirationDate = RecordDate{static_cast<std::uint8_t>(1 + dice.Below(28)),
                                       static_cast<std::uint8_t>(1 + dice.Below(12)), 99};
    record.expirationLevel.Set(10);
    // The caller's own flags without the top bit: 0x80000012 gives 0x00000012. This has to follow
    // the loop that completes flags.
    record.exFlagsOff.Set(flags & 0x7FFFFFFFU);
  } else {
    record.expirationDate = RecordDate{0, 0, 0};
  }
  // A draw of 0 gives bit 31 and one of 25 gives bit 6, so the 26 results run from A at the top
  // bit down to Z.
  if (dice.Below(5) == 0) record.exFlagsOn.Set(1U << (31 - dice.Below(26)));
  // Levels from 100 up get 50 to 10000 in steps of 50.
  record.netmailCredit.Set(level >= 100 ? 50 * (1 + dice.Below(200)) : 0);
  return record;
}

}  // namespace

// The rows use indices 0 to 35 and the edge records 40 to 43, so no two share a seed. Each
// insertion lies further back than the one before, so the edge records stay at positions 5, 12, 20
// and 30, counted from 0. The last one needs 30 records to be there already, which takes a table
// of at least 27 rows.
std::vector<UserRecord> DemoUserBase() {
  std::vector<UserRecord> base;
  for (std::size_t i = 0; i < sizeof kCallers / sizeof kCallers[0]; ++i) base.push_back(MakeCaller(i, kCallers[i]));

  // Edge records, spread among the callers.
  UserRecord longName = MakeCaller(40, {"Maximiliane Wilhelmina von Ostheim", "Countess", "Heidelberg",
                                        "Baden-Wurttemberg", "Germany", "+49-6221-555", "German",
                                        "Schlossweg 1", "69117", "Her full name does not fit the view."});
  base.insert(base.begin() + 5, longName);

  UserRecord oddSex = MakeCaller(41, {"Quentin Aldous Ferrier", "Q", "Geneva", "Geneva", "Switzerland",
                                      "+41-22-555", "French", "Rue du Rhone 64", "1204",
                                      "Imported from another board; some fields are odd."});
  // Replaces the drawn value, which lies between 0 and 2, after the rest of the record is filled.
  oddSex.sex = 7;
  base.insert(base.begin() + 12, oddSex);

  UserRecord oddProtocol = MakeCaller(42, {"Lars-Erik Brannstrom", "Lowercase", "Lulea", "Norrbotten", "Sweden",
                                           "+46-920-555", "Swedish", "Storgatan 3", "972 31",
                                           "Set his protocol letter by hand, in lower case."});
  oddProtocol.defaultProtocol = 'z';
  base.insert(base.begin() + 20, oddProtocol);

  UserRecord allFlags = MakeCaller(43, {"Root Access", "Everything", "Tampere", "Pirkanmaa", "Finland",
                                        "+358-3-555", "English", "Hameenkatu 14 B 9", "33100",
                                        "Test account with every flag set."});
  // Set after MakeCaller so that the full masks replace whatever flags the drawn level gave.
  allFlags.accessFlags.Set(0xFFFFFFFFU);
  allFlags.exFlagsOn.Set(0xFFFFFFFFU);
  allFlags.exFlagsOff.Set(0xFFFFFFFFU);
  allFlags.setupFlags.Set(0x1FFFFFU);
  base.insert(base.begin() + 30, allFlags);
  return base;
}

UserRecord GeneratedCaller(std::size_t index) {
  constexpr std::size_t kCount = sizeof kCallers / sizeof kCallers[0];
  // Separate from the generator in MakeCaller and seeded differently, so the choice of rows does
  // not use the same draws as the record's fields.
  Dice dice(static_cast<std::uint32_t>(index) ^ 0x5bd1e995U);
  // One row supplies the whole address, phone prefix and language, so that these still fit
  // together.
  const Caller& place = kCallers[dice.Below(kCount)];
  const std::string_view first = kCallers[dice.Below(kCount)].name;
  const std::string_view last = kCallers[dice.Below(kCount)].name;
  // Joins the text before the first space of one name to the text after the last space of another:
  // "Pieter van Dalen" and "Ray Okonkwo" give "Pieter Okonkwo", the other way round "Ray Dalen".
  const std::string name =
      std::string(first.substr(0, first.find(' '))) + " " + std::string(last.substr(last.rfind(' ') + 1));
  const std::string alias = std::string(kCallers[dice.Below(kCount)].alias) + std::to_string(dice.Below(1000));
  Caller caller = place;
  // Points into the local strings name and alias, which live until MakeCaller has copied them.
  caller.name = name.c_str();
  caller.alias = alias.c_str();
  caller.comment = kCallers[dice.Below(kCount)].comment;
  return MakeCaller(index, caller);
}
