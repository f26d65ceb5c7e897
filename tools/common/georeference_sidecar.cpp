// The georeference file as JSON, through nlohmann-json: every entry is
// checked for its type and range on reading, so a hand-edited file that has
// gone wrong is reported rather than trusted.
#include "common/georeference_sidecar.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/legend_lines.h"
#include "core/file_names.h"
#include "core/limits.h"
#include "core/run_error.h"

namespace catfield::tools {
namespace {

using json = nlohmann::ordered_json;

// This value must equal the starting hash_ of Fingerprint in the header. Otherwise
// file_fingerprint and Fingerprint would give different texts for the same bytes, and
// check_set_member would refuse a sample raster that has not changed.
constexpr std::uint64_t FNV_OFFSET = 14695981039346656037U;
constexpr std::uint64_t FNV_PRIME = 1099511628211U;

// Takes the hash so far and returns it carried on over the bytes, so how a file is cut into pieces
// makes no difference: "ab" at once equals "a" and then "b". No bytes leave the hash as it was.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    // Without the cast a byte from 0x80 up would be negative where char is signed and would flip
    // the upper 56 bits of the hash as well.
    hash ^= static_cast<unsigned char>(c);
    // The product wraps modulo 2^64, which FNV-1a relies on.
    hash *= FNV_PRIME;
  }
  return hash;
}

// Writes the highest four bits first and keeps leading zeros, so the text is 8 + 16 = 24
// characters for every hash, the length parse_georeference insists on.
std::string fingerprint_text(std::uint64_t hash) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text = "fnv1a64:";
  for (int shift = 60; shift >= 0; shift -= 4) text += digits[(hash >> shift) & 0xFU];
  return text;
}

// Written into each file and compared for equality on reading: raising it makes parse_georeference
// refuse the files written before.
constexpr int FORMAT_VERSION = 1;

std::string colour_text(const Rgba& colour) {
  return css_colour(colour);
}

// Accepts "#" and six hexadecimal digits of either case: "#1e90ff" gives 30, 144, 255. The opacity
// keeps the value a new Rgba has.
std::optional<Rgba> parse_colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  Rgba colour;
  const std::array<std::uint8_t*, 3> parts{&colour.red, &colour.green, &colour.blue};
  for (std::size_t i = 0; i < 3; ++i) {
    const char* begin = text.data() + 1 + 2 * i;
    const auto [end, error] = std::from_chars(begin, begin + 2, *parts[i], 16);
    // For "1g" from_chars reads the 1 and reports no error, so only the end position shows that a
    // digit was bad.
    if (error != std::errc() || end != begin + 2) return std::nullopt;
  }
  return colour;
}

// Reads typed entries of one JSON object and turns each fault into a RunError that says where it
// lies. It holds a reference to the object, which must outlive the reader.
class EntryReader {
 public:
  EntryReader(const json& object, std::string file_name, std::string where)
      : object_(object), file_name_(std::move(file_name)), where_(std::move(where)) {}

  // Never returns, so the callers use it as a guard and go on as if the entry were good. The
  // message reads like: file name, then class entry 2: "name" is missing.
  [[noreturn]] void fail(const std::string& key, const std::string& reason) const {
    throw RunError(file_name_ + ": " + where_ + "\"" + key + "\" " + reason);
  }

  // The reference points into the document itself. A null entry counts as present here and is
  // refused by the type checks of the callers.
  const json& entry(const std::string& key) const {
    const auto found = object_.find(key);
    if (found == object_.end()) fail(key, "is missing");
    return *found;
  }

  std::string text(const std::string& key) const {
    const json& value = entry(key);
    if (!value.is_string()) fail(key, "is not a text");
    return value.get<std::string>();
  }

  double number(const std::string& key) const {
    const json& value = entry(key);
    // Whole numbers pass too: a cell size written 30 is read as 30.0.
    if (!value.is_number() || !std::isfinite(value.get<double>())) fail(key, "is not a number");
    return value.get<double>();
  }

  // Both bounds are included. The comparison is made in 64 bits, so 3000000000 is reported instead
  // of being cut to 32 bits; a number written 5.0 is refused, as JSON holds it as a floating-point
  // value. The bounds must themselves fit in 32 bits for the final cast to keep the value.
  std::int32_t integer(const std::string& key, std::int64_t low, std::int64_t high) const {
    const json& value = entry(key);
    if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
        value.get<std::int64_t>() > high) {
      fail(key, std::string("is not a whole number from ") + std::to_string(low) + " to " +
                    std::to_string(high));
    }
    return static_cast<std::int32_t>(value.get<std::int64_t>());
  }

 private:
  const json& object_;
  std::string file_name_;
  std::string where_;
};

