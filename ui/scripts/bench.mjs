// First paint of the card page in headless Chromium, served from dist/ with a
// stand-in page runtime. Each round loads the card and, for comparison, a
// static page with one heading and no script, so a busy machine shows up as a
// slow baseline rather than as a slow card. Exits 1 when the card's median
// first contentful paint is over budget.
import { createReadStream, existsSync } from "node:fs";
import { createServer } from "node:http";
import { extname, resolve } from "node:path";
import { chromium } from "playwright-core";

const budgetMs = 150;
const rounds = 15;
const dist = resolve(import.meta.dirname, "../dist");
if (!existsSync(resolve(dist, "notification.html"))) {
  console.error(`${dist} is missing: run "npm run build" first`);
  process.exit(1);
}

const baseline = '<!doctype html><html lang="en"><meta charset="UTF-8"><title>Baseline</title><h1>Blink</h1></html>';
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((request, response) => {
  const path = new URL(request.url, "http://localhost").pathname;
  if (path === "/baseline.html") return response.writeHead(200, { "content-type": types[".html"] }).end(baseline);
  const file = resolve(dist, "." + path);
  if (!file.startsWith(dist) || !existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
  createReadStream(file).pipe(response);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});

const card = `/notification.html?${new URLSearchParams({
  color: "#A4CD92",
  key: "blink",
  lang: "en",
  subtitle: "Close your eyes gently, then blink slowly a few times.",
  title: "Blink",
})}`;

/** Loads one page in a fresh context; times in ms from the start of navigation. */
async function load(path) {
  const context = await browser.newContext({ viewport: { width: 300, height: 480 } });
  await context.addInitScript(() => {
    Object.defineProperty(window, "host", {
      value: Object.freeze({ call: async () => null, on: () => () => {}, once: () => {}, platform: "linux" }),
    });
  });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  await page.goto(origin + path);
  const firstContentfulPaint = await page.evaluate(
    () =>
      new Promise((done) =>
        // Paint entries arrive once the frame is presented, which can be after the load.
        new PerformanceObserver((list, observer) => {
          const entry = performance.getEntriesByName("first-contentful-paint")[0];
          if (!entry) return;
          observer.disconnect();
          done(entry.startTime);
        }).observe({ type: "paint", buffered: true }),
      ),
  );
  const { metrics } = await cdp.send("Performance.getMetrics");
  const metric = (name) => metrics.find((m) => m.name === name).value * 1000;
  await context.close();
  return { firstContentfulPaint, mainThreadCpu: metric("TaskDuration"), scriptCpu: metric("ScriptDuration") };
}

const samples = { card: [], baseline: [] };
try {
  for (let round = 0; round < rounds; round++) {
    samples.card.push(await load(card));
    samples.baseline.push(await load("/baseline.html"));
  }
} finally {
  await browser.close();
  server.close();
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
