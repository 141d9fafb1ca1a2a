// --where EXPR: the records a command acts on, by a condition read with
// the options, before anything else is.
#include "commands/command_table.h"

void AddWhereOption(CLI::App& app, WhereOption& where, const char* description) {
  app.add_option("--where")
      ->description(description)
      ->type_name("EXPR")
      ->each([&where](const std::string& text) {
        ConditionProblem problem;
        where.condition = Condition::Parse(text, Today(), problem);
        if (!where.condition) throw OptionRefused("--where: " + problem.Text());
      });
}
