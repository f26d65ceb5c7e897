/*
 * Turns a run's anisotropy, seed and fingerprints into one line of text and back. The seed and
 * fingerprint words are borrowed from the generator record in both directions: writing cuts them
 * out of a generator line, and reading puts a generator head before them and hands them to that
 * record's parser. A change to the generator line's wording therefore affects this record too.
 */
#include "output/anisotropy_record.h"

#include <charconv>
#include <system_error>

#include "core/file_names.h"
#include "output/generator_record.h"

namespace catfield {

namespace {

std::string shortest_decimal(double value) {
  char digits[32];
  // Without a precision, to_chars gives the fewest digits that read back as the same double. It
  // writes no terminating zero, so the string is built from the range up to end.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  return {digits, end};
}

template <typename T>
bool parse_number(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The number must fill the whole text: "0.5x" fails, and so does an empty text or one with a
  // leading blank.
  return error == std::errc() && stop == end;
}

}  // namespace

std::string anisotropy_record_line(const AnisotropyRunRecord& run) {
  // The fingerprint part is the generator record's, after its own head.
  const std::string fingerprints = generator_record_line({run.seed, run.fingerprints});
  return "anisotropy azimuth " + shortest_decimal(run.anisotropy.azimuth_degrees) + " ratio " +
         shortest_decimal(run.anisotropy.ratio) + fingerprints.substr(fingerprints.find(" seed"));
}

std::vector<AnisotropyRunRecord> parse_anisotropy_record(std::string_view text) {
  std::vector<AnisotropyRunRecord> runs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The text moves on before the line is examined, so each continue below goes to the next line.
    // A last line without a line end is still read.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // "anisotropy azimuth A ratio R " then a generator line's words from "seed".
    constexpr std::string_view HEAD = "anisotropy azimuth ";
    if (line.substr(0, HEAD.size()) != HEAD) continue;
    line.remove_prefix(HEAD.size());
    AnisotropyRunRecord run;
    const std::size_t ratio = line.find(" ratio ");
    if (ratio == std::string_view::npos ||
        !parse_number(line.substr(0, ratio), run.anisotropy.azimuth_degrees)) {
      continue;
    }
    // 7 is the length of " ratio ". After the head, "30 ratio 0.5 seed 7" has it at 2, so 9
    // characters go and "0.5 seed 7" is left.
    line.remove_prefix(ratio + 7);
    const std::size_t seed = line.find(" seed ");
    if (seed == std::string_view::npos ||
        !parse_number(line.substr(0, seed), run.anisotropy.ratio)) {
      continue;
    }
    // The part from seed starts with its blank, which gives "pcg64 seed 7" and so on.
    const std::string generator_line = "pcg64" + std::string(line.substr(seed));
    const std::vector<Pcg64RunRecord> parsed = parse_generator_record(generator_line);
    if (parsed.size() != 1) continue;
    run.seed = parsed.front().seed;
    run.fingerprints = parsed.front().fingerprints;
    runs.push_back(std::move(run));
  }
  return runs;
}

void append_anisotropy_record(const std::filesystem::path& directory,
                              const AnisotropyRunRecord& run) {
  const std::filesystem::path path = directory.empty()
                                         ? std::filesystem::path(ANISOTROPY_RECORD_FILE_NAME)
                                         : directory / ANISOTROPY_RECORD_FILE_NAME;
  append_record_line(path, anisotropy_record_line(run));
}

}  // namespace catfield
