// --where EXPR: the records a command acts on, by a condition read before
// anything else is.
#include "commands/command_table.h"

void AddWhereOption(CLI::App& app, WhereOption& where, const char* which) {
  where.option = app.add_option("--where", where.text, std::string("only the records that meet EXPR, ") + which)
                     ->type_name("EXPR");
}

bool ReadWhere(const WhereOption& where, std::optional<Condition>& condition) {
  condition.reset();
  if (!where.Given()) return true;
  ConditionProblem problem;
  condition = Condition::Parse(where.text, problem);
  if (condition) return true;
  FailCommand("--where: " + problem.Text());
  return false;
}
