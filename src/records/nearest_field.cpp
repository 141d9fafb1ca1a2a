// The field name nearest to a name that is none, for the hint a refusal
// gives ("did you mean `level`?").
#include <algorithm>
#include <vector>

#include "records/record_fields.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The edit distance of a and b without regard to ASCII case: letters put
// in, left out, changed, or two side by side swapped.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string_view NearestFieldName(std::string_view name) {
  std::string_view nearest;
  std::size_t best = 3;  // farther than this is no likely slip
  auto consider = [&](std::string_view candidate) {
    // The distance is at least the difference in length.
    const std::size_t longer = std::max(name.size(), candidate.size());
    if (longer - std::min(name.size(), candidate.size()) >= best) return;
    const std::size_t distance = Distance(name, candidate);
    if (distance < best && distance * 3 < longer) {
      best = distance;
      nearest = candidate;
    }
  };
  consider("record");
  for (const RecordField& field : RecordFields()) consider(field.name);
  return nearest;
}