// The fingerprint of a file as it is now, or none when it cannot be read.
std::optional<std::string> fingerprint_of_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends untranslated, so the hash is over the bytes as stored.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::uint64_t hash = FNV_OFFSET;
  std::array<char, 65536> buffer{};
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and puts the stream in a failed state, yet gcount still
    // tells how many bytes arrived. They are hashed before the loop ends.
    hash = fnv1a(hash, std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end sets eof and fail but not bad, so only a real read error gives none.
  if (in.bad()) return std::nullopt;
  return fingerprint_text(hash);
}

// Refuses a sample raster or legend beside the georeference that is not the
// one recorded with it.
void check_set_member(const std::filesystem::path& directory, const std::string& name,
                      const std::string& recorded, const std::filesystem::path& georeference) {
  // A georeference without a fingerprint has nothing to compare with, so the raster is accepted
  // unchecked.
  if (recorded.empty()) return;
  const std::filesystem::path path = directory / name;
  const std::optional<std::string> found = fingerprint_of_file(path);
  // An absent value never equals a text, so an unreadable raster falls through to the error as
  // well, with its own wording.
  if (found == recorded) return;
  throw RunError(path.string() + ": " + (found ? "is not the file" : "is missing, the file") +
                 " that " + georeference.string() +
                 " was written with (an import stopped while placing its files, or the file "
                 "changed since): run catfield-import again");
}

}  // namespace

std::string file_fingerprint(std::string_view bytes) {
  return fingerprint_text(fnv1a(FNV_OFFSET, bytes));
}

void Fingerprint::add(std::string_view bytes) {
  hash_ = fnv1a(hash_, bytes);
}

// Does not close the hash: more bytes may be added afterwards and the text asked for again.
std::string Fingerprint::text() const {
  return fingerprint_text(hash_);
}

// The keys written here are those parse_georeference looks up, so the two must change together.
// They come out in this order because the JSON type is the ordered one.
std::string format_georeference(const RunGeoreference& georeference) {
  json classes = json::array();
  for (const SourceClass& entry : georeference.classes) {
    // The name goes through text_as_utf8 because dump throws on a string that is not valid UTF-8.
    classes.push_back({{"class", entry.class_code},
                       {"source_code", entry.source_code},
                       {"name", text_as_utf8(entry.name)},
                       {"colour", colour_text(entry.colour)}});
  }
  const json document = {
      {"catfield_georeference", FORMAT_VERSION},
      {"samples", georeference.samples_file},
      {"source", text_as_utf8(georeference.source)},
      {"columns", georeference.columns},
      {"rows", georeference.rows},
      {"x_upper_left", georeference.x_upper_left},
      {"y_upper_left", georeference.y_upper_left},
      {"cell_size", georeference.cell_size},
      {"crs_wkt", georeference.crs_wkt},
      {"classes", classes},
  };
  json written = document;
  // The key is left out when there is no fingerprint, since the reader takes a missing key but
  // refuses an empty text.
  if (!georeference.samples_fingerprint.empty()) {
    written["samples_fingerprint"] = georeference.samples_fingerprint;
  }
  return written.dump(2) + "\n";
}

