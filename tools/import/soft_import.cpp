// The soft-data import: bands matched to the legend's classes, resampled
// by GDAL's warper onto the sample grid, checked as probabilities, and
// written as the simulator reads them.
#include "import/soft_import.h"

#include <gdal_utils.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "core/command_line.h"
#include "core/run_error.h"
#include "import/gdal_support.h"
#include "import/grid_geometry.h"
#include "input/run_memory.h"
#include "input/soft_data.h"
#include "output/file_placement.h"

namespace catfield::import_tool {
namespace {

// The same value is spelled out as text in the warper's arguments and in the header and cells of
// soft_raster_text; all of them have to change together. Inside the values array a missing value
// is -1 instead.
constexpr double NO_SOFT_DATA = -9999.0;
// Probabilities of a cell that sum to 1 within this are as a source
// rounds them; beyond it, the report says how far they strayed.
constexpr double SUM_TOLERANCE = 0.01;
// A value this far above 1 (or 100) is beyond rounding.
constexpr double RANGE_TOLERANCE = 1e-6;

// The characters go through unsigned char because std::tolower is undefined for the negative
// values a plain char may have, as in the bytes of UTF-8 letters.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string class_text(const tools::SourceClass& entry) {
  return "class " + std::to_string(entry.class_code) + " \"" + entry.name + "\" (code " +
         std::to_string(entry.source_code) + ")";
}

std::string legend_classes(const std::vector<tools::SourceClass>& classes) {
  std::string text;
  for (const tools::SourceClass& entry : classes) {
    text +=
        (text.empty() ? "" : ", ") + std::to_string(entry.source_code) + " \"" + entry.name + "\"";
  }
  return text;
}

// The class a band's label names, as an index into `classes`.
std::optional<std::size_t> named_class(const std::string& label,
                                       const std::vector<tools::SourceClass>& classes) {
  // Blanks at the ends and letter case do not matter for names, so " Sand" finds "sand". A number
  // is compared with the source code, not with class_code. Classes are tried in legend order, and
  // the first that matches by name or by code wins.
  const std::string wanted = lower(trimmed(label));
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (lower(trimmed(classes[k].name)) == wanted ||
        std::to_string(classes[k].source_code) == wanted) {
      return k;
    }
  }
  return std::nullopt;
}

// One band of a source, open.
struct OpenBand {
  // Not owned: run_soft_import keeps the datasets open in its sources vector, and this pointer
  // must not outlive it.
  GDALDataset* dataset = nullptr;
  int number = 0;  // from 1
  SoftBand band;
};

// The description comes first and the CLASS metadata item only fills in for an empty one. An empty
// result means that the band names no class, which match_bands_to_classes treats as a case of its
// own.
std::string band_label(GDALRasterBand& band) {
  std::string label = trimmed(band.GetDescription());
  if (label.empty()) {
    if (const char* item = band.GetMetadataItem("CLASS")) label = trimmed(item);
  }
  return label;
}

// A header number as a GIS writes it, in full ("500000", not "5e+05"),
// with the digits that read back as the same double.
std::string header_number(double value) {
  // Fifteen digits keep 0.1 as "0.1", where seventeen would write 0.10000000000000001. Only when
  // reading the text back gives another double, as for one third, are seventeen used, which
  // suffice for every double.
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  if (std::strtod(text, nullptr) != value) std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string sum_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// The text of one soft raster: the probability layout's six header lines,
// then a row of values a line, four decimals each.
std::string soft_raster_text(const tools::RunGeoreference& grid, const std::vector<float>& values,
                             std::size_t classes, std::size_t k) {
  // The header gives the lower-left corner, though the rows that follow start at the top of the
  // grid. That matches the order of values, whose first cell is the upper-left one.
  std::string text = "ncols " + std::to_string(grid.columns) + "\nnrows " +
                     std::to_string(grid.rows) + "\nxllcorner " + header_number(grid.x_upper_left) +
                     "\nyllcorner " + header_number(grid.y_lower_left()) + "\ncellsize " +
                     header_number(grid.cell_size) + "\nNODATA_value -9999\n";
  const auto columns = static_cast<std::size_t>(grid.columns);
  const std::size_t cells = columns * static_cast<std::size_t>(grid.rows);
  // A probability such as "0.1234" and its separator take 7 characters, and a cell without data
  // takes 6, so the text does not have to grow while it is filled.
  text.reserve(text.size() + cells * 7);
  char field[32];
  for (std::size_t cell = 0; cell < cells; ++cell) {
    // The classes of a cell lie next to each other. With 3 classes, class index 1 of cell 4 is at
    // 4 * 3 + 1 = 13.
    const float value = values[cell * classes + k];
    if (value < 0.0F) {
      text += "-9999";
    } else {
      std::snprintf(field, sizeof field, "%.4f", static_cast<double>(value));
      text += field;
    }
    // The last cell of each row ends the line: with 4 columns these are the cells 3, 7, 11 and so
    // on.
    text += (cell + 1) % columns == 0 ? '\n' : ' ';
  }
  return text;
}

}  // namespace

