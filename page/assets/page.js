// The sweep's page: the table of every job, the learning curves of the
// chosen ones, and the smallest error against one setting. Everything is
// drawn from the data the program embedded in the page; nothing is fetched.
// Names and reasons are only ever set as text, never parsed as markup.
"use strict";
(function () {
  const SVG = "http://www.w3.org/2000/svg";
  const data = JSON.parse(document.getElementById("sweep-data").textContent);
  // Values that are not finite come as strings ("NaN", "Infinity").
  const num = (v) => (v === null || v === undefined ? null : typeof v === "string" ? Number(v) : v);

  const OUTCOMES = ["正常終了", "失敗", "省略", "未実行"];
  const OUTCOME_CLASSES = ["ok", "failed", "skipped", "not-run"];
  const SETTINGS = ["dataCount", "inputUnits", "hiddenUnits", "outputUnits", "maxIterations",
    "cutoffError", "temperature", "stabilization1", "stabilization2", "learningRate1",
    "learningRate2"];
  // Below every positive double's logarithm: an error of 0.
  const ZERO = -400000;

  const jobs = data.jobs.map((r, index) => {
    const job = {
      index, position: r[0], job: r[1], training: r[2] === 1, outcome: r[3], reason: r[4],
      samples: r[5], steps: r[6], stop: r[7], firstError: num(r[8]), lastError: num(r[9]),
      minError: num(r[10]), minStep: r[11], seconds: num(r[12]), record: r[13],
      curve: r[15], note: r[16],
    };
    SETTINGS.forEach((key, k) => { job[key] = r[14] ? num(r[14][k]) : null; });
    return job;
  });

  // ---------------------------------------------------------------------
  // Numbers as the page shows them.

  function errorText(v) {
    if (v === null) return "";
    if (Number.isNaN(v)) return "非数";
    if (!Number.isFinite(v)) return v > 0 ? "+∞" : "−∞";
    return Number(v.toPrecision(6)).toString();
  }
  const plain = (v) => (v === null ? "" : String(v));
  const STOPS = { 1: "打ち切り誤差に到達", 0: "上限学習回数に到達" };

  // The columns: key, heading, how a value shows, how it sorts.
  const COLUMNS = [
    { key: "position", label: "位置", kind: "number" },
    { key: "job", label: "ジョブファイル", kind: "text", cls: "name" },
    { key: "training", label: "種別", kind: "text", show: (v) => (v ? "学習" : "計算"),
      sortValue: (j) => (j.training ? 0 : 1) },
    { key: "outcome", label: "結果", kind: "text", show: (v) => OUTCOMES[v],
      sortValue: (j) => j.outcome },
    { key: "dataCount", label: "データ総数", kind: "number" },
    { key: "inputUnits", label: "入力層ユニット数", kind: "number" },
    { key: "hiddenUnits", label: "中間層ユニット数", kind: "number" },
    { key: "outputUnits", label: "出力層ユニット数", kind: "number" },
    { key: "temperature", label: "温度", kind: "number" },
    { key: "stabilization1", label: "安定化係数１", kind: "number" },
    { key: "stabilization2", label: "安定化係数２", kind: "number" },
    { key: "learningRate1", label: "学習率１", kind: "number" },
    { key: "learningRate2", label: "学習率２", kind: "number" },
    { key: "maxIterations", label: "上限学習回数", kind: "number" },
    { key: "cutoffError", label: "学習打ち切り最小二乗誤差", kind: "number" },
    { key: "steps", label: "学習回数", kind: "number" },
    { key: "stop", label: "停止理由", kind: "text", show: (v) => (v === null ? "" : STOPS[v]),
      sortValue: (j) => j.stop },
    { key: "firstError", label: "最初の誤差", kind: "number", show: errorText },
    { key: "lastError", label: "最後の誤差", kind: "number", show: errorText },
    { key: "minError", label: "最小誤差", kind: "number", show: errorText },
    { key: "minStep", label: "最小誤差の学習回", kind: "number" },
    { key: "seconds", label: "所要秒数", kind: "number", show: (v) => (v === null ? "" : v.toFixed(3)) },
    { key: "reason", label: "理由", kind: "text", cls: "reason" },
  ];
  const columnOf = Object.fromEntries(COLUMNS.map((c) => [c.key, c]));
  const sortValue = (c, j) => (c.sortValue ? c.sortValue(j) : j[c.key]);
  const shown = (c, j) => (c.show ? c.show(j[c.key]) : plain(j[c.key]));

  // ---------------------------------------------------------------------
  // Small helpers for elements.

  function el(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svgEl(tag, attrs, text) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  const round1 = (v) => Math.round(v * 10) / 10;

  // ---------------------------------------------------------------------
  // Which jobs' curves are drawn, each in a colour of its own.

  // The colours themselves are the style sheet's (--curve-0 to --curve-15),
  // one set for each scheme, so that every curve stands out from the
  // background it is drawn on, on paper too.
  const CURVE_COLOURS = 16;
  const colourAt = (k) => `var(--curve-${k % CURVE_COLOURS})`;
  const chosen = new Map(); // job index -> colour
  let nextColour = 0;

  function toggle(index) {
    if (chosen.has(index)) {
      chosen.delete(index);
    } else {
      chosen.set(index, colourAt(nextColour++));
    }
    drawCurves();
    markSweepPoints();
    renderRows();
  }

  // ---------------------------------------------------------------------
  // The table: sorted and filtered, and only the rows in view rendered.

  const view = document.getElementById("table-view");
  const table = document.getElementById("job-table");
  const tbody = table.tBodies[0];
  const rowCount = document.getElementById("row-count");
  const ROW_HEIGHT = 26;
  let order = jobs.map((j) => j.index);
  let sortKey = null;
  let sortDown = false;
  let renderAll = false;

  const headRow = el("tr");
  headRow.appendChild(el("th", { "data-key": "", class: "text", title: "学習曲線の色" }, "曲線"));
  for (const c of COLUMNS) {
    const th = el("th", { "data-key": c.key, class: c.kind === "text" ? "text" : "" }, c.label);
    th.addEventListener("click", () => sortBy(c.key));
    headRow.appendChild(th);
  }
  table.tHead.appendChild(headRow);

  // Missing values and NaN sort last either way; ties keep record order.
  function compare(c, down) {
    return (a, b) => {
      const x = sortValue(c, jobs[a]);
      const y = sortValue(c, jobs[b]);
      const xMissing = x === null || Number.isNaN(x);
      const yMissing = y === null || Number.isNaN(y);
      if (xMissing || yMissing) return xMissing === yMissing ? a - b : xMissing ? 1 : -1;
      if (x < y) return down ? 1 : -1;
      if (x > y) return down ? -1 : 1;
      return a - b;
    };
  }

  function sortBy(key) {
    sortDown = sortKey === key ? !sortDown : false;
    sortKey = key;
    for (const th of headRow.children) {
      if (th.dataset.key === key) th.setAttribute("aria-sort", sortDown ? "descending" : "ascending");
      else th.removeAttribute("aria-sort");
    }
    applyFilter();
  }

  const filterText = document.getElementById("filter-text");
  const rangeColumn = document.getElementById("range-column");
  const rangeMin = document.getElementById("range-min");
  const rangeMax = document.getElementById("range-max");
  rangeColumn.appendChild(el("option", { value: "" }, "（範囲なし）"));
  for (const c of COLUMNS) {
    if (c.kind === "number" && c.key !== "position") {
      rangeColumn.appendChild(el("option", { value: c.key }, c.label));
    }
  }

  function bound(input) {
    const t = input.value.trim();
    if (t === "") return null;
    const v = Number(t);
    return Number.isNaN(v) ? null : v;
  }

  function applyFilter() {
    const words = filterText.value.trim().toLowerCase().split(/\s+/).filter((w) => w !== "");
    const range = rangeColumn.value;
    const low = bound(rangeMin);
    const high = bound(rangeMax);
    const kept = jobs.filter((j) => {
      if (words.length > 0) {
        const text = [j.job, OUTCOMES[j.outcome], j.reason, j.note, j.training ? "学習" : "計算"]
          .join("\n").toLowerCase();
        if (!words.every((w) => text.includes(w))) return false;
      }
      if (range !== "" && (low !== null || high !== null)) {
        const v = j[range];
        if (v === null || Number.isNaN(v)) return false;
        if (low !== null && v < low) return false;
        if (high !== null && v > high) return false;
      }
      return true;
    }).map((j) => j.index);
    if (sortKey !== null) kept.sort(compare(columnOf[sortKey], sortDown));
    order = kept;
    rowCount.textContent = `表示 ${order.length} / ${jobs.length} 件`;
    renderRows();
  }
  for (const input of [filterText, rangeMin, rangeMax]) input.addEventListener("input", applyFilter);
  rangeColumn.addEventListener("change", applyFilter);

  function spacer(height) {
    const tr = el("tr", { class: "spacer" });
    const td = el("td", { colspan: String(COLUMNS.length + 1) });
    td.style.height = `${height}px`;
    tr.appendChild(td);
    return tr;
  }

  function row(index) {
    const j = jobs[index];
    const tr = el("tr", { class: "job-row", "data-job": String(index) });
    const colour = chosen.get(index);
    if (colour) tr.classList.add("selected");
    const cell = el("td", { class: "text" });
    if (colour) {
      const sw = el("span", { class: "swatch" });
      sw.style.background = colour;
      cell.appendChild(sw);
    }
    tr.appendChild(cell);
    for (const c of COLUMNS) {
      const text = shown(c, j);
      const td = el("td", { class: [c.kind === "text" ? "text" : "", c.cls || "",
        c.key === "outcome" ? OUTCOME_CLASSES[j.outcome] : ""].join(" ").trim() }, text);
      if (c.key === "job") td.title = j.note ? `${j.job}\n${j.note}` : j.job;
      if (c.key === "reason" && text !== "") td.title = text;
      tr.appendChild(td);
    }
    return tr;
  }

  function renderRows() {
    const total = order.length;
    let first = 0;
    let last = total;
    if (!renderAll) {
      const top = view.scrollTop;
      // The view may not be laid out yet (or hold only its heading): the
      // window's height is never less than what it shows.
      const height = Math.max(view.clientHeight, window.innerHeight || 800);
      first = Math.max(0, Math.floor(top / ROW_HEIGHT) - 8);
      last = Math.min(total, Math.ceil((top + height) / ROW_HEIGHT) + 8);
    }
    const rows = document.createDocumentFragment();
    rows.appendChild(spacer(first * ROW_HEIGHT));
    for (let i = first; i < last; i++) rows.appendChild(row(order[i]));
    rows.appendChild(spacer((total - last) * ROW_HEIGHT));
    tbody.replaceChildren(rows);
  }
  let scrollPending = false;
  view.addEventListener("scroll", () => {
    if (scrollPending) return;
    scrollPending = true;
    requestAnimationFrame(() => { scrollPending = false; renderRows(); });
  });
  tbody.addEventListener("click", (event) => {
    const tr = event.target.closest("tr.job-row");
    if (tr) toggle(Number(tr.dataset.job));
  });
  // Paper gets every row that the filter keeps.
  window.addEventListener("beforeprint", () => { renderAll = true; renderRows(); });
  window.addEventListener("afterprint", () => { renderAll = false; renderRows(); });

  function showRow(index) {
    const at = order.indexOf(index);
    if (at >= 0) view.scrollTop = Math.max(0, at * ROW_HEIGHT - view.clientHeight / 2);
  }

  // ---------------------------------------------------------------------
  // Axes shared by both charts.

  const W = 760;
  const H = 380;
  const BOX = { left: 64, top: 14, width: 670, height: 318 };

  // Whole decades around the positive values.
  function decades(values) {
    let low = Infinity;
    let high = -Infinity;
    for (const v of values) {
      if (v > ZERO && Number.isFinite(v)) { low = Math.min(low, v); high = Math.max(high, v); }
    }
    if (low === Infinity) return { low: -3, high: 0 };
    const l = Math.floor(low / 1000);
    const h = Math.ceil(high / 1000);
    return { low: l, high: h > l ? h : l + 1 };
  }

  function decadeAxis(svg, axis) {
    const g = svgEl("g");
    const span = axis.high - axis.low;
    const every = span <= 8 ? 1 : Math.ceil(span / 8);
    for (let e = axis.low; e <= axis.high; e++) {
      const y = BOX.top + ((axis.high - e) / span) * BOX.height;
      g.appendChild(svgEl("line", { class: "gridline", x1: BOX.left, x2: BOX.left + BOX.width, y1: y, y2: y }));
      if ((e - axis.low) % every === 0) {
        const t = svgEl("text", { class: "tick", x: BOX.left - 6, y: y + 4, "text-anchor": "end" }, "10");
        t.appendChild(svgEl("tspan", { dy: -5, "font-size": 9 }, e < 0 ? `−${-e}` : String(e)));
        g.appendChild(t);
      }
    }
    svg.appendChild(g);
  }

  function frame(svg, xTitle, yTitle) {
    svg.appendChild(svgEl("rect", { class: "frame", x: BOX.left, y: BOX.top, width: BOX.width, height: BOX.height }));
    svg.appendChild(svgEl("text", { class: "axis-title", x: BOX.left + BOX.width / 2, y: H - 6, "text-anchor": "middle" }, xTitle));
    svg.appendChild(svgEl("text", { class: "axis-title", transform: `translate(14 ${BOX.top + BOX.height / 2}) rotate(-90)`, "text-anchor": "middle" }, yTitle));
  }

  // A step for ticks: 1, 2 or 5 times a power of ten, at most about 7 ticks.
  function tickStep(span) {
    let step = 1;
    for (;;) {
      for (const f of [1, 2, 5]) if (span / (step * f) <= 7) return step * f;
      step *= 10;
    }
  }

  // ---------------------------------------------------------------------
  // Learning curves: the chosen jobs' points, error on a log axis.

  // A job's curve as runs of [step, log10(error) in thousandths], from the
  // page's delta-coded runs.
  function curveRuns(job) {
    return (job.curve || []).map((packed) => {
      const run = [];
      let step = 0;
      let e = 0;
      for (let k = 0; k < packed.length; k += 2) {
        step += packed[k];
        e += packed[k + 1];
        run.push([step, e]);
      }
      return run;
    });
  }

  const curveChart = document.getElementById("curve-chart");
  const legend = document.getElementById("legend");

  function drawCurves() {
    const picked = [...chosen.keys()].filter((i) => jobs[i].curve);
    const runs = new Map(picked.map((i) => [i, curveRuns(jobs[i])]));
    let lastStep = 1;
    const logs = [];
    for (const rs of runs.values()) {
      for (const run of rs) for (const [s, e] of run) { lastStep = Math.max(lastStep, s); logs.push(e); }
    }
    const axis = decades(logs);
    const svg = svgEl("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": "学習曲線",
      "data-left": BOX.left, "data-top": BOX.top, "data-width": BOX.width, "data-height": BOX.height,
      "data-step-end": lastStep, "data-decade-low": axis.low, "data-decade-high": axis.high });
    decadeAxis(svg, axis);
    const xTick = tickStep(lastStep);
    const ticks = svgEl("g");
    for (let s = 0; s <= lastStep; s += xTick) {
      const x = BOX.left + (s / lastStep) * BOX.width;
      ticks.appendChild(svgEl("line", { class: "gridline", x1: x, x2: x, y1: BOX.top, y2: BOX.top + BOX.height }));
      ticks.appendChild(svgEl("text", { class: "tick", x, y: BOX.top + BOX.height + 15, "text-anchor": "middle" }, String(s)));
    }
    svg.appendChild(ticks);
    frame(svg, "学習回数", "誤差（対数目盛）");
    const span = axis.high - axis.low;
    const xOf = (s) => round1(BOX.left + (s / lastStep) * BOX.width);
    const yOf = (e) => round1(e <= ZERO ? BOX.top + BOX.height
      : BOX.top + ((axis.high - e / 1000) / span) * BOX.height);
    for (const i of picked) {
      const colour = chosen.get(i);
      const g = svgEl("g", { "data-job": String(i) });
      for (const run of runs.get(i)) {
        if (run.length === 1) {
          g.appendChild(svgEl("circle", { class: "curve-dot", cx: xOf(run[0][0]), cy: yOf(run[0][1]), r: 2.5, style: `fill: ${colour}` }));
        }
        const d = run.map(([s, e], k) => `${k === 0 ? "M" : "L"}${xOf(s)} ${yOf(e)}`).join(" ");
        g.appendChild(svgEl("path", { class: "curve", d, style: `stroke: ${colour}`, "data-job": String(i), "data-points": String(run.length) }));
      }
      g.appendChild(svgEl("title", {}, jobs[i].job));
      svg.appendChild(g);
    }
    if (picked.length === 0) {
      svg.appendChild(svgEl("text", { class: "empty", x: BOX.left + BOX.width / 2, y: BOX.top + BOX.height / 2, "text-anchor": "middle" },
        "表の行をクリックすると、そのジョブの学習曲線を重ねて描きます"));
    }
    curveChart.replaceChildren(svg);

    const items = document.createDocumentFragment();
    for (const i of chosen.keys()) {
      const j = jobs[i];
      const li = el("li", { "data-job": String(i), title: "クリックで外します" });
      const sw = el("span", { class: "swatch" });
      sw.style.background = chosen.get(i);
      li.appendChild(sw);
      li.appendChild(document.createTextNode(" "));
      li.appendChild(el("span", { class: "name" }, j.job));
      li.appendChild(el("span", { class: "value" }, j.curve ? errorText(j.lastError) : "学習曲線なし"));
      li.addEventListener("click", () => toggle(i));
      items.appendChild(li);
    }
    legend.replaceChildren(items);
  }

  // ---------------------------------------------------------------------
  // The sweep view: the smallest error against one setting, a point a job.

  const sweepChart = document.getElementById("sweep-chart");
  const sweepSetting = document.getElementById("sweep-setting");
  const SWEEP_KEYS = ["hiddenUnits", "learningRate1", "learningRate2", "stabilization1",
    "stabilization2", "temperature", "maxIterations", "cutoffError", "inputUnits",
    "outputUnits", "dataCount"];
  const varying = (key) => new Set(jobs.map((j) => j[key]).filter((v) => v !== null)).size > 1;
  for (const key of SWEEP_KEYS) sweepSetting.appendChild(el("option", { value: key }, columnOf[key].label));
  sweepSetting.value = SWEEP_KEYS.find(varying) || SWEEP_KEYS[0];
  sweepSetting.addEventListener("change", drawSweep);
  let sweepPoints = [];

  function drawSweep() {
    const key = sweepSetting.value;
    const label = columnOf[key].label;
    const placed = jobs.filter((j) => j[key] !== null && j.minError !== null && !Number.isNaN(j.minError));
    const logOf = (v) => (v > 0 ? Math.log10(v) * 1000 : ZERO);
    const axis = decades(placed.map((j) => logOf(j.minError)));
    const svg = svgEl("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": `${label}ごとの最小誤差` });
    decadeAxis(svg, axis);
    frame(svg, label, "最小誤差（対数目盛）");
    const values = [...new Set(placed.map((j) => j[key]))].sort((a, b) => a - b);
    let xOf;
    const ticks = svgEl("g");
    const tick = (x, text) => ticks.appendChild(svgEl("text", { class: "tick", x, y: BOX.top + BOX.height + 15, "text-anchor": "middle" }, text));
    if (values.length <= 12) {
      // Few values, as a grid gives them: evenly spaced, the points of one
      // value spread over its band so that they do not hide one another.
      const band = BOX.width / Math.max(values.length, 1);
      const at = new Map(values.map((v, k) => [v, k]));
      xOf = (v, i) => BOX.left + band * (at.get(v) + 0.5) + (((i * 0.6180339887) % 1) - 0.5) * band * 0.6;
      values.forEach((v, k) => tick(BOX.left + band * (k + 0.5), String(v)));
    } else {
      const low = values[0];
      const high = values[values.length - 1];
      const logScale = low > 0 && high / low >= 100;
      const f = logScale ? Math.log10 : (v) => v;
      const a = f(low);
      const b = f(high);
      xOf = (v) => BOX.left + ((f(v) - a) / (b - a)) * BOX.width;
      for (let k = 0; k <= 5; k++) {
        const v = logScale ? 10 ** (a + ((b - a) * k) / 5) : a + ((b - a) * k) / 5;
        tick(BOX.left + (k / 5) * BOX.width, Number(v.toPrecision(3)).toString());
      }
    }
    svg.appendChild(ticks);
    const span = axis.high - axis.low;
    const yOf = (e) => (e <= ZERO ? BOX.top + BOX.height : BOX.top + ((axis.high - e / 1000) / span) * BOX.height);
    const g = svgEl("g");
    sweepPoints = placed.map((j) => {
      const c = svgEl("circle", { class: "point", cx: round1(xOf(j[key], j.index)), cy: round1(yOf(logOf(j.minError))), r: 3.2, "data-job": String(j.index) });
      c.appendChild(svgEl("title", {}, `${j.job}\n${label}：${j[key]}　最小誤差：${errorText(j.minError)}`));
      g.appendChild(c);
      return c;
    });
    g.addEventListener("click", (event) => {
      const c = event.target.closest("circle.point");
      if (!c) return;
      const index = Number(c.dataset.job);
      if (!chosen.has(index)) showRow(index);
      toggle(index);
    });
    svg.appendChild(g);
    if (placed.length === 0) {
      svg.appendChild(svgEl("text", { class: "empty", x: BOX.left + BOX.width / 2, y: BOX.top + BOX.height / 2, "text-anchor": "middle" }, "この設定の値と最小誤差を持つジョブはありません"));
    }
    sweepChart.replaceChildren(svg);
    markSweepPoints();
  }

  function markSweepPoints() {
    for (const c of sweepPoints) {
      const colour = chosen.get(Number(c.dataset.job));
      c.classList.toggle("chosen", colour !== undefined);
      if (colour) c.style.fill = colour;
      else c.style.removeProperty("fill");
    }
  }

  // ---------------------------------------------------------------------
  // At the start: the five jobs with the smallest last error and the five
  // with the largest.

  const ranked = jobs.filter((j) => j.curve && j.lastError !== null && !Number.isNaN(j.lastError))
    .sort((a, b) => a.lastError - b.lastError || a.index - b.index);
  const start = ranked.length <= 10 ? ranked : ranked.slice(0, 5).concat(ranked.slice(-5));
  for (const j of start) chosen.set(j.index, colourAt(nextColour++));

  applyFilter();
  drawCurves();
  drawSweep();
  document.documentElement.dataset.ready = "true";
  performance.mark("sweep-page-ready");
})();
