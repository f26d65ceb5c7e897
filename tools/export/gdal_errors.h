// GDAL's failures while writing a file, caught through GDAL's error handler
// so that each becomes one RunError naming the file.
#pragma once

#include <cpl_error.h>

#include <filesystem>
#include <string>

#include "core/run_error.h"

namespace catfield::export_tool {

// Collects the first failure GDAL reports while it lives.
class GdalErrorCapture {
 public:
  GdalErrorCapture() { CPLPushErrorHandlerEx(&GdalErrorCapture::handle, this); }
  ~GdalErrorCapture() { CPLPopErrorHandler(); }
  GdalErrorCapture(const GdalErrorCapture&) = delete;
  GdalErrorCapture& operator=(const GdalErrorCapture&) = delete;

  // Throws when a failure was reported, or when `ok` is false.
  void check(bool ok, const std::filesystem::path& path, const std::string& step) const {
    if (ok && message_.empty()) return;
    throw RunError(path.string() + ": " + step + " failed" +
                   (message_.empty() ? std::string() : ": " + message_));
  }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalErrorCapture*>(CPLGetErrorHandlerUserData());
    if (level >= CE_Failure && self->message_.empty()) self->message_ = message;
  }
  std::string message_;
};

}  // namespace catfield::export_tool
