import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { writeFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { axeFindings, blocking } from "./axe";
import { focusedName, focusRing } from "./focus";
import { distDir, launch, requireBuild, resultsDir, withFakeHost, type HostOptions } from "./browser";
import { serve, type StaticServer } from "./server";

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  requireBuild();
  mkdirSync(resultsDir, { recursive: true });
  server = await serve(distDir);
  browser = await launch();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface OpenOptions extends HostOptions {
  colorScheme?: "light" | "dark";
}

async function openCard(query: Record<string, string>, { colorScheme = "light", ...host }: OpenOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 300, height: 520 }, deviceScaleFactor: 2, colorScheme });
  await withFakeHost(context, host);
  const page = await context.newPage();
  const errors: Error[] = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(`${server.url}/notification.html?${new URLSearchParams(query)}`);
  await page.locator("h1").waitFor({ state: "attached" });
  return { page, errors, card: page.locator("#root > div"), close: () => context.close() };
}

const hostCalls = (page: Page) => page.evaluate(() => (window as unknown as { hostCalls: unknown[][] }).hostCalls);

const blink = {
  color: "#A4CD92",
  key: "blink",
  subtitle: "Close your eyes gently, then blink slowly a few times.",
  title: "Blink",
};
const tea = { color: "#E7B7A3", key: "custom-q3l5n7p2r4t6v8x2z4b6d8f2h4", subtitle: "起来泡一杯热茶，顺便走两步。", title: "喝杯茶" };

