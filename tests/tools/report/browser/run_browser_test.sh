#!/usr/bin/env bash
# Runs catfield on a copy of an example, then catfield-report on the run, then
# checks report.html in headless chromium. Exits 77 (skipped) only where
# chromium is not installed; any other gap in the setup is a failure.
# Usage: run_browser_test.sh CATFIELD CATFIELD_REPORT EXAMPLE_DIR SCREENSHOT_PNG
#        run_browser_test.sh --imported CATFIELD CATFIELD_REPORT CATFIELD_IMPORT
#          CATFIELD_ESTIMATE LANDCOVER_DIR SCREENSHOT_PNG
#        run_browser_test.sh --faulty-page PAGE_DIR SCREENSHOT_PNG
# The second form imports the field points of the land-cover example on the
# grid of its map, fits the parameters, runs catfield and reports the run
# checked against the map itself; the page must then show the sidecar's
# colours, names, CRS and cell size. The third form checks the checker: it
# must reject the faulty page.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
faulty_page=""
imported=""
if [[ "${1:-}" == "--faulty-page" ]]; then
  faulty_page="$(realpath "$2")"
  screenshot="$(realpath -m "$3")"
elif [[ "${1:-}" == "--imported" ]]; then
  imported=yes
  catfield="$(realpath "$2")"
  catfield_report="$(realpath "$3")"
  catfield_import="$(realpath "$4")"
  catfield_estimate="$(realpath "$5")"
  example="$(realpath "$6")"
  screenshot="$(realpath -m "$7")"
else
  catfield="$(realpath "$1")"
  catfield_report="$(realpath "$2")"
  example="$(realpath "$3")"
  screenshot="$(realpath -m "$4")"
fi

# CATFIELD_CHROMIUM names a browser installed elsewhere; else chromium on PATH.
chromium_path="${CATFIELD_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
if [[ -z "$chromium_path" || ! -x "$chromium_path" ]]; then
  echo "SKIPPED: chromium is not installed here (scripts/install-deps.sh installs Debian's" \
    "chromium); the report page was not checked in a browser."
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "FAILED: chromium is installed but node is not: run scripts/install-deps.sh" >&2
  exit 1
fi
if [[ ! -d "$here/node_modules/playwright-core" ]]; then
  echo "FAILED: playwright-core is missing in $here: run scripts/install-deps.sh" >&2
  exit 1
fi

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/catfield-report-browser-XXXXXX")"
trap 'rm -rf "$run_dir"' EXIT

if [[ -n "$faulty_page" ]]; then
  cp -r "$faulty_page" "$run_dir/report"
  status=0
  node "$here/check_report.mjs" "$chromium_path" "$run_dir/report/report.html" "$screenshot" ||
    status=$?
  if ((status == 1)); then
    echo "the browser check rejects the faulty page, as it should"
    exit 0
  fi
  echo "FAILED: the browser check gave status $status on a faulty page (1 expected)" >&2
  exit 1
fi

if [[ -n "$imported" ]]; then
  (
    cd "$run_dir"
    "$catfield_import" "$example/field_points.csv" --like "$example/landcover.tif" \
      --legend "$example/classes.txt" >/dev/null
    "$catfield_estimate" >/dev/null 2>&1
    "$catfield" >/dev/null
  )
  "$catfield_report" --reference "$example/landcover.tif" "$run_dir"
  node "$here/check_report.mjs" "$chromium_path" "$run_dir/report/report.html" "$screenshot" \
    "$run_dir/GEOREFERENCE.json"
  exit
fi

cp "$example"/PARAMETERS.TXT "$example"/SAMPLES.TXT "$run_dir/"
(cd "$run_dir" && "$catfield" >/dev/null)
"$catfield_report" "$run_dir"
node "$here/check_report.mjs" "$chromium_path" "$run_dir/report/report.html" "$screenshot"
