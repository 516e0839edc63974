// Drives the sweep's page in Debian's chromium, started here and stopped by
// its process id, and checks what a person would see and do with it.
//
//   node page_test.mjs small PAGE SWEEP_DIR SCREENSHOT
//       the test sweep: the header's counts against its records, one row
//       per job, the table opened at its first column, sorting, filtering,
//       a row's curve against its log, names with markup shown as text,
//       legible colours in the light and the dark scheme and on paper, a
//       printed page that cuts nothing off, no request, a silent console;
//       leaves a screenshot
//   node page_test.mjs large PAGE JOBS
//       a page of many jobs becomes usable: the table (only the rows in
//       view) and the curves drawn, the last row reached by scrolling,
//       every row on paper; and the page is under 30 MB
//
// Chromium is TORMIL_CHROMIUM or chromium on PATH. Exits 0 when every check
// holds, 1 with the failures listed otherwise.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, startBrowser, stopBrowser } from "./chromium.mjs";

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
}

const rowJobs = (page) => page.$$eval("#job-table tbody tr.job-row",
  (rows) => rows.map((r) => Number(r.dataset.job)));
const columnIndex = (page, key) => page.$$eval("#job-table thead th",
  (ths, k) => ths.findIndex((th) => th.dataset.key === k), key);
const cellTexts = (page, column) => page.$$eval("#job-table tbody tr.job-row",
  (rows, c) => rows.map((r) => r.children[c].textContent), column);
const rowCountText = (page) => page.$eval("#row-count", (e) => e.textContent);

// The jobs that the records give, as the page takes them: a job's last
// line (by its directory, position, job file and mode) wins. Returns their
// outcomes counted and their names, sorted.
function recordedOutcomes(sweepDir, records) {
  const last = new Map();
  const names = new Map();
  for (const name of records) {
    const lines = fs.readFileSync(path.join(sweepDir, name), "utf8").split(/\r?\n/).filter((l) => l !== "");
    const fields = lines[0].split("\t");
    const field = (row, f) => row[fields.indexOf(f)];
    for (const line of lines.slice(1)) {
      const row = line.split("\t");
      if (row.length !== fields.length) continue;
      const key = ["directory", "position", "job", "mode"].map((f) => field(row, f)).join("\0");
      last.set(key, field(row, "outcome"));
      names.set(key, field(row, "job"));
    }
  }
  const counts = { ok: 0, failed: 0, skipped: 0, "not-run": 0 };
  for (const outcome of last.values()) counts[outcome]++;
  return { counts, names: [...names.values()].sort() };
}

// WCAG's contrast ratio of two CSS colours ("rgb(r, g, b)").
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// The colours of the page's text against its background, as the scheme in
// force gives them.
const colours = (page) => page.evaluate(() => {
  const style = (selector) => getComputedStyle(document.querySelector(selector));
  return {
    text: style("body").color, background: style("body").backgroundColor,
    ok: style("#summary .counts .ok").color, failed: style("#summary .counts .failed").color,
    skipped: style("#summary .counts .skipped").color, notRun: style("#summary .counts .not-run").color,
    tick: style("#curve-chart .tick").fill,
    heading: style("#job-table thead th").color, headingBackground: style("#job-table thead th").backgroundColor,
    // Every colour a curve may be given, not only those drawn now, and
    // those of the curves and legend swatches drawn.
    palette: Array.from({ length: 16 }, (_, k) => {
      const probe = document.body.appendChild(document.createElement("span"));
      probe.style.color = `var(--curve-${k})`;
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    }),
    curves: [...document.querySelectorAll("#curve-chart g[data-job]")].map((g) =>
      [g.dataset.job, getComputedStyle(g.querySelector(".curve, .curve-dot")).getPropertyValue(g.querySelector(".curve") ? "stroke" : "fill")]),
    swatches: [...document.querySelectorAll("#legend li")].map((li) =>
      [li.dataset.job, getComputedStyle(li.querySelector(".swatch")).backgroundColor]),
  };
});

