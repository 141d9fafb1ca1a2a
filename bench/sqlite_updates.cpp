// The other anchor of a changing import: SQLite given the same export
// lines, one UPDATE a line in transactions of 1,000, in WAL mode with
// synchronous=FULL, each field a column of its own taken from the line by
// SQLite's own JSON functions (as the import takes each from its line).
//
//   sqlite_updates PRISTINE_LINES CHANGED_LINES DATABASE
//
// The table is made from PRISTINE_LINES (an export, untimed); then every
// line of CHANGED_LINES updates the row of its record. Prints the seconds
// the updates took.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "sqlite_updates: cannot read %s\n", path);
    std::exit(2);
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

void Check(sqlite3* db, int result, const char* what) {
  if (result == SQLITE_OK || result == SQLITE_DONE || result == SQLITE_ROW) return;
  std::fprintf(stderr, "sqlite_updates: %s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

void Run(sqlite3* db, const std::string& sql) { Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str()); }

// Every line of lines through statement, its text bound to ?1, in
// transactions of 1,000 lines.
void Apply(sqlite3* db, sqlite3_stmt* statement, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 1000 == 0) Run(db, "BEGIN");
    sqlite3_bind_text(statement, 1, lines[i].data(), static_cast<int>(lines[i].size()), SQLITE_STATIC);
    Check(db, sqlite3_step(statement), "step");
    sqlite3_reset(statement);
    if (i % 1000 == 999 || i + 1 == lines.size()) Run(db, "COMMIT");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sqlite_updates PRISTINE_LINES CHANGED_LINES DATABASE\n");
    return 2;
  }
  const std::vector<std::string> pristine = Lines(argv[1]);
  const std::vector<std::string> changed = Lines(argv[2]);
  if (pristine.empty()) return 2;
  std::vector<std::string> columns;
  const nlohmann::ordered_json first = nlohmann::ordered_json::parse(pristine[0]);
  for (auto member = first.begin(); member != first.end(); ++member) {
    if (member.key() != "record") columns.push_back(member.key());
  }
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((std::string(argv[3]) + suffix).c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[3], &db) != SQLITE_OK) return 1;
  Run(db, "PRAGMA journal_mode=WAL");
  Run(db, "PRAGMA synchronous=FULL");
  std::string create = "CREATE TABLE users(record INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO users VALUES(json_extract(?1,'$.record')";
  std::string update = "UPDATE users SET ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    create += ", \"" + columns[i] + "\"";
    insert += ", json_extract(?1,'$." + columns[i] + "')";
    update += (i == 0 ? "\"" : ", \"") + columns[i] + "\" = json_extract(?1,'$." + columns[i] + "')";
  }
  Run(db, create + ")");
  update += " WHERE record = json_extract(?1,'$.record')";
  sqlite3_stmt* statement = nullptr;
  Check(db, sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr), "insert");
  Apply(db, statement, pristine);
  sqlite3_finalize(statement);
  Run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  ::sync();

  Check(db, sqlite3_prepare_v2(db, update.c_str(), -1, &statement, nullptr), "update");
  const auto start = std::chrono::steady_clock::now();
  Apply(db, statement, changed);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_finalize(statement);
  if (sqlite3_changes(db) != 1) return 1;  // the last line's row was updated
  sqlite3_close(db);
  std::printf("%.6f\n", seconds);
  return 0;
}