RunGeoreference parse_georeference(const std::string& text, const std::string& file_name) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    throw RunError(file_name + ": not a georeference file (JSON): " + error.what());
  }
  if (!document.is_object()) throw RunError(file_name + ": not a georeference file (JSON object)");
  const EntryReader top(document, file_name, "");
  // The wide range separates two faults: 0 or a text is reported as a bad entry, while 2 is a
  // sound number of a version not read here.
  if (top.integer("catfield_georeference", 1, 1000) != FORMAT_VERSION) {
    top.fail("catfield_georeference", "is a version this program does not read");
  }
  RunGeoreference georeference;
  georeference.samples_file = top.text("samples");
  georeference.source = top.text("source");
  georeference.columns = top.integer("columns", 1, INT32_MAX);
  georeference.rows = top.integer("rows", 1, INT32_MAX);
  georeference.x_upper_left = top.number("x_upper_left");
  georeference.y_upper_left = top.number("y_upper_left");
  georeference.cell_size = top.number("cell_size");
  if (!(georeference.cell_size > 0.0)) top.fail("cell_size", "is not positive");
  georeference.crs_wkt = top.text("crs_wkt");
  const json& classes = top.entry("classes");
  // An empty list is accepted and means that the georeference names no classes.
  if (!classes.is_array()) top.fail("classes", "is not a list");
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const std::string where = std::string("class entry ") + std::to_string(i + 1) + ": ";
    if (!classes[i].is_object()) {
      std::string message = file_name;
      message.append(": ").append(where).append("is not an object");
      throw RunError(message);
    }
    const EntryReader entry(classes[i], file_name, where);
    SourceClass source_class;
    source_class.class_code = entry.integer("class", 1, MAX_CATEGORIES);
    // The number must match the position: the third entry has to be class 3. This catches gaps,
    // repeats and a changed order, and lets class k be found at index k - 1.
    if (source_class.class_code != static_cast<std::int32_t>(i + 1)) {
      entry.fail("class", std::string("is not ") + std::to_string(i + 1) +
                              ": classes are listed 1..K in order");
    }
    source_class.source_code = entry.integer("source_code", INT32_MIN, INT32_MAX);
    source_class.name = entry.text("name");
    const auto colour = parse_colour(entry.text("colour"));
    if (!colour) entry.fail("colour", "is not written #rrggbb");
    source_class.colour = *colour;
    // Compares with the classes already taken, so the message can name the earlier one. Two
    // classes sharing a source code could not be told apart by it.
    for (const SourceClass& earlier : georeference.classes) {
      if (earlier.source_code == source_class.source_code) {
        entry.fail("source_code",
                   "repeats the code of class " + std::to_string(earlier.class_code));
      }
    }
    georeference.classes.push_back(source_class);
  }
  // Files of the first format version written before the set had an
  // identity have none.
  if (document.contains("samples_fingerprint")) {
    const std::string value = top.text("samples_fingerprint");
    // Capital digits are refused too: fingerprints are compared as text, and the ones computed
    // here use small letters.
    if (value.size() != 24 || !value.starts_with("fnv1a64:") ||
        value.find_first_not_of("0123456789abcdef", 8) != std::string::npos) {
      top.fail("samples_fingerprint", "is not written fnv1a64: and 16 hexadecimal digits");
    }
    georeference.samples_fingerprint = value;
  }
  return georeference;
}

// The checks run from name to size to class count and stop at the first difference, so one message
// is given even if several things disagree.
std::optional<std::string> georeference_misfit(const RunGeoreference& georeference,
                                               const RunShape& run) {
  const bool samples_read = run.columns && run.rows;
  // Only the last part of the path is compared, so the directory the run was given does not
  // matter.
  const std::string samples_name = run.samples_path.filename().string();
  if (samples_read && georeference.samples_file != samples_name) {
    return "describes the sample raster " + georeference.samples_file + ", not " + samples_name;
  }
  if (samples_read && (georeference.columns != *run.columns || georeference.rows != *run.rows)) {
    return "describes " + std::to_string(georeference.columns) + " x " +
           std::to_string(georeference.rows) + " cells, but the sample raster " +
           run.samples_path.string() + " has " + std::to_string(*run.columns) + " x " +
           std::to_string(*run.rows);
  }
  if (run.class_count && !georeference.classes.empty() &&
      static_cast<std::int32_t>(georeference.classes.size()) != *run.class_count) {
    return "names " + std::to_string(georeference.classes.size()) + " classes, but " +
           std::string(PARAMETER_FILE_NAME) + " gives " + std::to_string(*run.class_count);
  }
  return std::nullopt;
}

std::optional<RunGeoreference> find_georeference(const std::filesystem::path& directory) {
  const std::filesystem::path path = directory / GEOREFERENCE_FILE_NAME;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError(path.string() + ": cannot open the georeference file for reading");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw RunError(path.string() + ": read error");
  // Parsing comes first because the raster's name and recorded fingerprint are both taken from the
  // parsed text.
  RunGeoreference georeference = parse_georeference(text, path.string());
  check_set_member(directory, georeference.samples_file, georeference.samples_fingerprint, path);
  return georeference;
}

}  // namespace catfield::tools
