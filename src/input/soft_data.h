// Soft data: for every cell of the sample raster, a probability of each
// class from a secondary source (a classified image, a classifier's class
// probabilities, an older map), read from K rasters in the layout of the
// probability rasters a run writes: PREFIX01.TXT for class 1 to PREFIXkk.TXT
// for class K, each with the six header lines (ncols, nrows, xllcorner,
// yllcorner, cellsize, NODATA_value) and then nrows lines of ncols values.
// A cell whose values are all the NODATA_value (or that sum to 0) has no
// soft data.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace catfield {

struct SoftData {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::int32_t class_count = 0;
  // Per cell in scan order, the K probabilities side by side, scaled to sum
  // to 1 where they do not already within the rounding of four decimals;
  // all 0 for a cell without soft data.
  std::vector<float> probabilities;
  // 1 for a cell with soft data.
  std::vector<std::uint8_t> present;
  // How far the soft probabilities are trusted: the power of the ratio of
  // soft probability to prior, 0 to 4 in quarters.
  double weight = 1.0;
  // How the probabilities are read. As probabilities of the class given the
  // secondary data (false, what a calibrated classifier gives, the class
  // shares included), they are weighed against the prior p: (s / p)^W. As
  // likelihoods of the secondary data given the class (true, a source whose
  // probabilities ignore the class shares, such as a confusion matrix's
  // rows), the prior is already in the neighbours' distribution: s^W, which
  // is (q / p)^W for the calibrated q = s p / sum(s p).
  bool likelihoods = false;

  bool empty() const { return class_count == 0; }
  const float* cell(std::int32_t column, std::int32_t row) const {
    return probabilities.data() +
           (static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
            static_cast<std::size_t>(column - 1)) *
               static_cast<std::size_t>(class_count);
  }
  bool has(std::int32_t column, std::int32_t row) const {
    return present[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                   static_cast<std::size_t>(column - 1)] != 0;
  }
};

// The file name of class k (1-based) for a prefix: PREFIX01.TXT.
std::string soft_data_file_name(const std::string& prefix, std::int32_t class_code);

// Reads the raster of class k (1-based) from `in` into the data, which must
// have been sized (columns, rows, class_count) before; file_name is used in
// messages. Throws RunError naming the file, the line and the value for a
// header that is not the layout's, a size other than the sample's, a value
// that is not a number, or a probability outside 0 to 1.
void parse_soft_raster(std::istream& in, const std::string& file_name, std::int32_t class_code,
                       SoftData& data);

// Makes the data ready from its probabilities as given (negative or NaN
// where a class has none): a cell with none of any class, or only zeros,
// has no soft data; the others are scaled to sum to 1 where they do not
// already within the rounding of four decimals.
void finish_soft_cells(SoftData& data);

// Reads PREFIX01.TXT to PREFIXkk.TXT for a sample of columns x rows, and
// makes them ready as finish_soft_cells does.
SoftData read_soft_data(const std::string& prefix, std::int32_t columns, std::int32_t rows,
                        std::int32_t class_count);

}  // namespace catfield
