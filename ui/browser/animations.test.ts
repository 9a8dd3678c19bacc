import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import type { Browser, Locator, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, resultsDir, uiDir } from "./browser";
import { serve, type StaticServer } from "./server";

interface Pictures {
  keys: string[];
  mount(keys: string[]): void;
  reset(box: Element, key: string): void;
  play(box: Element): void;
}
declare const pictures: Pictures;

const files = readdirSync(resolve(uiDir, "assets/animations"))
  .filter((name) => name.endsWith(".svg"))
  .map((name) => name.slice(0, -".svg".length))
  .sort();

let outDir: string;
let server: StaticServer;
let browser: Browser;
let grid: Page;
let single: Page;

async function openHarness(): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 800, height: 400 } });
  await page.goto(`${server.url}/index.html`);
  return page;
}

beforeAll(async () => {
  outDir = mkdtempSync(resolve(tmpdir(), "stillwend-pictures-"));
  await build({
    configFile: false,
    root: resolve(import.meta.dirname, "harness"),
    logLevel: "error",
    build: { outDir, emptyOutDir: true, minify: false },
  });
  server = await serve(outDir);
  browser = await launch();
  grid = await openHarness();
  await grid.evaluate((keys) => pictures.mount(keys), files);
  single = await openHarness();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

const box = (key: string) => grid.locator(`.anim[data-key="${key}"]`);
const reset = (target: Locator, key: string) => target.evaluate((element, key) => pictures.reset(element, key), key);
const offsetOf = (key: string) => (key === "hydration" ? 2 : 0);

/**
 * What one frame of a picture looks like, read from geometry and computed
 * styles rather than pixels: software rasterising is not bit-stable between
 * paints, while these values are. Positions are left out when comparing boxes
 * that sit at different places on their pages.
 */
function frame(target: Locator, { withPosition = true } = {}) {
  return target.evaluate(
    (element, withPosition) =>
      [...element.querySelectorAll("svg *")]
        .filter((part) => part instanceof SVGGraphicsElement)
        .map((part) => {
          const { x, y, width, height } = part.getBoundingClientRect();
          const style = getComputedStyle(part);
          return [
            part.tagName,
            withPosition ? [x, y, width, height].map((n) => n.toFixed(2)).join(" ") : "",
            style.opacity,
            style.transform,
            style.strokeDashoffset,
            style.fill,
            style.stroke,
            style.visibility,
          ].join("|");
        }),
    withPosition,
  );
}

/** The SVG timeline and every keyframe animation of one picture. */
function clocks(target: Locator) {
  return target.evaluate((element) => {
    const svg = element.querySelector("svg")!;
    return {
      svgPaused: svg.animationsPaused(),
      svgTime: svg.getCurrentTime(),
      keyframes: svg.getAnimations({ subtree: true }).map((a) => ({ state: a.playState, time: Number(a.currentTime) })),
    };
  });
}

describe("reset and play of the pictures", () => {
  it("cover every picture file", async () => {
    expect(files.length).toBeGreaterThan(0);
    expect((await grid.evaluate(() => pictures.keys)).sort()).toEqual(files);
    for (const key of files) await reset(box(key), key);
    mkdirSync(resultsDir, { recursive: true });
    await grid.screenshot({ path: resolve(resultsDir, "pictures-start-frames.png") });
  });

  it.each(files)("hold %s still on its start frame, the same frame however far it played", async (key) => {
    await reset(box(key), key);
    const offset = offsetOf(key);
    const still = await clocks(box(key));
    expect(still.svgPaused).toBe(true);
    expect(still.svgTime).toBeCloseTo(offset, 3);
    for (const animation of still.keyframes) expect(animation).toEqual({ state: "paused", time: offset * 1000 });
    const first = await frame(box(key));

    await box(key).evaluate((element) => pictures.play(element));
    await grid.waitForTimeout(700);
    const moving = await clocks(box(key));
    expect(moving.svgPaused).toBe(false);
    expect(moving.svgTime).toBeGreaterThan(offset + 0.3);
    for (const animation of moving.keyframes) {
      expect(animation.state).toBe("running");
      // Both kinds of motion resumed together from the same still frame.
      expect(animation.time / 1000 - offset).toBeCloseTo(moving.svgTime - offset, 0);
    }

    await reset(box(key), key);
    expect(await frame(box(key))).toEqual(first);
  });

  it.runIf(files.includes("hydration"))("take the hydration frame at 2 s, not the empty first frame", async () => {
    await reset(box("hydration"), "hydration");
    const atOffset = await frame(box("hydration"));
    await box("hydration").evaluate((element) => element.querySelector("svg")!.setCurrentTime(0));
    expect(await frame(box("hydration"))).not.toEqual(atOffset);
  });

  it.each(files)("draw %s alone exactly as beside all the others", async (key) => {
    await single.evaluate((key) => pictures.mount([key]), key);
    const alone = single.locator(".anim");
    await reset(alone, key);
    await reset(box(key), key);
    expect(await frame(alone, { withPosition: false })).toEqual(await frame(box(key), { withPosition: false }));
  });

  it("leave a box without a picture alone", async () => {
    await grid.evaluate(() => {
      const empty = document.createElement("div");
      empty.textContent = "W";
      pictures.reset(empty, "blink");
      pictures.play(empty);
    });
  });
});
