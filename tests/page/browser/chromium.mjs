// Chromium for the page's tests and benchmark: Debian's chromium, started
// with a profile of its own and stopped by its process id, driven by
// puppeteer-core over a pipe, and pages opened with every request watched.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

export function findChromium() {
  if (process.env.TORMIL_CHROMIUM) return process.env.TORMIL_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("chromium is not on PATH (Debian package chromium; or set TORMIL_CHROMIUM)");
}

// Chromium with a profile of its own, talking over a pipe; the sandbox is
// left out only for root, where chromium refuses to start with it.
export async function startBrowser(profile) {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`, "--remote-debugging-pipe", "about:blank"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const child = spawn(findChromium(), args, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  child.stderr.resume();
  const browser = await puppeteer.connect({
    transport: new PipeTransport(child.stdio[3], child.stdio[4]),
    defaultViewport: { width: 1400, height: 1000 },
  });
  return { browser, child };
}

// The DevTools protocol over chromium's pipe: messages ended by a NUL byte.
class PipeTransport {
  constructor(writable, readable) {
    this.writable = writable;
    this.pending = "";
    readable.on("data", (chunk) => {
      const parts = (this.pending + chunk.toString("utf8")).split("\0");
      this.pending = parts.pop();
      for (const message of parts) if (this.onmessage) this.onmessage(message);
    });
    readable.on("close", () => { if (this.onclose) this.onclose(); });
  }
  send(message) { this.writable.write(message + "\0"); }
  close() { this.writable.end(); }
}

export async function stopBrowser({ browser, child }) {
  try { await browser.close(); } catch { /* already gone */ }
  if (child.exitCode === null && child.signalCode === null) {
    const gone = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await gone;
    clearTimeout(timer);
  }
}

// A page opened with every request watched: the page itself is the one
// allowed; anything else is refused and counted, as is every console line
// and uncaught error.
export async function openPage(browser, file) {
  const page = await browser.newPage();
  const url = pathToFileURL(file).href;
  const requests = [];
  const consoleLines = [];
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url() === url) {
      request.continue();
    } else {
      requests.push(request.url());
      request.abort();
    }
  });
  page.on("console", (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => consoleLines.push(`error: ${error.message}`));
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("html[data-ready=true]", { timeout: 60000 });
  return { page, requests, consoleLines };
}