// Looks for both spellings of the option before any parsing. The second test includes the equals
// sign, so a longer option that merely starts with the same letters does not match.
bool asks_for_soft_import(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == "--soft-data" || argument.starts_with("--soft-data=");
  });
}

// The options and the default named here repeat what parse_soft_import_arguments accepts, so a
// change to one needs the other.
std::string soft_import_usage_text() {
  return "Usage: catfield-import --soft-data PREFIX [options] SOURCE [SOURCE ...]\n"
         "\n"
         "Turns class probabilities (a multiband raster with a band per class, or one\n"
         "single-band raster per class) into the soft data of a run, PREFIX01.TXT to\n"
         "PREFIXkk.TXT, on the grid of the sample raster that catfield-import wrote into\n"
         "PREFIX's directory (its GEOREFERENCE.json, with the classes of its legend).\n"
         "The bands are the classes their descriptions (or CLASS metadata items) name, by\n"
         "class name or source code; bands that name none are the legend's classes in order.\n"
         "Values from 0 to 1, or percentages from 0 to 100; each cell's are scaled to sum to 1.\n"
         "Cells beyond the source or on its no data have no soft data.\n"
         "  --soft-data PREFIX    the soft rasters to write (PREFIX01.TXT ...)\n"
         "  --resampling average|bilinear  how a sample cell takes the source cells: their\n"
         "                        mean, or the bilinear interpolation at its centre\n"
         "                        (default: average)\n"
         "  --force               replace the soft rasters when they exist\n"
         "  -C DIR                run in DIR, as if started there\n"
         "  --help                show this text\n";
}

SoftImportOptions parse_soft_import_arguments(const std::vector<std::string>& arguments) {
  SoftImportOptions options;
  CommandLineReader reader;
  std::vector<std::string> prefix;
  std::vector<std::string> resampling;
  std::vector<std::string> sources;
  reader.add_flag("-h,--help", options.help);
  reader.add_flag("--force", options.force);
  reader.add_option("--soft-data", prefix);
  reader.add_option("--resampling", resampling);
  reader.add_positionals(sources);
  std::vector<std::string> unknown;
  try {
    unknown = reader.parse(arguments);
  } catch (const MissingValue& missing) {
    // Only --resampling and --soft-data take a value, so a missing value that is not the former's
    // belongs to the latter.
    if (missing.option().find("resampling") != std::string::npos) {
      throw UsageError("--resampling needs average or bilinear");
    }
    throw UsageError(
        "--soft-data needs the prefix of the soft rasters to write (PREFIX01.TXT ...)");
  }
  for (const std::string& argument : unknown) {
    // What the reader did not recognise is an error if it looks like an option. Other words, a
    // lone "-" among them, join the sources.
    if (argument.starts_with("-") && argument != "-") {
      throw UsageError("option \"" + argument +
                       "\" is not one of a soft-data import (see catfield-import --soft-data "
                       "PREFIX --help)");
    }
    sources.push_back(argument);
  }
  // Help needs neither prefix nor sources, so it returns before they are demanded. Unknown options
  // and missing values have been refused by then even with --help.
  if (options.help) return options;
  if (prefix.empty() || prefix.front().empty()) {
    throw UsageError(
        "--soft-data needs the prefix of the soft rasters to write (PREFIX01.TXT ...)");
  }
  options.prefix = prefix.front();
  if (!resampling.empty()) {
    // The word goes unchanged to the warper as its -r argument, so this check also keeps GDAL's
    // other methods out.
    if (resampling.front() != "average" && resampling.front() != "bilinear") {
      throw UsageError("--resampling: \"" + resampling.front() +
                       "\" is neither average nor bilinear");
    }
    options.resampling = resampling.front();
  }
  if (sources.empty()) {
    throw UsageError("--soft-data " + options.prefix +
                     ": name the probability raster (one band per class) or one raster per class");
  }
  for (const std::string& source : sources) options.sources.emplace_back(source);
  return options;
}