function legible(scheme, c) {
  const outcomes = [c.ok, c.failed, c.skipped, c.notRun];
  check(contrast(c.text, c.background) >= 7 && outcomes.every((o) => contrast(o, c.background) >= 4.5) &&
    contrast(c.tick, c.background) >= 4.5 && contrast(c.heading, c.headingBackground) >= 4.5,
  `${scheme}: text, outcomes, axis labels and headings stand out from their background (${JSON.stringify(c)})`);
  check(new Set(c.palette).size === c.palette.length && c.palette.every((p) => contrast(p, c.background) >= 3),
    `${scheme}: the curves' 16 colours differ and each stands out from the background (${c.palette.join(", ")})`);
  const swatch = new Map(c.swatches);
  check(c.curves.length > 0 && c.curves.every(([job, colour]) => c.palette.includes(colour) && swatch.get(job) === colour),
    `${scheme}: each curve is drawn in a colour of the palette, its legend's swatch the same (${JSON.stringify(c.curves)})`);
}

// The medium ("print", or "" for the screen) and the colour scheme, set in
// one call: puppeteer's calls for each set the other back.
const sessions = new WeakMap();
async function emulate(page, media, scheme) {
  if (!sessions.has(page)) sessions.set(page, await page.createCDPSession());
  await sessions.get(page).send("Emulation.setEmulatedMedia",
    { media, features: [{ name: "prefers-color-scheme", value: scheme }] });
}

// What printing shows: the page laid out for paper at the width of an A4
// page's printable area (190 mm), with the print event the browser sends,
// from a screen in the given scheme.
async function asPrinted(page, scheme = "light") {
  await emulate(page, "print", scheme);
  await page.setViewport({ width: 718, height: 1000 });
  await page.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
}
async function backOnScreen(page) {
  await emulate(page, "", "light");
  await page.setViewport({ width: 1400, height: 1000 });
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
}

// The log of a job of the sweep, as (step, error) pairs.
function logOf(sweepDir, job) {
  const settings = fs.readFileSync(path.join(sweepDir, job), "utf8").trim().split(/\s+/);
  return fs.readFileSync(path.join(sweepDir, settings[10]), "utf8").trim().split("\n")
    .map((line) => line.split("\t").map(Number));
}

// A drawn curve's points back in steps and errors, from the chart's axes.
async function drawnPoints(page, job) {
  return page.evaluate((j) => {
    const svg = document.querySelector("#curve-chart svg");
    const a = (name) => Number(svg.getAttribute(`data-${name}`));
    const points = [];
    for (const p of svg.querySelectorAll(`path.curve[data-job="${j}"]`)) {
      const numbers = p.getAttribute("d").match(/-?[\d.]+/g).map(Number);
      for (let k = 0; k < numbers.length; k += 2) {
        const step = ((numbers[k] - a("left")) / a("width")) * a("step-end");
        const decade = a("decade-high") - ((numbers[k + 1] - a("top")) / a("height")) *
          (a("decade-high") - a("decade-low"));
        points.push([step, 10 ** decade]);
      }
    }
    return { points, declared: [...svg.querySelectorAll(`path.curve[data-job="${j}"]`)]
      .reduce((n, p) => n + Number(p.dataset.points), 0) };
  }, job);
}