describe("the reminder card", () => {
  it.each([
    { shot: "builtin-en", query: { ...blink, lang: "en" }, lang: "en", skip: "Skip", done: "Done" },
    { shot: "builtin-zh", query: { ...blink, lang: "zh", title: "眨眼", subtitle: "轻轻闭眼，再慢慢眨几下。" }, lang: "zh-CN", skip: "跳过", done: "完成" },
    { shot: "custom-zh", query: tea, lang: "zh-CN", skip: "跳过", done: "完成" },
    { shot: "custom-en", query: { ...tea, lang: "en", title: "Tea break", subtitle: "" }, lang: "en", skip: "Skip", done: "Done" },
  ])("shows the $shot card from its address", async ({ shot, query, lang, skip, done }) => {
    const { page, card, errors, close } = await openCard(query);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(lang);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe(query.title);
    expect(await page.locator("p").allTextContents()).toEqual(query.subtitle ? [query.subtitle] : []);
    await expect(page.getByRole("button").allTextContents()).resolves.toEqual([skip, done]);
    if (query.key === "blink") {
      expect(await card.locator(".anim > svg.pa-blink").count()).toBe(1);
    } else {
      expect(await card.locator("span").textContent()).toBe([...query.title][0]);
    }
    await card.screenshot({ path: resolve(resultsDir, `card-${shot}.png`), animations: "allow" });
    expect(errors).toEqual([]);
    await close();
  });

  it("is laid out to its measures", async () => {
    const { page, close } = await openCard({ ...blink, lang: "en" });
    const m = await page.evaluate(() => {
      const card = document.querySelector<HTMLElement>("#root > div")!;
      const [disc, h1, p, grid] = [...card.children] as HTMLElement[];
      const [skip, done] = [...grid.children] as HTMLElement[];
      const box = (e: Element) => e.getBoundingClientRect();
      const css = (e: Element) => getComputedStyle(e);
      return {
        card: [box(card).width, css(card).borderRadius, css(card).padding, css(card).textAlign, css(card).boxShadow],
        transition: [css(card).transitionProperty, css(card).transitionDuration, css(card).transitionTimingFunction],
        disc: [box(disc).width, box(disc).height, parseFloat(css(disc).borderRadius) >= 72, box(h1).top - box(disc).bottom, css(disc).boxShadow],
        anim: [box(disc.firstElementChild!).width, box(disc.firstElementChild!).height],
        h1: [css(h1).fontSize, css(h1).lineHeight, css(h1).fontWeight, css(h1).letterSpacing, css(h1).margin],
        p: [box(p).top - box(h1).bottom, css(p).lineHeight, css(p).textWrap, css(p).color === css(document.body).color],
        grid: [box(grid).top - box(p).bottom, box(grid).width, box(done).left - box(skip).right, box(done).width / box(skip).width],
        buttons: [skip, done].map((b) => [box(b).height, css(b).borderRadius, css(b).fontWeight, css(b).fontSize]),
      };
    });
    expect(m.card).toEqual([300, "18px", "26px 22px 18px", "center", "rgba(74, 56, 36, 0.16) 0px 0px 0px 0.5px inset"]);
    expect(m.transition).toEqual(["opacity, scale", "0.2s", "cubic-bezier(0.4, 0, 0.2, 1)"]);
    expect(m.disc).toEqual([144, 144, true, 16, "rgba(74, 56, 36, 0.13) 0px 0px 0px 0.5px inset, rgb(246, 241, 231) 0px 0px 0px 7px, rgba(74, 56, 36, 0.13) 0px 0px 0px 7.5px"]);
    expect(m.anim).toEqual([104, 104]);
    expect(m.h1).toEqual(["21px", "27.3px", "600", "1px", "0px"]);
    expect(m.p).toEqual([6, "19.5px", "pretty", false]);
    expect(m.grid[0]).toBe(18);
    expect(m.grid[1]).toBe(256);
    expect(m.grid[2]).toBe(8);
    expect(m.grid[3]).toBeCloseTo(1.6, 2);
    expect(m.buttons).toEqual([
      [38, "10px", "600", "13px"],
      [38, "10px", "600", "13px"],
    ]);
    await close();
  });

  it("puts the buttons 18 px under the heading when there is no description", async () => {
    const { page, close } = await openCard({ ...tea, subtitle: "" });
    const gap = await page.evaluate(
      () => document.querySelector(".grid")!.getBoundingClientRect().top - document.querySelector("h1")!.getBoundingClientRect().bottom,
    );
    expect(gap).toBe(18);
    await close();
  });

  it.each([
    ["𠮷野家", "𠮷"],
    ["", ""],
  ])("shows the whole first character of %j in the disc", async (title, glyph) => {
    const { card, close } = await openCard({ ...tea, title });
    expect(await card.locator("span").textContent()).toBe(glyph);
    await close();
  });

  it.each([
    ["without a colour", {}],
    ["with an empty colour", { color: "" }],
  ])("takes its tint from the accent %s", async (_, color) => {
    const { page, close } = await openCard({ key: tea.key, title: "喝杯茶", ...color });
    const tint = await page.evaluate(() => {
      const probe = document.createElement("i");
      probe.style.color = "color-mix(in oklab, #bd5a3a 78%, #2b2620)";
      probe.style.backgroundColor = "color-mix(in oklab, #bd5a3a 13%, #f6f1e7)";
      document.body.append(probe);
      const glyph = document.querySelector("span")!;
      return {
        glyph: getComputedStyle(glyph).color === getComputedStyle(probe).color,
        disc: getComputedStyle(glyph.parentElement!).backgroundColor === getComputedStyle(probe).backgroundColor,
      };
    });
    expect(tint).toEqual({ glyph: true, disc: true });
    await close();
  });

  it.each([
    ["Skip", "skip"],
    ["Done", "done"],
  ])("answers %s with Dismiss %j, fades out, and stays pressable while it fades", async (name, action) => {
    const { page, card, close } = await openCard({ ...blink, lang: "en" });
    await page.getByRole("button", { name }).click();
    await expect
      .poll(() => card.evaluate((e) => [getComputedStyle(e).opacity, getComputedStyle(e).scale]))
      .toEqual(["0", "0.95"]);
    await page.getByRole("button", { name: "Done" }).click({ force: true });
    expect(await hostCalls(page)).toEqual([
      ["Stillwend.Dismiss", action],
      ["Stillwend.Dismiss", "done"],
    ]);
    await close();
  });

  it("cancels Escape and does nothing else", async () => {
    const { page, card, close } = await openCard({ ...blink, lang: "en" });
    await page.evaluate(() =>
      window.addEventListener("keydown", (event) => document.body.setAttribute("data-escape", String(event.defaultPrevented))),
    );
    await page.keyboard.press("Escape");
    expect(await page.locator("body").getAttribute("data-escape")).toBe("true");
    expect(await hostCalls(page)).toEqual([]);
    expect(await card.evaluate((e) => getComputedStyle(e).opacity)).toBe("1");
    await close();
  });

  it.each([
    ["linux", "18px", expect.stringContaining("inset")],
    ["win32", "0px", "none"],
  ])("on %s has %s corners", async (platform, radius, shadow) => {
    const { page, card, close } = await openCard({ ...blink, lang: "en" }, { platform });
    expect(await page.evaluate(() => document.documentElement.dataset.platform)).toBe(platform);
    expect(await card.evaluate((e) => [getComputedStyle(e).borderRadius, getComputedStyle(e).boxShadow])).toEqual([radius, shadow]);
    await close();
  });

  it("follows a dark system appearance", async () => {
    const { page, card, close } = await openCard({ ...tea, lang: "en", title: "Tea break" }, { colorScheme: "dark" });
    expect(await card.evaluate((e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).color])).toEqual([
      "rgb(34, 32, 27)",
      "rgb(239, 232, 218)",
    ]);
    await card.screenshot({ path: resolve(resultsDir, "card-custom-en-dark.png") });
    await page.getByRole("button", { name: "Done" }).click();
    await close();
  });
});

