// First paint of the card page in headless Chromium, served from dist/ with a
// stand-in page runtime. Prints the median and the slowest of several loads
// and exits 1 when the median is over budget.
import { createReadStream, existsSync } from "node:fs";
import { createServer } from "node:http";
import { extname, resolve } from "node:path";
import { chromium } from "playwright-core";

const budgetMs = 150;
const runs = 15;
const dist = resolve(import.meta.dirname, "../dist");
if (!existsSync(resolve(dist, "notification.html"))) {
  console.error(`${dist} is missing: run "npm run build" first`);
  process.exit(1);
}

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((request, response) => {
  const file = resolve(dist, "." + new URL(request.url, "http://localhost").pathname);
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

const query = new URLSearchParams({
  color: "#A4CD92",
  key: "blink",
  lang: "en",
  subtitle: "Close your eyes gently, then blink slowly a few times.",
  title: "Blink",
});

const samples = { firstPaint: [], firstContentfulPaint: [], cardInDocument: [] };
try {
  for (let run = 0; run < runs; run++) {
    const context = await browser.newContext({ viewport: { width: 300, height: 480 } });
    await context.addInitScript(() => {
      Object.defineProperty(window, "host", {
        value: Object.freeze({ call: async () => null, on: () => () => {}, once: () => {}, platform: "linux" }),
      });
      const watch = new MutationObserver(() => {
        if (!document.querySelector("h1")) return;
        window.cardRendered = performance.now();
        watch.disconnect();
      });
      watch.observe(document, { childList: true, subtree: true });
    });
    const page = await context.newPage();
    await page.goto(`${origin}/notification.html?${query}`);
    await page.locator("h1").waitFor();
    const timing = await page.evaluate(
      () =>
        new Promise((done) => {
          // Paint entries arrive once the frame is presented, which can be after the card exists.
          new PerformanceObserver((list, observer) => {
            const paints = Object.fromEntries(performance.getEntriesByType("paint").map((e) => [e.name, e.startTime]));
            if (!paints["first-contentful-paint"]) return;
            observer.disconnect();
            done({ paints, rendered: window.cardRendered });
          }).observe({ type: "paint", buffered: true });
        }),
    );
    samples.firstPaint.push(timing.paints["first-paint"] ?? NaN);
    samples.firstContentfulPaint.push(timing.paints["first-contentful-paint"] ?? NaN);
    samples.cardInDocument.push(timing.rendered);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
for (const [name, values] of Object.entries(samples)) {
  console.log(`${name.padEnd(22)} median ${median(values).toFixed(1).padStart(6)} ms   max ${Math.max(...values).toFixed(1).padStart(6)} ms`);
}
const verdict = median(samples.firstContentfulPaint);
console.log(`card first paint: median ${verdict.toFixed(1)} ms of ${budgetMs} ms: ${verdict <= budgetMs ? "ok" : "OVER BUDGET"}`);
process.exit(verdict <= budgetMs ? 0 : 1);
