// The stacks of --stack, written with GDAL from the single-band GeoTIFFs the
// export has just written.
#include "export/stack_files.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/run_error.h"
#include "export/gdal_errors.h"

namespace catfield::export_tool {
namespace {

// Builds the two kinds of stack from finished single-band GeoTIFFs. The probability stack copies
// the cells of every file into one compressed multi-band GeoTIFF, while the realization stack is a
// virtual raster that only refers to its files, so these must stay readable beside it. In both,
// band i + 1 comes from entry i of the list, and an empty list writes nothing. The source files
// must be closed before either function runs, and a stack is complete only once its dataset has
// been closed and the error capture checked after that.
struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using DatasetPointer = std::unique_ptr<GDALDataset, DatasetCloser>;

DatasetPointer open_band_file(const std::filesystem::path& path, const GdalErrorCapture& errors) {
  DatasetPointer dataset(static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly)));
  errors.check(dataset != nullptr && dataset->GetRasterCount() == 1, path, "opening the GeoTIFF");
  return dataset;
}

// Rows copied at a time, as the single-band writers gather them.
constexpr int COPY_ROWS = 256;
// Both sides must exceed this for tiling: 257 x 300 cells are tiled, 256 x 300 are written in
// strips. It equals COPY_ROWS, so each copy step of a tiled stack fills whole rows of tiles.
constexpr int TILE_SIZE = 256;

}  // namespace

void write_probability_stack(const std::filesystem::path& path,
                             const std::vector<std::filesystem::path>& bands) {
  // Declared before the datasets and so destroyed after them: errors raised while they close, also
  // when an exception unwinds, still reach the capture.
  const GdalErrorCapture errors;
  if (bands.empty()) return;
  const DatasetPointer first = open_band_file(bands.front(), errors);
  const int columns = first->GetRasterXSize();
  const int rows = first->GetRasterYSize();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  errors.check(driver != nullptr, path, "finding GDAL's GTiff driver");
  CPLStringList options;
  options.SetNameValue("COMPRESS", "DEFLATE");
  // Predictor 3 is the floating-point one and fits only because every band is Float32.
  options.SetNameValue("PREDICTOR", "3");
  options.SetNameValue("BIGTIFF", "IF_SAFER");
  // Bands are filled one after another. With pixel interleaving each block would hold cells of all
  // bands, and compressed blocks would have to be written again for every band.
  options.SetNameValue("INTERLEAVE", "BAND");
  if (columns > TILE_SIZE && rows > TILE_SIZE) {
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", std::to_string(TILE_SIZE).c_str());
    options.SetNameValue("BLOCKYSIZE", std::to_string(TILE_SIZE).c_str());
  }
  DatasetPointer stack(driver->Create(path.c_str(), columns, rows, static_cast<int>(bands.size()),
                                      GDT_Float32, options.List()));
  errors.check(stack != nullptr, path, "creating the GeoTIFF");
  std::array<double, 6> transform{};
  errors.check(first->GetGeoTransform(transform.data()) == CE_None &&
                   stack->SetGeoTransform(transform.data()) == CE_None,
               path, "setting the geotransform");
  const char* wkt = first->GetProjectionRef();
  if (wkt != nullptr && *wkt != '\0') {
    errors.check(stack->SetProjection(wkt) == CE_None, path,
                 "setting the coordinate reference system");
  }
  std::vector<float> cells(static_cast<std::size_t>(columns) * COPY_ROWS);
  for (std::size_t index = 0; index < bands.size(); ++index) {
    // The first file is already open and is reused; source is null for index 0 and must not be
    // dereferenced then.
    const DatasetPointer source = index == 0 ? nullptr : open_band_file(bands[index], errors);
    GDALDataset& from = index == 0 ? *first : *source;
    // The buffer and the stack are sized from the first file, so another size would read or write
    // outside the raster.
    errors.check(from.GetRasterXSize() == columns && from.GetRasterYSize() == rows, bands[index],
                 "stacking a raster of another size");
    GDALRasterBand* in = from.GetRasterBand(1);
    GDALRasterBand* out = stack->GetRasterBand(static_cast<int>(index) + 1);
    out->SetDescription(in->GetDescription());
    errors.check(out->SetMetadata(in->GetMetadata()) == CE_None, path, "setting the metadata");
    int has_nodata = 0;
    const double nodata = in->GetNoDataValue(&has_nodata);
    if (has_nodata != 0) {
      errors.check(out->SetNoDataValue(nodata) == CE_None, path, "setting the no-data value");
    }
    // The last step takes what is left: 600 rows are copied as 256, 256 and 88.
    for (int row = 0; row < rows; row += COPY_ROWS) {
      const int count = std::min(COPY_ROWS, rows - row);
      errors.check(in->RasterIO(GF_Read, 0, row, columns, count, cells.data(), columns, count,
                                GDT_Float32, 0, 0, nullptr) == CE_None,
                   bands[index], "reading the cells");
      errors.check(out->RasterIO(GF_Write, 0, row, columns, count, cells.data(), columns, count,
                                 GDT_Float32, 0, 0, nullptr) == CE_None,
                   path, "writing the cells");
    }
    errors.check(out->FlushCache(false) == CE_None, path, "writing the cells");
  }
  // Closing writes what GDAL still holds and the deleter returns no result, so the dataset is
  // closed here, ahead of the check, rather than by its destructor.
  stack.reset();
  errors.check(true, path, "closing the GeoTIFF");
}

