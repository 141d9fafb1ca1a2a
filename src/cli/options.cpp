/*
 * Walks the command line once and fills an Options, stopping at the first argument it cannot take.
 * ParseOptions splits each argument into a name and a value, TakesValue decides whether the name
 * is known, and StoreValue hands the value to the store function for its kind. A slot left empty
 * means the option was not given: that is how a doubled option is noticed and how RunProgram's
 * later steps know to use a default. Ranges and options that exclude each other are left to
 * CheckOptions in program.cpp, after parsing.
 */
#include "cli/options.h"

#include "records/quoted_input.h"

namespace {

// A decimal number, optionally signed, that fits a long.
std::optional<long> Decimal(const std::string& text) {
  // The length, sign and leading zeros included, is capped before any digit is added up, so the
  // sum below stays under 10^12.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A lone "-" or "+" has no digits and is refused here; the loop would otherwise pass it as 0.
  if (i == text.size()) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // For "-40" the loop starts at index 1 and builds 40, and the sign is applied here to give -40;
  // "+5" gives 5.
  return text[0] == '-' ? -value : value;
}

// Stores a text option's value in slot.
bool StoreText(const std::string& name, const std::string& value, std::optional<std::string>& slot,
               std::string& error) {
  // The filled slot itself marks the option as seen, which works because an empty value is never
  // stored.
  if (slot) {
    error = "option " + name + " is given twice";
    return false;
  }
  if (value.empty()) {
    error = "option " + name + " needs a value";
    return false;
  }
  slot = value;
  return true;
}

// Stores a number option's value in slot.
bool StoreNumber(const std::string& name, const std::string& value, std::optional<long>& slot, std::string& error) {
  if (slot) {
    error = "option " + name + " is given twice";
    return false;
  }
  // On a malformed value this leaves the slot empty. A well-formed number is kept even when out of
  // range: "--node 70000" passes here and CheckOptions refuses it.
  slot = Decimal(value);
  if (!slot) error = "option " + name + " needs a whole number, not '" + QuotedInput(value) + "'";
  return slot.has_value();
}

// Stores --charset; auto leaves the choice to the program.
bool StoreCharset(const std::string& value, Options& options, std::string& error) {
  // A flag of its own is needed because auto leaves charset empty: without it "--charset auto
  // --charset utf8" would not count as given twice.
  if (options.charsetGiven) {
    error = "option --charset is given twice";
    return false;
  }
  options.charsetGiven = true;
  // Spellings are compared exactly, case included, so "UTF8" ends in the error below.
  if (value == "utf8" || value == "utf-8" || value == "UTF-8") {
    options.charset = Charset::utf8;
  } else if (value == "cp437") {
    options.charset = Charset::cp437;
  } else if (value == "ascii") {
    options.charset = Charset::ascii;
  } else if (value == "acs") {
    options.charset = Charset::acs;
  } else if (value != "auto") {
    error = "option --charset takes auto, utf8, cp437, ascii or acs, not '" + QuotedInput(value) + "'";
    return false;
  }
  return true;
}

// Stores the value of option name (one that takes a value); false for a
// name that is no option.
bool StoreValue(const std::string& name, const std::string& value, Options& options, std::string& error) {
  if (name == "--users") return StoreText(name, value, options.users, error);
  if (name == "--demo") return StoreText(name, value, options.demo, error);
  if (name == "--system-dir") return StoreText(name, value, options.systemDir, error);
  if (name == "--dropfile") return StoreText(name, value, options.dropfile, error);
  if (name == "--record-size") return StoreNumber(name, value, options.recordSize, error);
  if (name == "--node") return StoreNumber(name, value, options.node, error);
  if (name == "--esc-delay") return StoreNumber(name, value, options.escDelay, error);
  if (name == "--charset") return StoreCharset(value, options, error);
  // ParseOptions asks TakesValue first, so this is reached only by a name listed there that has no
  // branch here.
  error = "unknown option " + QuotedInput(name) + " (see --help)";
  return false;
}

// The names here and the branches of StoreValue must match: an option added only there is refused
// as unknown before its value is looked at.
bool TakesValue(const std::string& name) {
  return name == "--users" || name == "--demo" || name == "--system-dir" || name == "--dropfile" ||
         name == "--record-size" || name == "--node" || name == "--charset" || name == "--esc-delay";
}

}  // namespace

