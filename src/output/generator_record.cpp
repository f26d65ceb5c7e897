/*
 * Turns a run's seed and fingerprints into one text line, reads such lines back, and adds a line
 * to a record file. Writer and parser rely on the same words in the same order, so a change to one
 * needs the matching change in the other. Adding a line reads the whole old file into memory,
 * appends to that text and hands the result to replace_file.
 */
#include "output/generator_record.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/file_names.h"
#include "core/run_error.h"
#include "output/file_placement.h"

namespace catfield {

namespace {

constexpr std::string_view LINE_END = "\r\n";

// Succeeds only when the number fills all of `text`: "12x", an empty word and a value too large
// for T fail alike.
template <typename T>
bool parse_number(std::string_view text, T& value, int base = 10) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  return error == std::errc() && stop == end;
}

// CR counts as a separator, which keeps the line end off the last fingerprint. The words are views
// into the text behind `line` and must not outlive it.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

std::string generator_record_line(const Pcg64RunRecord& run) {
  std::string line = "pcg64 seed " + std::to_string(run.seed) + " realizations " +
                     std::to_string(run.fingerprints.size()) + " fingerprints";
  for (const std::uint64_t fingerprint : run.fingerprints) {
    // to_chars writes neither leading zeros nor a terminator: 0xab comes out as "ab" and gets 14
    // zeros in front.
    char digits[17];
    const auto [end, error] = std::to_chars(digits, digits + 16, fingerprint, 16);
    (void)error;
    const std::string hex(digits, end);
    line += ' ';
    line.append(16 - hex.size(), '0');
    line += hex;
  }
  line += LINE_END;
  return line;
}

std::vector<Pcg64RunRecord> parse_generator_record(std::string_view text) {
  std::vector<Pcg64RunRecord> runs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::vector<std::string_view> words = words_of(line);
    Pcg64RunRecord run;
    std::size_t count = 0;
    // The size test must come first, since the words are then indexed unchecked. The last test
    // ties the stated number to the fingerprints present: "realizations 3" needs exactly 9 words,
    // so a line that lost one is skipped.
    if (words.size() < 6 || words[0] != "pcg64" || words[1] != "seed" ||
        !parse_number(words[2], run.seed) || words[3] != "realizations" ||
        !parse_number(words[4], count) || words[5] != "fingerprints" || words.size() != 6 + count) {
      continue;
    }
    bool readable = true;
    for (std::size_t i = 6; i < words.size() && readable; ++i) {
      std::uint64_t fingerprint = 0;
      readable = words[i].size() == 16 && parse_number(words[i], fingerprint, 16);
      run.fingerprints.push_back(fingerprint);
    }
    if (readable) runs.push_back(std::move(run));
  }
  return runs;
}

void append_record_line(const std::filesystem::path& path, const std::string& line) {
  std::string text;
  if (name_is_taken(path)) {
    std::error_code error;
    // A folder or a dangling link also takes the name; it is refused here, not replaced.
    if (!std::filesystem::is_regular_file(path, error)) {
      throw RunError(path.string() + ": not a regular file, so the run's line cannot be added");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      throw RunError("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw RunError("cannot read " + path.string());
    // An unfinished last line is closed first, or the new line would run on from it.
    if (!text.empty() && text.back() != '\n') text += LINE_END;
  }
  text += line;
  replace_file(path, text);
}

void append_generator_record(const std::filesystem::path& directory, const Pcg64RunRecord& run) {
  const std::filesystem::path path = directory.empty()
                                         ? std::filesystem::path(GENERATOR_RECORD_FILE_NAME)
                                         : directory / GENERATOR_RECORD_FILE_NAME;
  append_record_line(path, generator_record_line(run));
}

}  // namespace catfield
