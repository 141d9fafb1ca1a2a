// --where EXPR and --as-of DAY: the records a command acts on, by a
// condition, and the day it judges dates by; read with the options, before
// anything else is.
#include "commands/command_table.h"
#include "records/quoted_input.h"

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

void AddAsOfOption(CLI::App& app, CalendarDay& day, const char* description) {
  app.add_option("--as-of")
      ->description(description)
      ->type_name("YYYY-MM-DD")
      ->each([&day](const std::string& text) {
        const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
        GivenDate given;
        std::string why;
        if (shaped && !ReadDate(text, DateOrder::dmy, given, why)) throw OptionRefused("--as-of: " + why);
        if (!shaped || given.none()) {
          throw OptionRefused("--as-of: '" + QuotedInput(text) + "' is not a day YYYY-MM-DD");
        }
        day = CalendarDay{given.year, given.month, given.day};
      });
}
