import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { distDir, launch, requireBuild, resultsDir, uiDir } from "./browser";
import { panelBrowser, snapshot } from "./panel-host";

// The pages as the Windows program shows them: served from its one origin,
// with the page runtime that the Windows build embeds (made here by the
// build's own rule) over a stand-in for WebView2's chrome.webview that
// answers calls as the native side does.

const origin = "https://app.stillwend.invalid";
const repo = resolve(uiDir, "..");

function windowsRuntime(): string {
  const dir = mkdtempSync(join(tmpdir(), "stillwend-runtime-"));
  try {
    execFileSync("cmake", [
      `-DRUNTIME=${resolve(repo, "shell/page_runtime.js")}`,
      `-DTRANSPORT=${resolve(repo, "shell/win/page_transport.js")}`,
      `-DSCRIPT=${join(dir, "runtime.js")}`,
      `-DOUTPUT=${join(dir, "runtime.cpp")}`,
      "-DSYMBOL=kRuntime",
      "-P",
      resolve(repo, "cmake/page_runtime.cmake"),
    ]);
    return readFileSync(join(dir, "runtime.js"), "utf8");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

interface Heard {
  message: Record<string, unknown>;
  /** The home view's status when the page said it. */
  status: string | null;
}

interface WebViewDouble {
  heard: Heard[];
  /** Posts a message to the page, as PostWebMessageAsJson does. */
  tell(message: unknown): void;
  /** Lets the held reply to the first `Stillwend.State` go with this snapshot. */
  answerState(state: unknown): void;
}

const double = (page: Page) => ({
  heard: () => page.evaluate(() => (window as unknown as { webviewDouble: WebViewDouble }).webviewDouble.heard),
  tell: (message: unknown) =>
    page.evaluate((message) => (window as unknown as { webviewDouble: WebViewDouble }).webviewDouble.tell(message), message),
  answerState: (state: unknown) =>
    page.evaluate((state) => (window as unknown as { webviewDouble: WebViewDouble }).webviewDouble.answerState(state), state),
});

let browser: Browser;
let runtime: string;

beforeAll(async () => {
  requireBuild();
  mkdirSync(resultsDir, { recursive: true });
  runtime = windowsRuntime();
  browser = await launch();
});

afterAll(async () => {
  await browser?.close();
});

/**
 * A window of the Windows program at `path`; `holdState` keeps the first `State` call unanswered until told, and
 * `handOver` is the script the program adds after the runtime, handing over the latest events.
 */
async function openWindow(path: string, viewport: { width: number; height: number }, holdState = false, handOver?: string) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 2, colorScheme: "light" });
  await context.route(`${origin}/**`, (route) => {
    const pathname = new URL(route.request().url()).pathname;
    return route.fulfill({ path: join(distDir, pathname === "/" ? "index.html" : pathname) });
  });
  await context.addInitScript((holdState: boolean) => {
    const listeners: ((event: { data: unknown }) => void)[] = [];
    const heard: Heard[] = [];
    let answerState: (state: unknown) => void = () => {};
    const tell = (message: unknown) => {
      // Delivered later, as the runtime does, and parsed, as JSON web messages are.
      const data = JSON.parse(JSON.stringify(message));
      setTimeout(() => listeners.forEach((listener) => listener({ data })));
    };
    const webview = {
      postMessage(text: string) {
        const message = JSON.parse(text);
        heard.push({ message, status: document.querySelector("[aria-live=polite]")?.textContent ?? null });
        if (message.kind !== "call") return;
        const reply = (value: unknown) => tell({ kind: "reply", id: message.id, ok: true, value });
        if (message.name === "Stillwend.State" && holdState) answerState = reply;
        else reply(null);
      },
      addEventListener(type: string, listener: (event: { data: unknown }) => void) {
        if (type === "message") listeners.push(listener);
      },
    };
    const w = window as unknown as { chrome?: object; webviewDouble: WebViewDouble };
    w.chrome = Object.assign(w.chrome ?? {}, { webview });
    w.webviewDouble = { heard, tell, answerState: (state) => answerState(state) };
  }, holdState);
  await context.addInitScript(runtime);
  if (handOver) await context.addInitScript(handOver);
  const page = await context.newPage();
  const errors: Error[] = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(`${origin}${path}`);
  return { page, errors, close: () => context.close() };
}

const kinds = (heard: Heard[]) => heard.map(({ message }) => message.kind);

/** A font-family value as its list of names, however the browser quotes them. */
const families = (value: string) => value.split(",").map((name) => name.trim().replace(/^"(.*)"$/, "$1"));
const yaHei = ["Microsoft YaHei UI", "Microsoft YaHei", "sans-serif"];

