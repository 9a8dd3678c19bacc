// First paint of the card page in headless Chromium. Each round opens the card
// in a new browser context and window, so nothing of it is cached or compiled
// yet, and then, for comparison, a static page with one heading and no script,
// so a busy machine shows up as a slow baseline rather than as a slow card.
// Exits 1 when the card's median first contentful paint is over budget.
//
// Only the page is timed, not the harness around it:
// - the files come from memory, answered on a thread of their own, as the
//   native side answers them from the files it embeds;
// - Chromium is driven over the DevTools pipe, not through Playwright, which
//   turns on the Runtime domain in every page: with it V8 rebuilds the source
//   positions of React's module while it runs, some 40 ms of script that only
//   pages with script pay and that the program's own windows never see;
// - new windows do not start the browser's omnibox popup, a WebUI of some 200
//   modules that would otherwise load beside the page;
// - each page loads once its window's renderer process has started, after an
//   untimed round that starts the browser's network and GPU processes.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, relative, resolve } from "node:path";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";

const budgetMs = 150;
const rounds = 15;
const settleMs = 500;
const baseline = '<!doctype html><html lang="en"><meta charset="UTF-8"><title>Baseline</title><h1>Blink</h1></html>';
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

/** Answers every file of `dist` (and the baseline) from memory; reports its port. */
function serve(dist) {
  const files = new Map([["/baseline.html", { type: types[".html"], body: Buffer.from(baseline) }]]);
  const add = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) add(path);
      else files.set(`/${relative(dist, path)}`, { type: types[extname(path)] ?? "application/octet-stream", body: readFileSync(path) });
    }
  };
  add(dist);
  const server = createServer((request, response) => {
    const file = files.get(new URL(request.url, "http://localhost").pathname);
    if (!file) return response.writeHead(404).end();
    response.writeHead(200, { "content-type": file.type, "content-length": file.body.length });
    response.end(file.body);
  });
  server.listen(0, "127.0.0.1", () => parentPort.postMessage(server.address().port));
}

/** The DevTools protocol over --remote-debugging-pipe: JSON messages, each ended by a NUL byte. */
function devtools(chromium) {
  const pending = new Map();
  const listeners = new Set();
  let next = 0;
  let received = "";
  chromium.stdio[4].setEncoding("utf8").on("data", (chunk) => {
    received += chunk;
    for (let end = received.indexOf("\0"); end >= 0; end = received.indexOf("\0")) {
      const message = JSON.parse(received.slice(0, end));
      received = received.slice(end + 1);
      const call = pending.get(message.id);
      if (!call) for (const listener of listeners) listener(message);
      else if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
      pending.delete(message.id);
    }
  });
  chromium.once("exit", () => {
    for (const call of pending.values()) call.reject(new Error(`${call.method}: Chromium has exited`));
  });
  return {
    send(method, params = {}, sessionId) {
      return new Promise((resolve, reject) => {
        const id = ++next;
        pending.set(id, { method, resolve, reject });
        chromium.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
      });
    },
    event(method, sessionId) {
      return new Promise((resolve) => {
        const listener = (message) => {
          if (message.method !== method || message.sessionId !== sessionId) return;
          listeners.delete(listener);
          resolve(message.params);
        };
        listeners.add(listener);
      });
    },
  };
}

// What the window shell injects into every page before its scripts run.
const hostStandIn = `Object.defineProperty(window, "host", {
  value: Object.freeze({ call: async () => null, on: () => () => {}, once: () => {}, platform: "linux" }),
});`;

// Paint entries arrive once the frame is presented, which can be after the load.
const firstContentfulPaint = `new Promise((done) =>
  new PerformanceObserver((list, observer) => {
    const entry = performance.getEntriesByName("first-contentful-paint")[0];
    if (!entry) return;
    observer.disconnect();
    done(entry.startTime);
  }).observe({ type: "paint", buffered: true }),
)`;