async function small(pageFile, sweepDir, screenshot) {
  const records = JSON.parse(await fs.promises.readFile(pageFile, "utf8")
    .then((html) => html.match(/<script type="application\/json" id="sweep-data">([\s\S]*?)<\/script>/)[1]));
  const jobs = records.jobs;
  const started = await startBrowser(fs.mkdtempSync(path.join(os.tmpdir(), "tormil-chromium-")));
  try {
    const { page, requests, consoleLines } = await openPage(started.browser, pageFile);

    // The header counts the jobs as the records give them; the sweep holds
    // a failure and jobs skipped as done.
    const { counts: recorded, names: recordedNames } = recordedOutcomes(sweepDir, records.records);
    const header = await page.$$eval("#summary .counts > span[class]",
      (spans) => Object.fromEntries(spans.map((s) => [s.className, Number(s.querySelector(".count").textContent)])));
    check(JSON.stringify(header) === JSON.stringify(recorded) && recorded.failed > 0 && recorded.skipped > 0,
      `the header counts the records' outcomes (${JSON.stringify(header)} for ${JSON.stringify(recorded)})`);

    // The table opens at its start: the first row and the first column in view.
    const opened = await page.$eval("#table-view", (v) => {
      const first = v.querySelector("thead th").getBoundingClientRect();
      const box = v.getBoundingClientRect();
      return { left: v.scrollLeft, top: v.scrollTop, firstColumnShown: first.left >= box.left - 0.5 && first.right <= box.right };
    });
    check(opened.left === 0 && opened.top === 0 && opened.firstColumnShown,
      `the table opens at its first row and first column (${JSON.stringify(opened)})`);

    const shownRows = await rowJobs(page);
    check(shownRows.length === jobs.length && new Set(shownRows).size === jobs.length,
      `the table has one row per job (${shownRows.length} rows for ${jobs.length} jobs)`);
    const nameColumn = await columnIndex(page, "job");
    const names = await cellTexts(page, nameColumn);
    check(JSON.stringify([...names].sort()) === JSON.stringify(recordedNames),
      `the rows name the records' jobs, each once (${names.length} names for ${recordedNames.length})`);

    // Names with markup: shown as text in the table and the failure list,
    // and nothing of them ran.
    const odd = ["<img/src=x/onerror=window.__pwned=1>.txt", "x/<script>window.__pwned=2</script>.txt"];
    for (const name of odd) check(names.includes(name), `the job named ${name} shows as text`);
    check(await page.evaluate(() => window.__pwned === undefined &&
      document.querySelectorAll("img, b").length === 0 && document.scripts.length === 2),
      "no markup from a name became an element, and none of it ran");
    const failureText = await page.$eval("#failures", (e) => e.textContent);
    check(failureText.includes("x/<script>window.__pwned=2</script>.txt") &&
      failureText.includes("<b>no-such</b>-in.txt"),
      "a failed job named with markup is listed by its name and its reason, as text");
    check(failureText.includes("学習-日本語.txt") || names.includes("学習-日本語.txt"),
      "a Japanese name shows as itself");

    // Sorting by the last error orders the rows; again, the other way.
    const lastColumn = await columnIndex(page, "lastError");
    const lastErrors = async () => (await rowJobs(page)).map((i) => jobs[i][9]);
    const ordered = (values, down) => {
      const known = values.filter((v) => v !== null);
      const tail = values.slice(known.length);
      return tail.every((v) => v === null) &&
        known.every((v, k) => k === 0 || (down ? known[k - 1] >= v : known[k - 1] <= v));
    };
    await page.click(`#job-table thead th[data-key="lastError"]`);
    const up = await lastErrors();
    check(ordered(up, false) && up.filter((v) => v !== null).length > 3,
      "sorting by the last error puts the rows in increasing order, those without one last");
    const cells = (await cellTexts(page, lastColumn)).filter((t) => t !== "").map(Number);
    check(cells.every((v, k) => k === 0 || cells[k - 1] <= v), "the cells shown are in that order too");
    await page.click(`#job-table thead th[data-key="lastError"]`);
    check(ordered(await lastErrors(), true), "a second click sorts them in decreasing order");

    // Filtering by text, then by a range, narrows the rows.
    await page.type("#filter-text", "失敗");
    let kept = await rowJobs(page);
    const expected = jobs.map((j, i) => i).filter((i) => jobs[i][3] === 1 || jobs[i][4].includes("失敗"));
    check(kept.length > 0 && kept.length < jobs.length && jobs.some((j) => j[3] === 1) &&
      JSON.stringify([...kept].sort()) === JSON.stringify(expected.sort()),
      `filtering by "失敗" keeps the failed jobs and those whose reason says it (${kept.length})`);
    check((await rowCountText(page)).includes(`${kept.length} / ${jobs.length}`),
      "the count says how many rows the filter keeps");
    await page.$eval("#filter-text", (e) => { e.value = ""; e.dispatchEvent(new Event("input")); });
    await page.select("#range-column", "hiddenUnits");
    await page.type("#range-min", "3");
    await page.type("#range-max", "4");
    kept = await rowJobs(page);
    check(kept.length > 0 && kept.length < jobs.length &&
      kept.every((i) => jobs[i][14] && jobs[i][14][2] >= 3 && jobs[i][14][2] <= 4),
      `a range of hidden units 3 to 4 keeps just those jobs (${kept.length})`);
    await page.$eval("#range-min", (e) => { e.value = ""; e.dispatchEvent(new Event("input")); });
    await page.$eval("#range-max", (e) => { e.value = ""; e.dispatchEvent(new Event("input")); });
    check((await rowJobs(page)).length === jobs.length, "clearing the filters shows every row again");

    // At the start the best and the worst five; a click on a row not drawn
    // adds its curve, holding its log's points; another click removes it.
    const drawn = async () => page.$$eval("#curve-chart path.curve", (ps) => [...new Set(ps.map((p) => Number(p.dataset.job)))]);
    const withCurves = jobs.filter((j) => j[15] !== null).length;
    const first = await drawn();
    check(first.length === Math.min(10, withCurves), `the first view draws ${first.length} curves`);
    const target = jobs.findIndex((j, i) => j[15] !== null && !first.includes(i));
    check(target >= 0, "a job with a curve is left to click");
    await page.click(`#job-table tbody tr.job-row[data-job="${target}"]`);
    check((await drawn()).includes(target), `clicking row ${jobs[target][1]} adds its curve`);
    const legend = await page.$$eval("#legend li", (lis) => lis.map((li) => li.textContent));
    check(legend.some((t) => t.includes(jobs[target][1])), "the legend names the added job");
    const log = logOf(sweepDir, jobs[target][1]);
    const { points, declared } = await drawnPoints(page, target);
    check(points.length === declared && points.length >= Math.min(log.length, 150),
      `the curve holds the job's points (${points.length} drawn of a ${log.length}-step log)`);
    const near = (a, b) => Math.abs(a - b) <= Math.max(Math.abs(b) * 0.01, 1e-12);
    const stepNear = (a, b, end) => Math.abs(a - b) <= end / 500 + 0.01;
    const end = log[log.length - 1][0];
    check(stepNear(points[0][0], log[0][0], end) && near(points[0][1], log[0][1]),
      `the curve starts at the log's first point (${points[0]} for ${log[0]})`);
    const lastPoint = points[points.length - 1];
    check(stepNear(lastPoint[0], end, end) && near(lastPoint[1], log[log.length - 1][1]),
      `the curve ends at the log's last point (${lastPoint} for ${log[log.length - 1]})`);
    const lowest = Math.min(...log.map((p) => p[1]));
    check(near(Math.min(...points.map((p) => p[1])), lowest), "the curve reaches the log's smallest error");
    await page.click(`#job-table tbody tr.job-row[data-job="${target}"]`);
    check(!(await drawn()).includes(target), "a second click removes the curve");

    // The sweep view: a point per job with a smallest error, named.
    const points2 = await page.$$eval("#sweep-chart circle.point", (cs) => cs.map((c) => c.querySelector("title").textContent));
    const withMin = jobs.filter((j) => j[10] !== null && j[14] !== null).length;
    check(points2.length === withMin, `the sweep view has a point per job with a smallest error (${points2.length})`);
    check(points2.some((t) => t.startsWith("<img/src=x/")), "a point's tooltip names its job, as text");

    // Clicking a row scrolls it into view, sideways too, for a row wider
    // than the view: the picture shows the table from its start.
    await page.$eval("#table-view", (v) => v.scrollTo(0, 0));
    await page.screenshot({ path: screenshot, fullPage: true });

    legible("light", await colours(page));
    await emulate(page, "", "dark");
    const dark = await colours(page);
    check(contrast(dark.background, "rgb(0, 0, 0)") < 1.5, `the dark scheme has a dark background (${dark.background})`);
    legible("dark", dark);
    // Paper is black on white whatever the screen's scheme (here the dark
    // one), its outcomes in colours that read on white, every row that
    // the filter keeps printed, and nothing cut off at the page's edge.
    await asPrinted(page, "dark");
    const paper = await colours(page);
    check(contrast(paper.text, paper.background) >= 15, `on paper the text is black on white (${paper.text} on ${paper.background})`);
    legible("print", paper);
    const printed = await page.evaluate(() => {
      const cut = (e) => e.scrollWidth > e.clientWidth + 1;
      return {
        width: document.documentElement.scrollWidth,
        controls: [...document.querySelectorAll(".controls")].every((c) => getComputedStyle(c).display === "none"),
        rows: document.querySelectorAll("#job-table tbody tr.job-row").length,
        cutCells: [...document.querySelectorAll("#job-table td, #job-table th")].filter(cut).map((e) => e.textContent),
        cutLegend: [...document.querySelectorAll("#legend li")].filter(cut).map((e) => e.textContent),
        curves: document.getElementById("curve-chart").getBoundingClientRect().width,
      };
    });
    check(printed.width <= 718 && printed.controls && printed.rows === jobs.length &&
      printed.cutCells.length === 0 && printed.cutLegend.length === 0,
      `printed, the page fits the paper, without its controls, every row whole (${JSON.stringify(printed)})`);
    // However long a name in the legend, the curves keep most of the width.
    check(printed.curves >= 0.6 * printed.width, `printed, the curves are ${Math.round(printed.curves)} of ${printed.width} pixels wide`);
    await backOnScreen(page);
    check(requests.length === 0, `the page made no request (${requests.join(", ") || "none"})`);
    check(consoleLines.length === 0, `nothing was written to the console (${consoleLines.join(" | ") || "nothing"})`);
    await page.close();
  } finally {
    await stopBrowser(started);
  }
}

