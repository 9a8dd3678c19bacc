import { mkdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import type { NotifyItem, State } from "../src/shared/types";
import { afterAll, beforeAll } from "vitest";
import { distDir, launch, requireBuild, resultsDir, uiDir } from "./browser";
import { serve, type StaticServer } from "./server";

const catalogue: Omit<NotifyItem, "isCustom">[] = JSON.parse(
  readFileSync(resolve(uiDir, "../src/store/catalogue.json"), "utf8"),
);

export const builtIns: NotifyItem[] = catalogue.map((item) => ({ ...item, isCustom: false }));

export function customItem(key: string, title: string, backgroundColor = "#3F9A7A", enabled = true): NotifyItem {
  return {
    key: `custom-${key.padEnd(26, "a")}`,
    title: { zh: title, en: title },
    subtitle: { zh: "", en: "" },
    enabled,
    backgroundColor,
    fontColor: "rgba(255, 255, 255, 0.92)",
    isCustom: true,
  };
}

export function snapshot(overrides: Partial<State> = {}): State {
  return {
    items: builtIns,
    intervalMinutes: 25,
    language: "zh",
    running: false,
    next: null,
    stats: { daily: {}, total: {} },
    ...overrides,
  };
}

export interface PanelOptions {
  /** The reply to the first `State` call: a snapshot, a refusal, or held until `releaseState`. */
  state?: State | { reject: string } | "hold";
  /** Events the shell hands over with the page, by name: `latest` returns each until the event comes again. */
  handedOver?: Record<string, unknown>;
  /** Methods ("Stillwend.AddCustomItem") that reject, with their error text. */
  failures?: Record<string, string>;
  platform?: string;
  colorScheme?: "light" | "dark";
  /** The page clock stands still at this instant and moves only when a test moves it. */
  time?: Date;
  timezoneId?: string;
}

interface FakeHostWindow {
  hostCalls: unknown[][];
  /** "held" when the page held its readiness; then, once let go, what the status said then. */
  readiness: string[];
  hostEmit(event: string, payload: unknown): void;
  releaseState(payload: unknown): void;
  activeIntervals(): number;
}

/**
 * The panel page on a fake shell runtime that records every call, answers
 * `State` as told, rejects the listed methods, and broadcasts on request.
 */
export async function openPanel(browser: Browser, url: string, options: PanelOptions = {}) {
  const { state = snapshot(), handedOver, failures = {}, platform = "linux", colorScheme = "light", time, timezoneId } =
    options;
  const context = await browser.newContext({
    viewport: { width: 340, height: 640 },
    deviceScaleFactor: 2,
    colorScheme,
    timezoneId,
  });
  const page = await context.newPage();
  // The fake clock cannot be paused at its own start, so it starts an hour early.
  if (time) await page.clock.install({ time: new Date(time.getTime() - 3_600_000) });
  await page.addInitScript(
    ({ state, handedOver, failures, platform }) => {
      const w = window as unknown as FakeHostWindow & Window;
      const calls: unknown[][] = [];
      const listeners = new Map<string, Set<(payload: unknown) => void>>();
      const latest = new Map<string, unknown>(Object.entries(handedOver ?? {}));
      let releaseState: (payload: unknown) => void = () => {};
      const liveIntervals = new Set<unknown>();
      const setInterval = window.setInterval.bind(window);
      const clearInterval = window.clearInterval.bind(window);
      window.setInterval = ((handler: TimerHandler, ms?: number) => {
        const id = setInterval(handler, ms);
        liveIntervals.add(id);
        return id;
      }) as typeof window.setInterval;
      window.clearInterval = ((id?: number) => {
        liveIntervals.delete(id);
        clearInterval(id);
      }) as typeof window.clearInterval;
      const readiness: string[] = [];
      Object.assign(w, {
        hostCalls: calls,
        readiness,
        hostEmit: (event: string, payload: unknown) => {
          latest.set(event, payload);
          listeners.get(event)?.forEach((listener) => listener(payload));
        },
        releaseState: (payload: unknown) => releaseState(payload),
        activeIntervals: () => liveIntervals.size,
      });
      Object.defineProperty(window, "host", {
        value: Object.freeze({
          call(name: string, ...args: unknown[]) {
            calls.push([name, ...args]);
            if (name in failures) return Promise.reject(new Error(failures[name]));
            if (name !== "Stillwend.State") return Promise.resolve(null);
            if (state === "hold") return new Promise((resolve) => (releaseState = resolve));
            if (state && "reject" in state) return Promise.reject(new Error(state.reject));
            return Promise.resolve(structuredClone(state));
          },
          on(event: string, listener: (payload: unknown) => void) {
            calls.push(["subscribe", event]);
            const set = listeners.get(event) ?? new Set();
            listeners.set(event, set.add(listener));
            return () => set.delete(listener);
          },
          holdReady() {
            readiness.push("held");
            let released = false;
            return () => {
              if (released) return;
              released = true;
              readiness.push(document.querySelector("[aria-live=polite]")?.textContent ?? "");
            };
          },
          latest: (event: string) => structuredClone(latest.get(event)),
          once(event: string, listener: (payload: unknown) => void) {
            const off = this.on(event, (payload: unknown) => {
              off();
              listener(payload);
            });
          },
          platform,
        }),
      });
    },
    { state, handedOver, failures, platform },
  );
  const console: string[] = [];
  const errors: Error[] = [];
  page.on("console", (message) => {
    if (!message.text().startsWith("Failed to load resource")) console.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(error));
  if (time) await page.clock.pauseAt(time);
  await page.goto(url);
  await page.getByRole("button", { name: /^(新提醒|New Reminder)$/ }).waitFor();
  return {
    page,
    console,
    errors,
    panel: page.locator(".popover"),
    /** Every service call so far, in order. */
    calls: async () => (await hostLog(page)).filter(([name]) => name !== "subscribe"),
    /** The service calls and the event subscriptions, in order. */
    hostLog: () => hostLog(page),
    broadcast: (state: State) =>
      page.evaluate((state) => (window as unknown as FakeHostWindow).hostEmit("state:changed", state), state),
    /** Delivers any event from the native side. */
    emit: (event: string, payload: unknown) =>
      page.evaluate(([event, payload]) => (window as unknown as FakeHostWindow).hostEmit(event as string, payload), [event, payload]),
    releaseState: (state: State) =>
      page.evaluate((state) => (window as unknown as FakeHostWindow).releaseState(state), state),
    activeIntervals: () => page.evaluate(() => (window as unknown as FakeHostWindow).activeIntervals()),
    /** How the page held and let go its readiness (see FakeHostWindow). */
    readiness: () => page.evaluate(() => (window as unknown as FakeHostWindow).readiness),
    /** Emulates the shell hiding or showing the panel window. */
    setHidden: (hidden: boolean) =>
      page.evaluate((hidden) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
        document.dispatchEvent(new Event("visibilitychange"));
      }, hidden),
    blur: () => page.evaluate(() => window.dispatchEvent(new Event("blur"))),
    close: () => context.close(),
  };
}

function hostLog(page: Page): Promise<unknown[][]> {
  return page.evaluate(() => (window as unknown as FakeHostWindow).hostCalls);
}

export type Panel = Awaited<ReturnType<typeof openPanel>>;


/** Starts the static server and Chromium around the calling test file; `open` shows a fresh panel. */
export function panelBrowser() {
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
  return { open: (options?: PanelOptions) => openPanel(browser, server.url, options) };
}
