// Times how long a sweep's page takes to become usable in headless
// chromium: from the start of navigation until its script has drawn the
// table and the curves (its "sweep-page-ready" mark), and the wall time of
// the whole open, each RUNS times in a fresh tab; prints the median, minimum
// and maximum of each.
//   node bench/page_open.mjs PAGE [RUNS]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, startBrowser, stopBrowser } from "../tests/page/browser/chromium.mjs";

const [file, runsText] = process.argv.slice(2);
const runs = Number(runsText || 7);
const started = await startBrowser(fs.mkdtempSync(path.join(os.tmpdir(), "tormil-bench-chromium-")));
const ready = [];
const wall = [];
try {
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const { page, requests, consoleLines } = await openPage(started.browser, file);
    wall.push(performance.now() - t0);
    ready.push(await page.evaluate(() => performance.getEntriesByName("sweep-page-ready")[0].startTime));
    if (requests.length > 0 || consoleLines.length > 0) throw new Error(`requests ${requests} console ${consoleLines}`);
    await page.close();
  }
} finally {
  await stopBrowser(started);
}
const stats = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return `median ${(s[Math.floor(s.length / 2)] / 1000).toFixed(2)} s (min ${(s[0] / 1000).toFixed(2)}, max ${(s[s.length - 1] / 1000).toFixed(2)})`;
};
console.log(`page ${path.basename(file)}: ${(fs.statSync(file).size / 1e6).toFixed(1)} MB, ${runs} opens`);
console.log(`  usable (navigation start to table and curves drawn): ${stats(ready)}`);
console.log(`  whole open, tab to ready: ${stats(wall)}`);