async function large(pageFile, count) {
  const started = await startBrowser(fs.mkdtempSync(path.join(os.tmpdir(), "tormil-chromium-")));
  try {
    const { page, requests, consoleLines } = await openPage(started.browser, pageFile);
    const rendered = (await rowJobs(page)).length;
    check(rendered > 0 && rendered < 200, `only the rows in view are rendered (${rendered} of ${count})`);
    check((await rowCountText(page)).includes(`${count} / ${count}`), "the count names every job");
    const curves = await page.$$eval("#curve-chart path.curve", (ps) => new Set(ps.map((p) => p.dataset.job)).size);
    check(curves === 10, `the curves are drawn (${curves})`);
    await page.$eval("#table-view", (v) => { v.scrollTop = v.scrollHeight; v.dispatchEvent(new Event("scroll")); });
    await page.waitForFunction((n) => [...document.querySelectorAll("#job-table tbody tr.job-row")]
      .some((r) => Number(r.dataset.job) === n - 1), { timeout: 10000 }, count);
    check(true, "scrolling to the end shows the last row");
    // On paper, every row that the filter keeps, more than the view shows
    // (all ten thousand take half a minute to lay out for paper and back).
    await page.$eval("#table-view", (v) => v.scrollTo(0, 0));
    await page.type("#filter-text", "copy001");
    const kept = Number((await rowCountText(page)).match(/\d+/)[0]);
    const onScreen = (await rowJobs(page)).length;
    await asPrinted(page);
    const onPaper = (await rowJobs(page)).length;
    await backOnScreen(page);
    const after = (await rowJobs(page)).length;
    check(kept === 100 && onScreen < kept && onPaper === kept && after === onScreen,
      `printed, every row that the filter keeps is there (${onPaper} of ${kept}; ${onScreen} on screen, before and after: ${after})`);
    const bytes = fs.statSync(pageFile).size;
    check(bytes < 30e6, `the page is under 30 MB (${(bytes / 1e6).toFixed(1)} MB)`);
    check(requests.length === 0, "the page made no request");
    check(consoleLines.length === 0, `nothing was written to the console (${consoleLines.join(" | ") || "nothing"})`);
    await page.close();
  } finally {
    await stopBrowser(started);
  }
}

const [mode, ...rest] = process.argv.slice(2);
try {
  if (mode === "small") await small(rest[0], rest[1], rest[2]);
  else if (mode === "large") await large(rest[0], Number(rest[1]));
  else throw new Error(`unknown mode ${mode}`);
} catch (error) {
  failures.push(String(error.stack || error));
  console.log(`FAIL ${error.stack || error}`);
}
console.log(`${failures.length === 0 ? "all checks hold" : `${failures.length} checks failed`}`);
process.exit(failures.length === 0 ? 0 : 1);
