// The README's picture of a sweep's page, as headless chromium draws it in
// the light scheme: from the top of the page to the end of the learning
// curves (the header, the failures, the table from its first column, the
// curves and their legend). Fails, writing nothing, when the page asked
// for anything, wrote to the console or did not draw every job.
//   node picture.mjs PAGE PNG
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, startBrowser, stopBrowser } from "../../tests/page/browser/chromium.mjs";

const [file, png] = process.argv.slice(2);
// Wide enough for the settings' columns and the first results, narrow
// enough that the text stays readable in the README.
const WIDTH = 1180;
const started = await startBrowser(fs.mkdtempSync(path.join(os.tmpdir(), "tormil-picture-")));
let failure = null;
try {
  const { page, requests, consoleLines } = await openPage(started.browser, file);
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
  await page.setViewport({ width: WIDTH, height: 900 });
  const drawn = await page.evaluate(() => {
    const view = document.getElementById("table-view");
    view.scrollTo(0, 0);
    window.scrollTo(0, 0);
    const jobs = JSON.parse(document.getElementById("sweep-data").textContent).jobs.length;
    return {
      jobs,
      rows: document.querySelectorAll("#job-table tbody tr.job-row").length,
      curves: new Set([...document.querySelectorAll("#curve-chart path.curve")].map((p) => p.dataset.job)).size,
      bottom: Math.ceil(document.getElementById("curves").getBoundingClientRect().bottom),
      width: document.documentElement.clientWidth,
    };
  });
  if (requests.length > 0) failure = `the page asked for ${requests.join(", ")}`;
  else if (consoleLines.length > 0) failure = `the page wrote to the console: ${consoleLines.join(" | ")}`;
  else if (drawn.rows !== drawn.jobs || drawn.curves === 0) failure = `the page drew ${drawn.rows} rows of ${drawn.jobs} jobs and ${drawn.curves} curves`;
  else {
    await page.screenshot({ path: png, clip: { x: 0, y: 0, width: drawn.width, height: drawn.bottom + 12 } });
    console.log(`${png}: ${drawn.width} x ${drawn.bottom + 12}, ${drawn.jobs} jobs, ${drawn.curves} curves, ${fs.statSync(png).size} bytes`);
  }
  await page.close();
} finally {
  await stopBrowser(started);
}
if (failure) {
  console.error(`picture: ${failure}`);
  process.exit(1);
}
