// How each class of a run is drawn and named on the page: the colour and name
// the run's legend gives it (a --legend file, else the georeference or
// LEGEND.TXT that catfield-import wrote), and the palette's colour for a class
// that the legend gives none, so that a class looks as it does in the GIS.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "common/georeference_sidecar.h"
#include "palette.h"

namespace catfield::report {

struct ClassStyle {
  Rgba colour;
  std::string name;                         // empty: the legend names it not
  std::optional<std::int32_t> source_code;  // its code in the source data, when imported
};

struct ClassStyles {
  std::vector<ClassStyle> classes;  // classes 1..K at 0..K-1

  const ClassStyle& at(std::int32_t k) const { return classes[static_cast<std::size_t>(k - 1)]; }
  // "Forest (class 3)", or "class 3" for a class without a name.
  std::string caption(std::int32_t k) const;
  // "3 Forest", or "class 3": for tight places such as a chart's legend.
  std::string label(std::int32_t k) const;
  // The colours of classes 1..K in order.
  std::vector<Rgba> colours() const;
};

// Classes 1..K in the palette's colours and without names.
ClassStyles palette_styles(std::int32_t class_count);

// The names, colours and source codes of an imported run's classes.
void apply_source_classes(ClassStyles& styles, const std::vector<tools::SourceClass>& classes);

// Reads a legend of the run's classes, one per line, "CLASS [#RRGGBB] NAME"
// with CLASS from 1 to K (the layout of the LEGEND.TXT that catfield-import
// writes and catfield-export reads), and gives each listed class its name
// and, where the line has one, its colour. Lines for code 0 and K + 1 (no
// class, a failed draw), which an export legend may hold, are passed over. Throws RunError naming
// the file, line and text of a line that is malformed, names a class that is not 1..K, or repeats a
// class.
void apply_legend(ClassStyles& styles, std::istream& in, const std::string& file_name);

}  // namespace catfield::report
