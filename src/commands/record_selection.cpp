#include "commands/record_selection.h"

#include <algorithm>

#include "commands/command_table.h"

std::vector<std::int32_t> SelectNumbered(const std::vector<std::string>& numbers, std::int32_t count, int& status) {
  std::vector<std::int32_t> indexes;
  int worst = kDone;
  for (const std::string& number : numbers) {
    int refused = kDone;
    const std::int32_t index = RecordArgument(number, count, refused);
    worst = std::max(worst, refused);
    if (index >= 0) indexes.push_back(index);
  }
  if (worst != kDone) {
    status = worst;
    indexes.clear();
  }
  return indexes;
}

int ChangeEach(LineApplier& applier, const std::vector<std::int32_t>& indexes, const std::vector<FieldValue>& values) {
  for (const std::int32_t index : indexes) {
    if (applier.Stopped()) break;
    applier.Apply(0, index, values);
  }
  applier.FlushGroup();
  return applier.Status();
}