/** Loads one page in a new context and window; times in ms from the start of navigation. */
async function load(cdp, url) {
  const { browserContextId } = await cdp.send("Target.createBrowserContext");
  try {
    const { targetId } = await cdp.send("Target.createTarget", {
      url: "about:blank",
      browserContextId,
      newWindow: true,
      width: 300,
      height: 480,
    });
    const { sessionId } = await cdp.send("Target.attachToTarget", { targetId, flatten: true });
    const page = (method, params) => cdp.send(method, params, sessionId);
    await page("Emulation.setDeviceMetricsOverride", { width: 300, height: 480, deviceScaleFactor: 1, mobile: false });
    await page("Page.addScriptToEvaluateOnNewDocument", { source: hostStandIn });
    await page("Performance.enable", { timeDomain: "threadTicks" });
    await page("Page.enable");
    await new Promise((settled) => setTimeout(settled, settleMs));
    const loaded = cdp.event("Page.loadEventFired", sessionId);
    const { errorText } = await page("Page.navigate", { url });
    if (errorText) throw new Error(`${url}: ${errorText}`);
    await loaded;
    const { result } = await page("Runtime.evaluate", { expression: firstContentfulPaint, awaitPromise: true, returnByValue: true });
    const { metrics } = await page("Performance.getMetrics");
    const metric = (name) => metrics.find((m) => m.name === name).value * 1000;
    return { firstContentfulPaint: result.value, mainThreadCpu: metric("TaskDuration"), scriptCpu: metric("ScriptDuration") };
  } finally {
    await cdp.send("Target.disposeBrowserContext", { browserContextId });
  }
}

async function main() {
  const dist = resolve(import.meta.dirname, "../dist");
  if (!existsSync(resolve(dist, "notification.html"))) {
    console.error(`${dist} is missing: run "npm run build" first`);
    process.exit(1);
  }
  const server = new Worker(new URL(import.meta.url), { workerData: { dist } });
  const origin = `http://127.0.0.1:${await new Promise((listening) => server.once("message", listening))}`;

  const profile = mkdtempSync(join(tmpdir(), "stillwend-bench-"));
  const chromium = spawn(
    "/usr/bin/chromium",
    [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--remote-debugging-pipe",
      `--user-data-dir=${profile}`,
      "--no-first-run",
      "--disable-quic",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      // As Playwright launches it, so that a page in a new window is not run
      // at background priority and its first frame is not held back.
      "--disable-renderer-backgrounding",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-features=PaintHolding,WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const exited = new Promise((done) => chromium.once("exit", done));
  const cdp = devtools(chromium);

  const card = `${origin}/notification.html?${new URLSearchParams({
    color: "#A4CD92",
    key: "blink",
    lang: "en",
    subtitle: "Close your eyes gently, then blink slowly a few times.",
    title: "Blink",
  })}`;
  const samples = { card: [], baseline: [] };
  try {
    await load(cdp, card);
    await load(cdp, `${origin}/baseline.html`);
    for (let round = 0; round < rounds; round++) {
      samples.card.push(await load(cdp, card));
      samples.baseline.push(await load(cdp, `${origin}/baseline.html`));
    }
  } finally {
    // Closed through the protocol, Chromium ends its helper processes before
    // it exits, and none of them is still writing to the profile.
    await cdp.send("Browser.close").catch(() => chromium.kill());
    await exited;
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
    await server.terminate();
  }

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
  for (const [page, runs] of Object.entries(samples)) {
    for (const name of ["firstContentfulPaint", "mainThreadCpu", "scriptCpu"]) {
      const values = runs.map((run) => run[name]);
      console.log(`${page.padEnd(9)} ${name.padEnd(21)} median ${ms(median(values))}   max ${ms(Math.max(...values))}`);
    }
  }
  const verdict = median(samples.card.map((run) => run.firstContentfulPaint));
  console.log(`card first paint: median ${verdict.toFixed(1)} ms of ${budgetMs} ms: ${verdict <= budgetMs ? "ok" : "OVER BUDGET"}`);
  process.exit(verdict <= budgetMs ? 0 : 1);
}

if (isMainThread) await main();
else serve(workerData.dist);
