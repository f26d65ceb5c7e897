// The reader of a target proportions file.
#include "input/target_proportions.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield {

// Every check that fails throws, so a result is returned only when exactly class_count values were
// read. Class k lands in slot k - 1 and the slots past class_count stay 0; class_count must not
// exceed MAX_CATEGORIES, the size of the array.
std::array<double, MAX_CATEGORIES> parse_target_proportions(std::istream& in,
                                                            const std::string& file_name,
                                                            std::int32_t class_count) {
  std::vector<double> values;
  std::string line;
  std::int64_t line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    // The comment goes before the line is split, so "3#forest" still gives the value 3.
    if (const std::size_t comment = line.find('#'); comment != std::string::npos) {
      line.erase(comment);
    }
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      char* end = nullptr;
      const double value = std::strtod(word.c_str(), &end);
      std::string where = file_name;
      where += " line ";
      where += std::to_string(line_number);
      where += ": \"";
      where += word;
      where += "\" is ";
      // strtod stops at the first character it cannot use, so a word like "12ha" shows as an end
      // short of the word's end. The isfinite test turns away "nan", "inf" and an overflow such as
      // "1e999".
      if (end != word.c_str() + word.size() || !std::isfinite(value) || value < 0.0) {
        throw RunError(where + "not a non-negative number");
      }
      // Tested before the value is stored, so the message names the first surplus value and its
      // line.
      if (std::ssize(values) == class_count) {
        throw RunError(where + "one value more than the " + std::to_string(class_count) +
                       " classes of PARAMETERS.TXT");
      }
      values.push_back(value);
    }
  }
  if (std::ssize(values) < class_count) {
    throw RunError(file_name + ": " + std::to_string(values.size()) +
                   " target proportions for the " + std::to_string(class_count) +
                   " classes of PARAMETERS.TXT (one number per class, classes 1 to " +
                   std::to_string(class_count) + " in order)");
  }
  double total = 0.0;
  for (const double v : values) total += v;
  if (!(total > 0.0)) {
    throw RunError(file_name + ": the target proportions sum to 0, so no class has a share");
  }
  std::array<double, MAX_CATEGORIES> targets{};
  // Areas of 30, 50 and 20 have the total 100 and become 0.3, 0.5 and 0.2.
  for (std::size_t k = 0; k < values.size(); ++k) targets[k] = values[k] / total;
  return targets;
}

std::array<double, MAX_CATEGORIES> read_target_proportions(const std::string& file_name,
                                                           std::int32_t class_count) {
  std::array<double, MAX_CATEGORIES> targets{};
  read_input_file(file_name, [&](std::istream& in) {
    targets = parse_target_proportions(in, file_name, class_count);
  });
  return targets;
}

}  // namespace catfield