// The result is indexed by class and holds the index of its band. For the legend clay, sand, silt
// and bands labelled sand, clay, silt it is 1, 0, 2. Equal counts together with the refusal of
// doubles mean that every class gets exactly one band, which run_soft_import relies on when it
// looks up a band's class.
std::vector<std::size_t> match_bands_to_classes(const std::vector<SoftBand>& bands,
                                                const std::vector<tools::SourceClass>& classes,
                                                std::string& how) {
  if (bands.size() != classes.size()) {
    throw RunError(counted(bands.size(), "band") + " for the " + std::to_string(classes.size()) +
                   " classes of the legend (" + legend_classes(classes) +
                   "): give one probability band per class");
  }
  const auto named = static_cast<std::size_t>(std::count_if(
      bands.begin(), bands.end(), [](const SoftBand& band) { return !band.label.empty(); }));
  std::vector<std::size_t> band_of(classes.size());
  // Without labels the order is all there is to go by, so the choice is stated in the report for
  // the user to check.
  if (named == 0) {
    for (std::size_t k = 0; k < classes.size(); ++k) band_of[k] = k;
    how = "no band names its class: the bands are the legend's classes in order";
    return band_of;
  }
  // A mixture is refused because an unnamed band could only be placed by guessing among the
  // classes left over.
  if (named < bands.size()) {
    for (const SoftBand& band : bands) {
      if (band.label.empty()) {
        throw RunError(band.where +
                       " names no class (no description, no CLASS metadata item) while other "
                       "bands do: name every band's class or none");
      }
    }
  }
  // For each class, the band that claimed it, so that a second claim can name both bands in the
  // error. Two different labels may collide as well, one giving the class name and the other its
  // source code.
  std::vector<std::optional<std::size_t>> taken(classes.size());
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const std::optional<std::size_t> k = named_class(bands[b].label, classes);
    if (!k) {
      throw RunError(bands[b].where + " is \"" + bands[b].label +
                     "\", which names no class of the legend (" + legend_classes(classes) + ")");
    }
    if (taken[*k]) {
      throw RunError(bands[*taken[*k]].where + " and " + bands[b].where + " both name " +
                     class_text(classes[*k]));
    }
    taken[*k] = b;
    band_of[*k] = b;
  }
  how = "the bands are the classes their names give:";
  for (std::size_t k = 0; k < classes.size(); ++k) {
    how += (k == 0 ? " " : ", ") + bands[band_of[k]].where + " -> " +
           std::to_string(classes[k].class_code);
  }
  return band_of;
}

