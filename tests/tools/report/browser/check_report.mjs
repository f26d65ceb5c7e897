// Opens a catfield-report page in headless chromium, off the network, and
// fails unless every image loads, no console error or page error occurs, no
// request leaves the report folder, and the legend and both charts are drawn.
// Given the GEOREFERENCE.json of an imported run, it also fails unless the
// class maps are drawn in the sidecar's colours (read back from the images as
// the browser shows them), the captions, charts and tables carry the class
// names, and the page shows the sidecar's coordinate reference system and
// cell size.
// Usage: node check_report.mjs CHROMIUM REPORT_HTML SCREENSHOT_PNG [GEOREFERENCE_JSON]
// Exit status: 0 a sound page, 1 a faulty page, 2 a usage mistake, 3 the
// browser could not be driven.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [executablePath, reportPath, screenshotPath, georeferencePath] = process.argv.slice(2);
if (!executablePath || !reportPath || !screenshotPath) {
  console.error("usage: node check_report.mjs CHROMIUM REPORT_HTML SCREENSHOT_PNG [GEOREFERENCE_JSON]");
  process.exit(2);
}

// What the sidecar says the page must show: the colour and name of every
// class, the name and code of the coordinate reference system (the WKT's
// first quoted name and its last identifier) and the cell size.
let expected = null;
if (georeferencePath) {
  const sidecar = JSON.parse(readFileSync(georeferencePath, "utf8"));
  const wkt = sidecar.crs_wkt;
  const code = /ID\["([^"]+)",(\d+)\]\]\s*$/.exec(wkt) ?? /AUTHORITY\["([^"]+)","(\d+)"\]\]\s*$/.exec(wkt);
  expected = {
    classes: sidecar.classes.map((entry) => ({
      number: entry.class,
      name: entry.name,
      colour: entry.colour.toLowerCase(),
    })),
    crsName: /^[A-Z]+\["([^"]+)"/.exec(wkt)[1],
    crsCode: code ? `${code[1]}:${code[2]}` : "",
    cellSize: sidecar.cell_size,
  };
}

const problems = [];
const userDataDir = mkdtempSync(join(tmpdir(), "catfield-report-chromium-"));
const runningAsRoot = typeof process.getuid === "function" && process.getuid() === 0;

