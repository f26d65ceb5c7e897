// The names of a run's files in its directory, and the rule of the numbered
// ones: base, two digits from 01 to 99, ".TXT".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catfield {

// The two input files.
inline constexpr std::string_view PARAMETER_FILE_NAME = "PARAMETERS.TXT";
inline constexpr std::string_view SAMPLE_FILE_NAME = "SAMPLES.TXT";

// Bases of the numbered rasters: one realization each, one class each.
inline constexpr std::string_view REALIZATION_BASE = "REALIZ";
inline constexpr std::string_view PROBABILITY_BASE = "PROBAB";

// The end-of-run files.
inline constexpr std::string_view MOST_PROBABLE_FILE_NAME = "OPCON.TXT";
inline constexpr std::string_view MAX_PROBABILITY_FILE_NAME = "maxprob.TXT";
inline constexpr std::string_view PROPORTIONS_FILE_NAME = "proportions.txt";

// The kriged map, written on request only: the most probable class, its
// probability, and the probability of class nn (two digits, the class
// number, not a free number) in KRIGEDPnn.TXT.
inline constexpr std::string_view KRIGED_CLASS_FILE_NAME = "KRIGED.TXT";
inline constexpr std::string_view KRIGED_MAX_FILE_NAME = "KRIGEDMAX.TXT";
inline constexpr std::string_view KRIGED_PROBABILITY_BASE = "KRIGEDP";
// The scores of the kriged map and of the simulation on the known cells.
inline constexpr std::string_view KRIGING_CHECK_FILE_NAME = "kriging-check.txt";

// Written by runs on the PCG64 generator only: one line per finished run with
// its seed and the fingerprints of its realizations, so that a reader can
// tell which generator made a realization file. Runs on the default generator
// write nothing of it, so their set of files stays as it always was.
inline constexpr std::string_view GENERATOR_RECORD_FILE_NAME = "GENERATOR.TXT";
// One line for each run that used an option beyond the classic method
// (proportion control), so that a report can say which model made a run.
inline constexpr std::string_view RUN_OPTIONS_RECORD_FILE_NAME = "RUNOPTIONS.TXT";
// The anisotropy of each run that had one, beside the realizations it made.
inline constexpr std::string_view ANISOTROPY_RECORD_FILE_NAME = "ANISOTROPY.TXT";

// The highest number a numbered file can take.
inline constexpr std::int32_t MAX_FILE_NUMBER = 99;

// base + NN + ".TXT" for `number` from 0 to 99, NN its two digits.
std::string numbered_file_name(std::string_view base, std::int32_t number);

// The two-digit number NN (0 to 99) of a name base + NN + ".TXT"; no number
// for any other name.
std::optional<std::int32_t> numbered_file_number(std::string_view name, std::string_view base);

}  // namespace catfield
