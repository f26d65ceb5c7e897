#include "input/parameter_file.h"

namespace catfield {

void read_parameter_file(RunInputs& inputs) { (void)inputs; }

void parse_parameter_file(std::istream& in, const std::string& file_name, RunInputs& inputs) {
  (void)in;
  (void)file_name;
  (void)inputs;
}

}  // namespace catfield