// The steps run from cheap to costly: names, directory and memory are checked before a source is
// opened, and the bands are matched and their ranges checked before anything is resampled. The
// target's soft rasters are not touched until all values are computed.
void run_soft_import(const SoftImportOptions& options, std::ostream& out, std::ostream& warnings) {
  // The sample grid and its classes, from the import that made it.
  const std::filesystem::path target = std::filesystem::path(options.prefix).parent_path();
  // The prefix "soft/P" splits into the directory soft and the name P. A bare "P" leaves the
  // directory empty, which stands for the working directory and becomes "." below, and "soft/"
  // leaves the name empty and is refused.
  const std::string prefix_name = std::filesystem::path(options.prefix).filename().string();
  const std::string directory_text = target.empty() ? "the working directory" : target.string();
  if (prefix_name.empty()) {
    throw RunError("--soft-data " + options.prefix + ": the prefix needs a file name part");
  }
  const std::optional<tools::RunGeoreference> found =
      tools::find_georeference(target.empty() ? std::filesystem::path(".") : target);
  if (!found) {
    throw RunError("--soft-data " + options.prefix + ": no " + tools::GEOREFERENCE_FILE_NAME +
                   " in " + directory_text +
                   ": the soft data lies on the grid of a sample raster that catfield-import "
                   "made there; import the sample raster first");
  }
  const tools::RunGeoreference& grid = *found;
  if (grid.classes.empty()) {
    throw RunError(directory_text + "/" + tools::GEOREFERENCE_FILE_NAME +
                   ": names no classes, so the bands cannot be matched to them");
  }
  const std::size_t classes = grid.classes.size();
  const std::size_t cells =
      static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);

  // The names, checked before anything is read.
  std::vector<std::string> names;
  // File numbers start at 1 while class indexes start at 0: names[k] is the raster of class index
  // k when the files are written.
  for (std::size_t k = 1; k <= classes; ++k) {
    names.push_back(soft_data_file_name(prefix_name, static_cast<std::int32_t>(k)));
  }
  require_writable_directory(target);
  if (!options.force) {
    // Without --force a single existing raster stops the run, so old and new classes are not mixed
    // under one prefix.
    const std::vector<std::string> taken = existing_names(target, names);
    if (!taken.empty()) {
      throw RunError((target / taken.front()).string() +
                     ": exists; give --force to replace the soft rasters");
    }
  }
  // The warped values of every class, and the text of one raster at a time.
  const std::uint64_t needed = cells * classes * sizeof(float) + cells * 8;
  // For 1000 x 1000 cells and 4 classes the values take 16 million bytes and one raster's text
  // about 8 million, 24 million in all. Where the available memory cannot be told, the check is
  // left out.
  if (const auto available = available_memory_bytes(); available && needed > *available) {
    throw RunError("--soft-data " + options.prefix + ": " + std::to_string(classes) +
                   " probability rasters of " + std::to_string(grid.columns) + " x " +
                   std::to_string(grid.rows) + " cells need about " + memory_text(needed) +
                   " of memory, but only " + memory_text(*available) + " is available");
  }

  // The bands, in the order given.
  std::vector<Dataset> sources;
  std::vector<OpenBand> bands;
  for (const std::filesystem::path& source : options.sources) {
    // The vector keeps each dataset open to the end of the run. It may move its handles as it
    // grows, but the datasets stay where they are, so the pointers stored in bands remain valid.
    sources.push_back(open_dataset(source, GDAL_OF_RASTER));
    GDALDataset& dataset = *sources.back();
    // Called for its checks only; the grid it returns is not needed, as the warper works from the
    // source's own georeference.
    raster_grid(dataset, source, false);  // north-up, georeferenced
    const int count = dataset.GetRasterCount();
    for (int b = 1; b <= count; ++b) {
      GDALRasterBand& band = *dataset.GetRasterBand(b);
      // GDAL counts bands from 1. The band number is part of the name when the file has several
      // bands or is the only source; with one single-band file per class the path says enough.
      bands.push_back({&dataset,
                       b,
                       {source.string() + (count > 1 || options.sources.size() == 1
                                               ? " band " + std::to_string(b)
                                               : std::string()),
                        band_label(band)}});
    }
  }
  // Copied in the order of bands, so the indexes that come back from match_bands_to_classes fit
  // both vectors.
  std::vector<SoftBand> seen;
  seen.reserve(bands.size());
  for (const OpenBand& band : bands) seen.push_back(band.band);
  std::string how;
  const std::vector<std::size_t> band_of = match_bands_to_classes(seen, grid.classes, how);

  // Probabilities or percentages: the range of every band, exactly.
  double smallest = std::numeric_limits<double>::infinity();
  // The range is gathered over all bands, since the unit is decided for them together. A rare
  // class that reaches only 0.8 percent would look like a probability on its own, but another band
  // reaching 99.2 shows that both are percentages.
  double largest = -std::numeric_limits<double>::infinity();
  for (const OpenBand& band : bands) {
    std::array<double, 2> range{};
    CPLErrorReset();
    // FALSE asks for the exact range. An approximate one may come from overviews or a sample of
    // the blocks and miss the one value that decides the unit or breaks the limits.
    if (band.dataset->GetRasterBand(band.number)->ComputeRasterMinMax(FALSE, range.data()) !=
        CE_None) {
      continue;  // every cell no data
    }
    if (range[0] < 0.0) {
      throw RunError(band.band.where + ": holds " + number_text(range[0]) +
                     ", which is no probability (0 to 1) or percentage (0 to 100)");
    }
    if (range[1] > 100.0 + RANGE_TOLERANCE) {
      throw RunError(band.band.where + ": holds " + number_text(range[1]) +
                     ", which is no probability (0 to 1) or percentage (0 to 100)");
    }
    smallest = std::min(smallest, range[0]);
    largest = std::max(largest, range[1]);
  }
  // A largest value of 1.0000005 is still a probability, while 87.5 makes every band a percentage.
  // If no band has a value, largest is still minus infinity and the answer is false.
  const bool percentages = largest > 1.0 + RANGE_TOLERANCE;

  // Each source resampled onto the sample grid by GDAL's warper; cells it
  // does not reach, or reaches only on no data, take the no-data value.
  std::vector<float> values(cells * classes, -1.0F);
  // Holds one whole resampled band, not a single row, and is used again for each band.
  std::vector<float> row_values(cells);
  // GDAL's order: the left edge, the cell width, a rotation, the top edge, a rotation, and the
  // cell height, which is negative because rows run downwards from the top.
  const std::array<double, 6> transform{
      grid.x_upper_left, grid.cell_size, 0.0, grid.y_upper_left, 0.0, -grid.cell_size};
  GDALDriver* memory_driver = GetGDALDriverManager()->GetDriverByName("MEM");
  if (memory_driver == nullptr) throw RunError("GDAL has no MEM driver");
  std::vector<std::string> notes;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    GDALDataset& source = *sources[s];
    const int count = source.GetRasterCount();
    CPLErrorReset();
    // The target has as many bands as the source, and the warper pairs them by number: band b of
    // warped comes from band b of the source.
    Dataset warped(memory_driver->Create("", grid.columns, grid.rows, count, GDT_Float32, nullptr));
    if (!warped) {
      throw RunError(options.sources[s].string() +
                     ": cannot be resampled: " + gdal_reason("no memory for the resampled raster"));
    }
    warped->SetGeoTransform(const_cast<double*>(transform.data()));
    std::string grid_crs = grid.crs_wkt;
    const OGRSpatialReference* source_crs = source.GetSpatialRef();
    // A new MEM raster is filled with zeros, which would read as a probability of 0.
    // INIT_DEST=NO_DATA starts every cell at -9999 instead, so cells that the source does not
    // reach stay recognisable.
    std::vector<std::string> words{"-r",  options.resampling, "-dstnodata", "-9999",
                                   "-wo", "INIT_DEST=NO_DATA"};
    // When only one side names a system, the other is taken to share it, so that the warper has no
    // one-sided system to deal with. The assumption is reported when it is the source that lacks
    // one. When both are named, the warper converts between them.
    if (!grid_crs.empty() && source_crs == nullptr) {
      words.insert(words.end(), {"-s_srs", grid_crs});
      notes.push_back(options.sources[s].string() +
                      ": names no coordinate reference system: taken as the sample grid's");
    } else if (grid_crs.empty() && source_crs != nullptr) {
      char* text = nullptr;
      source_crs->exportToWkt(&text);
      grid_crs = text == nullptr ? "" : text;
      CPLFree(text);
    }
    if (!grid_crs.empty()) warped->SetProjection(grid_crs.c_str());
    for (int b = 1; b <= count; ++b) warped->GetRasterBand(b)->SetNoDataValue(NO_SOFT_DATA);
    // GDAL takes a null-terminated array of writable strings. The pointers lead into words, which
    // must not change until the options have been built from them.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::unique_ptr<GDALWarpAppOptions, decltype(&GDALWarpAppOptionsFree)> warp_options(
        GDALWarpAppOptionsNew(argv.data(), nullptr), &GDALWarpAppOptionsFree);
    GDALDatasetH source_handle = GDALDataset::ToHandle(&source);
    int usage_error = 0;
    CPLErrorReset();
    // The destination is the open raster, so the path argument is null. On success GDALWarp
    // returns that same dataset, which warped still owns, so the result is only compared with
    // null.
    if (!warp_options || GDALWarp(nullptr, GDALDataset::ToHandle(warped.get()), 1, &source_handle,
                                  warp_options.get(), &usage_error) == nullptr) {
      throw RunError(options.sources[s].string() + ": cannot be resampled onto the sample grid: " +
                     gdal_reason("GDAL's warper failed"));
    }
    // Finding the class of a band needs no end test, because the matching gave every opened band
    // to exactly one class. Files may hold the classes in any order; k decides where the values
    // go.
    for (int b = 1; b <= count; ++b) {
      // The class of this band.
      std::size_t k = 0;
      while (bands[band_of[k]].dataset != &source || bands[band_of[k]].number != b) ++k;
      CPLErrorReset();
      if (warped->GetRasterBand(b)->RasterIO(GF_Read, 0, 0, grid.columns, grid.rows,
                                             row_values.data(), grid.columns, grid.rows,
                                             GDT_Float32, 0, 0, nullptr) != CE_None) {
        throw RunError(options.sources[s].string() + ": cannot read the resampled band " +
                       std::to_string(b) + ": " + gdal_reason("read error"));
      }
      for (std::size_t cell = 0; cell < cells; ++cell) {
        const float value = row_values[cell];
        // A cell that fails any of these tests keeps the -1 it was created with. The comparison is
        // made in float, the type the band was read in, and -9999 is exact in it.
        if (std::isfinite(value) && value != static_cast<float>(NO_SOFT_DATA) && value >= 0.0F) {
          values[cell * classes + k] = percentages ? value / 100.0F : value;
        }
      }
    }
  }

  // A cell with soft data has every class's value; its values are scaled
  // to sum to 1.
  std::size_t with_data = 0;
  std::size_t partial = 0;
  std::size_t strayed = 0;
  double least_sum = std::numeric_limits<double>::infinity();
  double most_sum = 0.0;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    // Points at the cell's run of values, one per class, which is changed in place.
    float* p = values.data() + cell * classes;
    double total = 0.0;
    std::size_t present = 0;
    for (std::size_t k = 0; k < classes; ++k) {
      if (p[k] >= 0.0F) {
        ++present;
        total += static_cast<double>(p[k]);
      }
    }
    // A cell needs every class, since a missing one cannot be told from a probability of 0. A
    // total of 0 is dropped too, because scaling would divide by it, but it is not counted as
    // partial.
    if (present < classes || !(total > 0.0)) {
      if (present > 0 && present < classes) ++partial;
      // Clears the values that were present as well, so that the cell is written as no data in
      // every class's raster and not in some only.
      std::fill(p, p + classes, -1.0F);
      continue;
    }
    ++with_data;
    // A sum of 0.995 is scaled without a word, as rounding in the source explains it. A sum of
    // 0.95 is scaled just the same, but counted and reported.
    if (std::abs(total - 1.0) > SUM_TOLERANCE) {
      ++strayed;
      least_sum = std::min(least_sum, total);
      most_sum = std::max(most_sum, total);
    }
    // Values of 0.2, 0.3 and 0.3 sum to 0.8 and become 0.25, 0.375 and 0.375.
    for (std::size_t k = 0; k < classes; ++k) {
      p[k] = static_cast<float>(static_cast<double>(p[k]) / total);
    }
  }
  // Stops before anything is written, so a source beside the sample area does not leave, or with
  // --force put in place of good rasters, files of no data alone.
  if (with_data == 0) {
    throw RunError("--soft-data " + options.prefix +
                   ": no cell of the sample grid has a value of every class (does the source "
                   "cover the sample raster's area?)");
  }
  if (strayed > 0) {
    warnings << "catfield-import: warning: " << counted(strayed, "cell")
             << " of soft data had values summing to " << sum_text(least_sum) << " to "
             << sum_text(most_sum) << ", not 1: scaled to sum to 1 (are the bands the "
             << "probabilities of every class?)\n";
  }

  // The rasters, staged and then moved into place together.
  {
    // The staging directory lies inside the target, so the finished rasters need not cross to
    // another file system when they are moved. A failure while one is being written leaves the
    // rasters already in the target as they were.
    const StagingDirectory staging(target.empty() ? std::filesystem::path(".") : target,
                                   ".catfield-import-");
    for (std::size_t k = 0; k < classes; ++k) {
      // Each text is built, written and dropped before the next, which is why the memory estimate
      // above counts the text of one raster only.
      create_new_file(staging / names[k], soft_raster_text(grid, values, classes, k));
    }
    staging.publish_files(target.empty() ? std::filesystem::path(".") : target, names, {},
                          options.force);
  }

  // The report.
  out << "soft data for " << grid.samples_file << ": " << grid.columns << " x " << grid.rows
      << " cells of " << number_text(grid.cell_size) << ", CRS " << crs_label(grid.crs_wkt) << ", "
      << classes << " classes\n";
  out << how << "\n";
  for (const std::string& note : notes) out << note << "\n";
  // The extremes are those of the source bands before resampling, so they let the user judge
  // whether the values were rightly read as percentages.
  if (percentages) {
    out << "values read as percentages (" << number_text(smallest) << " to " << number_text(largest)
        << ")\n";
  }
  out << "resampled onto the sample grid by " << options.resampling << "\n";
  out << "cells: " << with_data << " with soft data, " << cells - with_data
      << " without (beyond the source or on its no data";
  // These cells are part of the count without soft data just before, not an addition to it.
  if (partial > 0) out << "; " << partial << " of them with no data in some bands only";
  out << ")";
  if (strayed > 0) out << "; " << strayed << " scaled to sum to 1";
  out << "\nwrote " << (target / names.front()).string() << " to "
      << (target / names.back()).string() << "\n";
}

}  // namespace catfield::import_tool
