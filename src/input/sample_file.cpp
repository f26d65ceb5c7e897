#include "input/sample_file.h"

namespace catfield {

void read_sample_file(RunInputs& inputs) { (void)inputs; }

void parse_sample_file(std::istream& in, const std::string& file_name, RunInputs& inputs) {
  (void)in;
  (void)file_name;
  (void)inputs;
}

void count_study_area_cells(RunInputs& inputs) { (void)inputs; }

void report_input_warnings(const RunInputs& inputs) { (void)inputs; }

}  // namespace catfield