// The header's extern declaration gives this const array external linkage, so program.cpp can
// print it. The limits and defaults are plain text, not built from the constants CheckOptions
// uses, so a change to one needs the other.
const char kUsage[] =
    "usage: tarvik --users FILE [--record-size N] [--system-dir DIR] [--node N]\n"
    "              [--charset CHARSET] [--dropfile FILE] [--esc-delay MS]\n"
    "       tarvik --demo DIR [--node N] [--charset CHARSET] [--dropfile FILE]\n"
    "              [--esc-delay MS]\n"
    "       tarvik COMMAND ... --users FILE [OPTIONS]   (commands below)\n"
    "       tarvik --help | --version\n"
    "\n"
    "Browse and edit the user records of a BBS user base.\n"
    "\n"
    "  --users FILE        the user base: a file of fixed-length user records\n"
    "  --record-size N     bytes per record, 892 to 1331 (default 1331)\n"
    "  --system-dir DIR    where the node's activity file USERDOES.<node> goes\n"
    "                      (default: the user base's directory)\n"
    "  --node N            the node number, 0 to 65535 (default 1)\n"
    "  --charset CHARSET   how the terminal is sent code page 437: utf8, cp437\n"
    "                      (the bytes themselves), ascii (+ - | = for lines, the\n"
    "                      nearest letter or ? for the rest), acs (as ascii, but\n"
    "                      the lines in the terminal's own line-drawing set, as\n"
    "                      its terminfo entry describes it) or auto (default):\n"
    "                      cp437 for BBS terminals (TERM syncterm, ansi-bbs, ansi,\n"
    "                      scoansi, pcansi); otherwise the terminal is asked\n"
    "                      whether it speaks UTF-8 (an e-acute printed, the cursor\n"
    "                      position read back, the line erased): utf8 if it does;\n"
    "                      a terminal of single-byte glyphs gets acs when TERM's\n"
    "                      terminfo entry draws lines, cp437 otherwise; without an\n"
    "                      answer in 100 ms the locale decides (utf8 in a UTF-8\n"
    "                      locale, else as for single-byte glyphs). A telnet\n"
    "                      door's caller is asked too (at least 250 ms): utf8 or\n"
    "                      cp437; a door on a pipe follows the locale (utf8 or\n"
    "                      cp437)\n"
    "  --dropfile FILE     run as a door: read DOOR32.SYS or DOOR.SYS for the node\n"
    "                      and the connection (standard input and output, or a\n"
    "                      telnet socket); --node given as well wins\n"
    "  --esc-delay MS      how long a lone Escape waits for the rest of a key's\n"
    "                      sequence, 1 to 5000 ms (default 50 on a terminal, 250\n"
    "                      on a door's socket or pipe)\n"
    "  --demo DIR          run on DIR/users.bin, made with the demo user base if\n"
    "                      missing; DIR is the system directory (its parent must\n"
    "                      exist)\n"
    "  --help, --version   this text, the version\n"
    "\n"
    "Keys: 8/2 (or Up/Down) one record back/on, 9/3 (PgUp/PgDn) ten, 7/1\n"
    "(Home/End) first/last, Enter edits, Escape leaves. Ctrl-L repaints.\n"
    "G goes to a record number or name, / finds a text in the names, places,\n"
    "phones and comment, N and P the next and previous match, L lists the\n"
    "users (S sorts the list, F filters it), H shows the record's history (U\n"
    "there undoes a change). ? or F1 shows every key.\n";

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help and --version, so a bad argument later on the line still
      // makes the whole call fail.
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    // The size test also refuses a bare "--"; there are no positional arguments.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      error = "unexpected argument '" + QuotedInput(arg) + "' (see --help)";
      return false;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Only the first '=' splits, so "--users=a=b" names the file "a=b".
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Tested before a value is fetched, so an unknown last argument is reported as unknown, not as
    // lacking a value. "--help=x" ends here too, since only the bare form matched above.
    if (!TakesValue(name)) {
      error = "unknown option " + QuotedInput(name) + " (see --help)";
      return false;
    }
    // "--users=" has a value, an empty one, so it does not take the next argument; StoreText
    // refuses it.
    if (!value) {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, which lets "--node -1" reach Decimal as
      // a number; advancing i keeps it from being read again as an option.
      value = argv[++i];
    }
    if (!StoreValue(name, *value, options, error)) return false;
  }
  return true;
}