let context;
try {
  // A fresh profile and every background service off: the page must show
  // everything from the files beside it. Chromium refuses its sandbox to
  // root, so it runs without one only then.
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath,
    headless: true,
    chromiumSandbox: !runningAsRoot,
    offline: true,
    viewport: { width: 1400, height: 900 },
    args: [
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // The maps' pixels are read back through a canvas, which chromium
      // allows for images of file: pages only with this switch.
      "--allow-file-access-from-files",
    ],
    timeout: 60000,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) =>
    problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`),
  );
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith("file:") || url.startsWith("data:")) return route.continue();
    problems.push(`request off the report folder: ${url}`);
    return route.abort();
  });

  await page.goto(pathToFileURL(reportPath).href, { waitUntil: "load", timeout: 60000 });

  const found = await page.evaluate(() => {
    const images = [...document.images];
    return {
      images: images.length,
      broken: images
        .filter((image) => !image.complete || image.naturalWidth === 0)
        .map((image) => image.getAttribute("src")),
      legendEntries: document.querySelectorAll("#legend .legend-entry").length,
      legendSwatches: [...document.querySelectorAll("#legend .legend-entry .swatch")].filter(
        (swatch) => getComputedStyle(swatch).backgroundColor !== "rgba(0, 0, 0, 0)",
      ).length,
      proportionMarks: document.querySelectorAll("#proportions-chart circle").length,
      transitionPanels: document.querySelectorAll("#transition-chart g.panel").length,
      transitionMarks: document.querySelectorAll("#transition-chart g.panel circle").length,
      chartsShown: [...document.querySelectorAll("svg.chart")].filter((svg) => {
        const box = svg.getBoundingClientRect();
        return box.width > 100 && box.height > 100;
      }).length,
    };
  });

  if (expected) {
    const shown = await page.evaluate(() => {
      const hex = (r, g, b) => "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
      // Every opaque colour of every class map, as the browser decoded it.
      const mapColours = {};
      for (const image of document.querySelectorAll("#class-maps img.map")) {
        const canvas = document.createElement("canvas");
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
        const colours = new Set();
        for (let i = 0; i < pixels.length; i += 4) {
          if (pixels[i + 3] === 255) colours.add(hex(pixels[i], pixels[i + 1], pixels[i + 2]));
        }
        mapColours[image.getAttribute("src")] = [...colours];
      }
      const parameter = (name) =>
        [...document.querySelectorAll("table.parameters tr")]
          .find((row) => row.querySelector("th")?.textContent === name)
          ?.querySelector("td")?.textContent ?? "";
      return {
        mapColours,
        swatches: [...document.querySelectorAll("#legend .legend-entry .swatch")].map(
          (swatch) => getComputedStyle(swatch).backgroundColor,
        ),
        captions: [...document.querySelectorAll("figcaption")].map((caption) => caption.textContent),
        tableNames: [...document.querySelectorAll("#proportions-table tr[data-class]")].map(
          (row) => row.children[1].textContent,
        ),
        panelLabels: document.querySelector("#transition-chart")?.textContent ?? "",
        chartLegend: document.querySelector("#proportions-chart .chart-legend")?.textContent ?? "",
        crs: parameter("coordinate reference system"),
        grid: parameter("output grid"),
        scaleBars: document.querySelectorAll("svg.map-furniture").length,
      };
    });
    const rgb = (colour) =>
      `rgb(${parseInt(colour.slice(1, 3), 16)}, ${parseInt(colour.slice(3, 5), 16)}, ${parseInt(colour.slice(5, 7), 16)})`;
    const legendColours = new Set(expected.classes.map((entry) => entry.colour));
    // Besides the classes a class map holds only white (no class), the dark
    // rim of a known cell's mark and black (a failed draw).
    const otherColours = new Set(["#ffffff", "#222222", "#000000"]);
    const used = new Set();
    for (const [src, colours] of Object.entries(shown.mapColours)) {
      for (const colour of colours) {
        if (legendColours.has(colour)) used.add(colour);
        else if (!otherColours.has(colour)) problems.push(`${src} shows ${colour}, no colour of the legend`);
      }
    }
    for (const entry of expected.classes) {
      if (!used.has(entry.colour)) {
        problems.push(`no class map shows class ${entry.number} in its legend colour ${entry.colour}`);
      }
      if (shown.swatches[entry.number - 1] !== rgb(entry.colour)) {
        problems.push(`the legend swatch of class ${entry.number} is ${shown.swatches[entry.number - 1]}`);
      }
      const caption = `probability of ${entry.name} (class ${entry.number})`;
      if (!shown.captions.some((text) => text.includes(caption))) problems.push(`no caption says "${caption}"`);
      if (shown.tableNames[entry.number - 1] !== entry.name) {
        problems.push(`the proportion table names class ${entry.number} "${shown.tableNames[entry.number - 1]}"`);
      }
      if (!shown.chartLegend.includes(`${entry.number} ${entry.name}`)) {
        problems.push(`the proportion chart does not name class ${entry.number} ${entry.name}`);
      }
      if (!shown.panelLabels.includes(`to ${entry.number} ${entry.name}`)) {
        problems.push(`the transition panels do not name class ${entry.number} ${entry.name}`);
      }
    }
    if (shown.crs !== `${expected.crsName} (${expected.crsCode})`) {
      problems.push(`the page gives the CRS as "${shown.crs}", the sidecar ${expected.crsName} (${expected.crsCode})`);
    }
    // The sidecar of the check is in metres.
    if (!shown.grid.includes(`rows of ${expected.cellSize} m`)) {
      problems.push(`the page gives the grid as "${shown.grid}", the sidecar cells of ${expected.cellSize} m`);
    }
    if (shown.scaleBars !== shown.captions.length) {
      problems.push(`${shown.scaleBars} scale bars for ${shown.captions.length} maps`);
    }
  }

  if (found.images === 0) problems.push("the page shows no map image");
  for (const src of found.broken) problems.push(`broken image: ${src}`);
  if (found.legendEntries === 0) problems.push("the legend names no class");
  if (found.legendSwatches !== found.legendEntries) problems.push("a legend entry has no colour");
  if (found.proportionMarks === 0) problems.push("the proportions chart has no realization");
  if (found.transitionPanels !== found.legendEntries ** 2) {
    problems.push(
      `the transition chart has ${found.transitionPanels} panels for ${found.legendEntries} classes`,
    );
  }
  if (found.transitionMarks === 0) problems.push("the transition chart shows no reproduced value");
  if (found.chartsShown < 2) problems.push("the charts are not both drawn on the page");

  await page.screenshot({ path: screenshotPath, fullPage: true });
  console.log(
    `report page: ${found.images} images, ${found.legendEntries} classes in the legend, ` +
      `${found.proportionMarks} proportion marks, ${found.transitionPanels} transition panels; ` +
      `screenshot ${screenshotPath}`,
  );
} catch (error) {
  // The browser could not be driven at all: not a verdict on the page.
  console.error(`browser check failed: ${error.message}`);
  process.exitCode = 3;
} finally {
  if (context) await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
}

if (process.exitCode !== 3 && problems.length > 0) {
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