describe("the pages with the Windows page runtime", () => {
  it("gives the panel a frozen win32 host whose window shows only once the program's state is drawn", async () => {
    const { page, errors, close } = await openWindow("/", { width: 340, height: 616 }, true);
    const webview = double(page);
    await page.getByRole("button", { name: "新提醒" }).waitFor();
    await expect.poll(async () => kinds(await webview.heard())).toContain("loaded");
    expect(
      await page.evaluate(() => [Object.keys(window.host!).sort(), window.host!.platform, Object.isFrozen(window.host)]),
    ).toEqual([["call", "holdReady", "latest", "on", "once", "platform"], "win32", true]);
    expect(await page.evaluate(() => document.documentElement.dataset.platform)).toBe("win32");
    expect(kinds(await webview.heard())).not.toContain("ready");

    await webview.answerState(snapshot({ language: "en", running: false }));
    await expect.poll(async () => kinds(await webview.heard())).toContain("ready");
    const heard = await webview.heard();
    const calls = heard.filter(({ message }) => message.kind === "call").map(({ message }) => message.name);
    expect(calls).toEqual(["Stillwend.State"]);
    const ready = heard.find(({ message }) => message.kind === "ready")!;
    expect(ready.status).toContain("Paused");
    expect(heard.filter(({ message }) => message.kind === "ready")).toHaveLength(1);
    expect(heard.some(({ message }) => message.kind === "size" && message.width === 340 && message.height === 616)).toBe(true);

    // Events come as web messages; an Escape left to the window asks it to close.
    await webview.tell({ kind: "event", name: "state:changed", payload: snapshot({ language: "en", running: true }) });
    await page.getByRole("button", { name: "Pause" }).waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(async () => kinds(await webview.heard())).toContain("escape");

    await page.locator("#root > div").screenshot({ path: resolve(resultsDir, "win-runtime-panel.png"), animations: "disabled" });
    expect(errors).toEqual([]);
    await close();
  });

  it("starts the panel from the events handed over with it, its state drawn before State answers", async () => {
    // As the program writes them: one script of event calls, after the runtime.
    const emit = (name: string, payload: unknown) =>
      `window.__stillwendEmit&&window.__stillwendEmit(${JSON.stringify(name)},${JSON.stringify(payload)});`;
    const handOver =
      emit("panel:placed", { caret: "bottom" }) + emit("state:changed", snapshot({ language: "en", running: false }));
    const { page, errors, close } = await openWindow("/", { width: 340, height: 616 }, true, handOver);
    const webview = double(page);
    await expect.poll(async () => kinds(await webview.heard())).toContain("ready");
    const ready = (await webview.heard()).find(({ message }) => message.kind === "ready")!;
    expect(ready.status).toContain("Paused");
    expect(await page.evaluate(() => document.documentElement.dataset.caret)).toBe("bottom");
    // The page still asks, and a later event is heard as ever.
    expect((await webview.heard()).filter(({ message }) => message.kind === "call").map(({ message }) => message.name)).toEqual([
      "Stillwend.State",
    ]);
    await webview.tell({ kind: "event", name: "state:changed", payload: snapshot({ language: "en", running: true }) });
    await page.getByRole("button", { name: "Pause" }).waitFor();
    expect(errors).toEqual([]);
    await close();
  });

  it("gives the card a win32 host that says it is ready on load and carries its answer", async () => {
    const query = new URLSearchParams({ key: "blink", title: "眨眼", subtitle: "轻轻闭眼，再慢慢眨几下。", color: "#A4CD92", lang: "zh" });
    const { page, errors, close } = await openWindow(`/notification.html?${query}`, { width: 300, height: 520 });
    const webview = double(page);
    await page.locator("h1").waitFor();
    await expect.poll(async () => kinds(await webview.heard())).toContain("ready");
    const card = page.locator("#root > div");
    expect(await card.evaluate((e) => [getComputedStyle(e).borderRadius, getComputedStyle(e).boxShadow])).toEqual(["0px", "none"]);
    expect(families(await page.locator("h1").evaluate((e) => getComputedStyle(e).fontFamily))).toEqual(yaHei);
    await card.screenshot({ path: resolve(resultsDir, "win-runtime-card.png"), animations: "disabled" });
    await page.getByRole("button", { name: "完成" }).click();
    await expect
      .poll(async () => (await webview.heard()).filter(({ message }) => message.kind === "call").map(({ message }) => message))
      .toEqual([{ kind: "call", id: 1, name: "Stillwend.Dismiss", args: ["done"] }]);
    expect(errors).toEqual([]);
    await close();
  });
});

const pageFont = [
  "-apple-system",
  "BlinkMacSystemFont",
  "SF Pro Text",
  "PingFang SC",
  "Hiragino Sans GB",
  "Segoe UI",
  "Microsoft YaHei UI",
  "Helvetica Neue",
  "sans-serif",
];

describe("the panel's look on each platform", () => {
  const { open } = panelBrowser();

  it.each([
    {
      platform: "linux",
      // Linux ships none of the Apple and Windows faces: the generic families are named at once.
      page: ["sans-serif"],
      serifZh: ["Georgia", "serif"],
      top: "7px",
      radius: "14px",
      caret: "block",
    },
    {
      platform: "win32",
      page: pageFont,
      serifZh: yaHei,
      top: "0px",
      radius: "0px",
      caret: "none",
    },
  ])("on $platform sets the text in $page.0, Chinese headings in $serifZh.0, with $radius corners", async ({ platform, page: pageFamilies, serifZh, top, radius, caret }) => {
    const { page, panel, close } = await open({ platform, state: snapshot({ running: false }) });
    const look = await page.evaluate(() => {
      const box = document.querySelector(".popover")!;
      const status = [...document.querySelectorAll(".font-serif-zh")].find((e) => e.textContent === "已暂停")!;
      return {
        page: getComputedStyle(document.documentElement).fontFamily,
        serifZh: getComputedStyle(document.documentElement).getPropertyValue("--serif-zh"),
        status: getComputedStyle(status).fontFamily,
        top: getComputedStyle(box.parentElement!).paddingTop,
        radius: getComputedStyle(box).borderRadius,
        caret: getComputedStyle(box, "::before").display,
      };
    });
    expect({ ...look, page: families(look.page), serifZh: families(look.serifZh), status: families(look.status) }).toEqual({
      page: pageFamilies,
      serifZh,
      status: serifZh,
      top,
      radius,
      caret,
    });
    await page.getByRole("button", { name: "设置" }).click();
    expect(families(await page.getByRole("heading", { level: 1 }).evaluate((e) => getComputedStyle(e).fontFamily))).toEqual(serifZh);
    await panel.screenshot({ path: resolve(resultsDir, `panel-look-${platform}-settings.png`), animations: "disabled" });
    await close();
  });
});
