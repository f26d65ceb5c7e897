// Opens a catfield-report page in headless chromium, off the network, and
// fails unless every image loads, no console error or page error occurs, no
// request leaves the report folder, and the legend and both charts are drawn.
// Usage: node check_report.mjs CHROMIUM REPORT_HTML SCREENSHOT_PNG
// Exit status: 0 a sound page, 1 a faulty page, 2 a usage mistake, 3 the
// browser could not be driven.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [executablePath, reportPath, screenshotPath] = process.argv.slice(2);
if (!executablePath || !reportPath || !screenshotPath) {
  console.error("usage: node check_report.mjs CHROMIUM REPORT_HTML SCREENSHOT_PNG");
  process.exit(2);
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