void write_realization_stack(const std::filesystem::path& path,
                             const std::vector<std::filesystem::path>& files) {
  const GdalErrorCapture errors;
  if (files.empty()) return;
  CPLStringList arguments;
  // Gives each file its own band; without it GDAL would lay the files over one another in a single
  // band.
  arguments.AddString("-separate");
  GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(arguments.List(), nullptr);
  errors.check(options != nullptr, path, "preparing the virtual raster");
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::filesystem::path& file : files) names.push_back(file.string());
  std::vector<const char*> name_list;
  name_list.reserve(names.size());
  // The pointers are taken only after names is complete, since a growing vector may move its
  // strings, and names must outlive the GDALBuildVRT call.
  for (const std::string& name : names) name_list.push_back(name.c_str());
  int usage_error = 0;
  DatasetPointer stack(
      GDALDataset::FromHandle(GDALBuildVRT(path.c_str(), static_cast<int>(name_list.size()),
                                           nullptr, name_list.data(), options, &usage_error)));
  // Freed before the checks, which may throw.
  GDALBuildVRTOptionsFree(options);
  errors.check(stack != nullptr && usage_error == 0, path, "building the virtual raster");
  // GDAL can skip an input with just a warning, which would leave fewer bands than files and shift
  // the later ones.
  errors.check(stack->GetRasterCount() == static_cast<int>(files.size()), path,
               "building the virtual raster");
  // Every realization shares the export's one colour table and names.
  const DatasetPointer first = open_band_file(files.front(), errors);
  GDALRasterBand* classes = first->GetRasterBand(1);
  for (std::size_t index = 0; index < files.size(); ++index) {
    GDALRasterBand* band = stack->GetRasterBand(static_cast<int>(index) + 1);
    band->SetDescription(files[index].stem().c_str());
    // Null for Int16 and Int32 class rasters, whose colours and names are in the attribute table
    // alone; their bands get just a description. The table belongs to first, which stays open
    // through the loop.
    if (GDALColorTable* colours = classes->GetColorTable()) {
      errors.check(band->SetColorInterpretation(GCI_PaletteIndex) == CE_None &&
                       band->SetColorTable(colours) == CE_None,
                   path, "setting the colour table");
    }
    if (char** names_of_classes = classes->GetCategoryNames()) {
      errors.check(band->SetCategoryNames(names_of_classes) == CE_None, path,
                   "setting the category names");
    }
  }
  stack.reset();
  errors.check(true, path, "writing the virtual raster");
}

}  // namespace catfield::export_tool