describe("the reminder card to assistive technology", () => {
  it.each([
    { card: "built-in, English", query: { ...blink, lang: "en" }, lang: "en" },
    { card: "custom, Chinese", query: tea, lang: "zh-CN" },
    { card: "custom without a description", query: { ...tea, lang: "en", title: "Tea break", subtitle: "" }, lang: "en" },
  ])("announces the $card card as an alert named by its exercise, and leaves the focus alone", async ({ query, lang }) => {
    const { page, close } = await openCard(query);
    const [skip, done] = lang === "en" ? ["Skip", "Done"] : ["跳过", "完成"];
    expect(await page.locator("#root").ariaSnapshot()).toBe(
      [
        `- alertdialog "${query.title}":`,
        `  - heading "${query.title}" [level=1]`,
        ...(query.subtitle ? [`  - paragraph: ${query.subtitle}`] : []),
        `  - button "${skip}"`,
        `  - button "${done}"`,
      ].join("\n"),
    );
    const dialog = await page.getByRole("alertdialog").evaluate((card) => ({
      description: document.getElementById(card.getAttribute("aria-describedby") ?? "")?.textContent ?? "",
      lang: document.documentElement.lang,
      title: document.title,
      focus: document.activeElement === document.body,
    }));
    expect(dialog).toEqual({ description: query.subtitle, lang, title: "Notification", focus: true });
    await close();
  });

  it.each(["light", "dark"] as const)("shows a ring on Skip and Done when the keyboard reaches them (%s)", async (colorScheme) => {
    const { page, close } = await openCard({ ...blink, lang: "en" }, { colorScheme });
    for (const name of ["Skip", "Done"]) {
      await page.keyboard.press("Tab");
      expect(await focusedName(page)).toBe(name);
      const { gained, shot } = await focusRing(page);
      expect(gained).toBeGreaterThan(300);
      writeFileSync(resolve(resultsDir, `card-focus-${name.toLowerCase()}-${colorScheme}.png`), shot);
    }
    await close();
  });

  it.each(["light", "dark"] as const)("has nothing serious for axe-core (%s)", async (colorScheme) => {
    const contrast = [];
    for (const query of [{ ...blink, lang: "en" }, tea, { ...tea, subtitle: "" }]) {
      const { page, close } = await openCard(query, { colorScheme });
      const findings = await axeFindings(page);
      expect(blocking(findings)).toEqual([]);
      contrast.push(...findings.filter((finding) => finding.rule === "color-contrast"));
      await close();
    }
    writeFileSync(resolve(resultsDir, `axe-contrast-card-${colorScheme}.json`), JSON.stringify(contrast, null, 2));
  });
});
