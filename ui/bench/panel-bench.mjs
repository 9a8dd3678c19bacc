// Applying one snapshot to the panel's home view in headless Chromium: 100
// items and three years of daily statistics, delivered through a stand-in
// page runtime the way the shell delivers "state:changed". Each sample runs
// from the event to the end of the layout of the redrawn view.
//
// Two kinds of broadcast alternate with their predecessor: the usual one after
// a change (one item switched, today's count and the countdown moved), which
// the budget applies to, and a rare one where two thirds of the tiles change
// look at once, reported for comparison. Prints the median, 95th percentile
// and slowest sample of each; exits 1 when the usual median is over budget.
import { createReadStream, existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, resolve } from "node:path";
import { chromium } from "playwright-core";

const budgetMs = 8;
const warmUp = 10;
const samples = 100;
// Broadcasts come seconds apart; the gap lets the tiles' 200 ms transitions
// end, so no sample pays for the frames of the one before.
const gapMs = 250;
const dist = resolve(import.meta.dirname, "../dist");
if (!existsSync(resolve(dist, "index.html"))) {
  console.error(`${dist} is missing: run "npm run build" first`);
  process.exit(1);
}

function snapshots(switched) {
  const catalogue = JSON.parse(readFileSync(resolve(import.meta.dirname, "../../src/store/catalogue.json"), "utf8"));
  const palette = ["#D9634C", "#E8913A", "#3F9A7A", "#4C6AD6", "#C2559A", "#6F7C85"];
  const items = [
    ...catalogue.map((item) => ({ ...item, isCustom: false })),
    ...Array.from({ length: 100 - catalogue.length }, (_, n) => ({
      key: `custom-${String(n).padStart(26, "a")}`,
      title: { zh: `提醒 ${n}`, en: `Reminder ${n}` },
      subtitle: { zh: "", en: "" },
      enabled: true,
      backgroundColor: palette[n % palette.length],
      fontColor: "rgba(255, 255, 255, 0.92)",
      isCustom: true,
    })),
  ];
  const daily = {};
  const total = {};
  const today = new Date();
  for (let back = 0; back < 3 * 365; back++) {
    const day = new Date(today);
    day.setDate(day.getDate() - back);
    const key = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
    daily[key] = {};
    for (let k = 0; k < 6; k++) {
      const item = items[(back * 7 + k * 13) % items.length].key;
      daily[key][item] = 1 + ((back + k) % 4);
      total[item] = (total[item] ?? 0) + daily[key][item];
    }
  }
  const now = Date.now();
  return [0, 1].map((flip) => ({
    items: items.map((item, n) => ({ ...item, enabled: !switched(n, flip) })),
    intervalMinutes: 25,
    language: "zh",
    running: true,
    next: { since: new Date(now - 60_000 * (5 + flip)).toISOString(), at: new Date(now + 60_000 * (20 - flip)).toISOString() },
    stats: { daily: { ...daily, [Object.keys(daily)[0]]: { [items[flip].key]: 3 + flip } }, total },
  }));
}

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((request, response) => {
  const path = new URL(request.url, "http://localhost").pathname;
  const file = resolve(dist, "." + (path === "/" ? "/index.html" : path));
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

const kinds = [
  { name: "after one change", switched: (n, flip) => n === 50 && flip === 1 },
  { name: "most tiles changed", switched: (n, flip) => (n + flip) % 3 === 0 },
];
const results = [];
try {
  const context = await browser.newContext({ viewport: { width: 340, height: 640 } });
  await context.addInitScript(() => {
    const listeners = new Set();
    window.emitState = (payload) => listeners.forEach((listener) => listener(payload));
    Object.defineProperty(window, "host", {
      value: Object.freeze({
        call: () => new Promise(() => {}),
        on: (_, listener) => (listeners.add(listener), () => listeners.delete(listener)),
        once: () => {},
        platform: "linux",
      }),
    });
  });
  const page = await context.newPage();
  await page.goto(origin);
  await page.getByRole("button", { name: "新提醒" }).waitFor();
  for (const kind of kinds) {
    const texts = snapshots(kind.switched).map((snapshot) => JSON.stringify(snapshot));
    const times = await page.evaluate(
      async ({ texts, warmUp, samples, gapMs }) => {
        const root = document.getElementById("root");
        // Resolves once React has committed and the new layout is computed.
        const redrawn = () =>
          new Promise((done) => {
            const observer = new MutationObserver(() => {
              observer.disconnect();
              document.body.getBoundingClientRect();
              done(performance.now());
            });
            observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
          });
        const times = [];
        for (let n = 0; n < warmUp + samples; n++) {
          // Parsed ahead, as the shell hands the page a fresh object per broadcast.
          const snapshot = JSON.parse(texts[n % 2]);
          await new Promise((done) => setTimeout(done, gapMs));
          const done = redrawn();
          const start = performance.now();
          window.emitState(snapshot);
          const end = await done;
          if (n >= warmUp) times.push(end - start);
        }
        return times;
      },
      { texts, warmUp, samples, gapMs },
    );
    results.push({ name: kind.name, times });
  }
  const tiles = await page.getByRole("switch").count();
  if (tiles !== 100) throw new Error(`expected 100 tiles, found ${tiles}`);
} finally {
  await browser.close();
  server.close();
}

const summary = results.map(({ name, times }) => {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
  console.log(
    `apply snapshot (100 items, 3 years) + redraw home, ${name.padEnd(18)} median ${at(0.5).toFixed(2).padStart(6)} ms   p95 ${at(0.95).toFixed(2).padStart(6)} ms   max ${sorted.at(-1).toFixed(2).padStart(7)} ms`,
  );
  return at(0.5);
});
const median = summary[0];
console.log(`budget ${budgetMs} ms for the usual broadcast: ${median <= budgetMs ? "ok" : "OVER BUDGET"}`);
process.exit(median <= budgetMs ? 0 : 1);
