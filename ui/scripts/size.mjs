// Gzip sizes of the built pages against their budget; exits 1 when over.
import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { gzipSync } from "node:zlib";

const assets = resolve(import.meta.dirname, "../dist/assets");
const budgets = [
  { name: "JavaScript", pattern: /\.js$/, limit: 90 * 1024 },
  { name: "stylesheet", pattern: /\.css$/, limit: 8 * 1024 },
];

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
let over = false;
for (const { name, pattern, limit } of budgets) {
  let total = 0;
  for (const file of readdirSync(assets).filter((f) => pattern.test(f)).sort()) {
    const raw = readFileSync(resolve(assets, file));
    const gzip = gzipSync(raw, { level: 9 }).length;
    total += gzip;
    console.log(`  ${file.padEnd(12)} ${kib(raw.length).padStart(10)}  gzip ${kib(gzip).padStart(9)}`);
  }
  const verdict = total <= limit ? "ok" : "OVER BUDGET";
  over ||= total > limit;
  console.log(`${name}: gzip ${kib(total)} of ${kib(limit)}: ${verdict}`);
}
process.exit(over ? 1 : 0);
