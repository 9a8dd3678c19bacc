import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { resultsDir } from "./browser";
import { customItem, panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

const noon = new Date(2024, 5, 5, 12, 0, 0);

describe("the panel frame", () => {
  it("shows the paused home view with only the + cell before any snapshot, and logs a failed first State", async () => {
    const { page, console, calls, close } = await open({ state: { reject: "host gone" } });
    await expect.poll(() => console).toEqual([expect.stringMatching(/^Failed to load state: Error: host gone/)]);
    expect(await page.getByRole("switch").count()).toBe(0);
    expect(await page.locator("[aria-live=polite]").textContent()).toBe("已暂停");
    expect(await page.getByText("今天").textContent()).toBe("今天 0 次");
    expect(await page.getByRole("button", { name: "开始" }).count()).toBe(1);
    expect(await calls()).toEqual([["Stillwend.State"]]);
    await close();
  });

  it("subscribes before it asks for the state, and applies each snapshot whole, the last to arrive winning", async () => {
    const { page, hostLog, broadcast, releaseState, close } = await open({ state: "hold", time: noon });
    expect(await hostLog()).toEqual([["subscribe", "panel:placed"], ["subscribe", "state:changed"], ["Stillwend.State"]]);

    const tea = customItem("tea", "Tea");
    await broadcast(
      snapshot({
        items: [tea],
        intervalMinutes: 40,
        language: "en",
        running: true,
        next: { since: new Date(noon.getTime() - 60_000).toISOString(), at: new Date(noon.getTime() + 540_000).toISOString() },
        stats: { daily: { "2024-06-05": { [tea.key]: 3 } }, total: { [tea.key]: 3 } },
      }),
    );
    await expect.poll(() => page.locator("[aria-live=polite]").textContent()).toBe("9min");
    expect(await page.getByRole("switch").allTextContents()).toEqual(["TTea"]);
    expect(await page.getByText("today").textContent()).toBe("3 today");
    expect(await page.getByRole("button", { name: "Pause" }).count()).toBe(1);

    // The reply to the first call was sent before that broadcast but arrives after it.
    await releaseState(snapshot());
    await expect.poll(() => page.locator("[aria-live=polite]").textContent()).toBe("已暂停");
    expect(await page.getByRole("switch").count()).toBe(17);
    expect(await page.getByText("今天").textContent()).toBe("今天 0 次");
    await page.getByRole("button", { name: "设置" }).click();
    expect(await page.locator("output").textContent()).toBe("25分钟");
    await close();
  });

  it("holds its window's showing until it has drawn the first snapshot, handed over, from an event or from State", async () => {
    const running = snapshot({
      language: "en",
      running: true,
      next: { since: new Date(noon.getTime() - 60_000).toISOString(), at: new Date(noon.getTime() + 540_000).toISOString() },
    });
    // The first State is held: an event brings the state.
    const held = await open({ state: "hold", time: noon });
    expect(await held.readiness()).toEqual(["held"]);
    await held.broadcast(running);
    await expect.poll(held.readiness).toEqual(["held", "9min"]);
    await held.releaseState(snapshot());
    await expect.poll(() => held.page.locator("[aria-live=polite]").textContent()).toBe("已暂停");
    expect(await held.readiness()).toEqual(["held", "9min"]);
    await held.close();

    // Handed over with the page: its first render draws it, before State answers.
    const handed = await open({ state: "hold", handedOver: { "state:changed": running }, time: noon });
    await expect.poll(handed.readiness).toEqual(["held", "9min"]);
    expect(await handed.hostLog()).toEqual([["subscribe", "panel:placed"], ["subscribe", "state:changed"], ["Stillwend.State"]]);
    await handed.close();

    // State answers.
    const answered = await open({ state: running, time: noon });
    await expect.poll(answered.readiness).toEqual(["held", "9min"]);
    await answered.close();

    // A failed State leaves the defaults, which are never the real state:
    // the page stays held until an event brings it.
    const failed = await open({ state: { reject: "host gone" }, time: noon });
    await expect.poll(() => failed.console.length).toBe(1);
    expect(await failed.readiness()).toEqual(["held"]);
    await failed.broadcast(running);
    await expect.poll(failed.readiness).toEqual(["held", "9min"]);
    await failed.close();
  });

  it("starts no transition from the defaults to the first snapshot, and runs them for the next", async () => {
    const at = (minutes: number) => new Date(noon.getTime() + minutes * 60_000).toISOString();
    const { page, broadcast, readiness, close } = await open({ state: "hold", time: noon });
    const transitions = () =>
      page.evaluate(() => document.getAnimations().filter((animation) => animation instanceof CSSTransition).length);
    await broadcast(snapshot({ running: true, next: { since: at(-1), at: at(9) } }));
    await expect.poll(readiness).toEqual(["held", "9分钟后"]);
    expect(await transitions()).toBe(0);
    await broadcast(snapshot({ running: true, next: { since: at(-5), at: at(5) } }));
    await expect.poll(transitions).toBeGreaterThan(0);
    await close();
  });

  it.each([
    ["统计", "stats"],
    ["设置", "settings"],
    ["新提醒", "add"],
  ])("leaves the view opened by %s for home on Escape, window blur and a hidden document", async (button) => {
    const { page, blur, setHidden, close } = await open();
    const home = page.getByRole("button", { name: "新提醒" });
    for (const leave of [() => page.keyboard.press("Escape"), blur, () => setHidden(true)]) {
      await setHidden(false);
      await page.getByRole("button", { name: button }).click();
      await expect.poll(() => home.count()).toBe(0);
      await leave();
      await expect.poll(() => home.count()).toBe(1);
    }
    await close();
  });

  it("takes Escape away from the shell on every view but home", async () => {
    const { page, close } = await open();
    await page.getByRole("button", { name: "设置" }).click();
    // Registered after the page's own listener, so it sees what the shell would see.
    await page.evaluate(() =>
      window.addEventListener("keydown", (event) => document.body.setAttribute("data-escape", String(event.defaultPrevented))),
    );
    const escape = async () => {
      await page.keyboard.press("Escape");
      return page.locator("body").getAttribute("data-escape");
    };
    expect(await escape()).toBe("true");
    expect(await page.getByRole("switch").count()).toBe(17);
    expect(await escape()).toBe("false");
    await close();
  });

  it.each([
    ["statistics", "统计", "返回"],
    ["settings", "设置", "返回"],
    ["form", "新提醒", "取消"],
  ])("goes back home from the %s (opened by %s) with its %s button", async (_, view, back) => {
    const { page, close } = await open();
    await page.getByRole("button", { name: view }).click();
    await page.getByRole("button", { name: back }).click();
    expect(await page.getByRole("switch").count()).toBe(17);
    await close();
  });

  it.each([
    { platform: "linux", top: 7, radius: "14px", caret: "block", hairline: / 0px 0px 0px 0\.5px inset/, main: 623, stats: 623 },
    { platform: "win32", top: 0, radius: "0px", caret: "none", hairline: /^none$/, main: 616, stats: 616 },
  ])("fits the window to the page on $platform", async ({ platform, top, radius, caret, hairline, main, stats }) => {
    const { page, panel, close } = await open({ platform });
    const measure = () =>
      page.evaluate(() => {
        const box = document.querySelector(".popover")!;
        return {
          body: document.body.getBoundingClientRect().height,
          width: document.body.firstElementChild!.firstElementChild!.getBoundingClientRect().width,
          top: box.getBoundingClientRect().top,
        };
      });
    expect(await measure()).toEqual({ body: main, width: 340, top });
    expect(await panel.evaluate((e) => [getComputedStyle(e).borderRadius, getComputedStyle(e, "::before").display])).toEqual([
      radius,
      caret,
    ]);
    expect(await panel.evaluate((e) => getComputedStyle(e).boxShadow)).toMatch(hairline);
    const heights: Record<string, number> = {};
    for (const [view, back] of [
      ["统计", "返回"],
      ["设置", "返回"],
      ["新提醒", "取消"],
    ]) {
      await page.getByRole("button", { name: view }).click();
      heights[view] = (await measure()).body;
      await page.getByRole("button", { name: back }).click();
    }
    expect(heights["统计"]).toBe(stats);
    for (const view of ["设置", "新提醒"]) {
      expect(heights[view]).toBeGreaterThan(200);
      expect(heights[view]).toBeLessThan(main - 150);
    }
    await close();
  });

  it("draws the caret as a turned 13 px square whose top is 6 px above the panel", async () => {
    const { panel, close } = await open();
    expect(
      await panel.evaluate((e) => {
        const s = getComputedStyle(e, "::before");
        return [s.width, s.height, s.top, s.transform, s.borderTopLeftRadius, s.boxShadow];
      }),
    ).toEqual([
      "13px",
      "13px",
      "-6px",
      "matrix(0.707107, 0.707107, -0.707107, 0.707107, 0, 0)",
      "2px",
      expect.stringMatching(/ -0\.5px -0\.5px 0px 0px$/),
    ]);
    await close();
  });

  it.each([
    { platform: "linux", side: "bottom", strip: ["0px", "7px"], caretAt: 620 },
    { platform: "linux", side: "top", strip: ["7px", "0px"], caretAt: 3 },
    { platform: "win32", side: "bottom", strip: ["0px", "0px"], caretAt: null },
  ])("puts the caret and its strip on the $side side on $platform when the native side says so", async ({ platform, side, strip, caretAt }) => {
    // Placed once before the page was made (handed over with it), then again.
    const { page, panel, emit, close } = await open({
      platform,
      handedOver: { "panel:placed": { caret: side === "top" ? "bottom" : "top" } },
    });
    expect(await page.evaluate(() => document.documentElement.dataset.caret)).toBe(side === "top" ? "bottom" : "top");
    await emit("panel:placed", { caret: side });
    const outer = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector(".popover")!.parentElement!);
      return [style.paddingTop, style.paddingBottom];
    });
    expect(outer).toEqual(strip);
    // The window keeps the height it was placed for: only the strip moved.
    const height = platform === "win32" ? 616 : 623;
    expect(await page.evaluate(() => document.body.getBoundingClientRect().height)).toBe(height);
    // Nothing reaches past the page, where the window would offer to scroll.
    await page.setViewportSize({ width: 340, height });
    expect(await page.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth])).toEqual([
      height,
      340,
    ]);
    // The caret is drawn as part of the box: a point in it, outside the box itself, hits the box.
    const hits = (y: number) => page.evaluate((y) => document.elementFromPoint(170, y)?.closest(".popover") != null, y);
    if (caretAt !== null) {
      expect(await hits(caretAt)).toBe(true);
      expect(await panel.evaluate((e) => getComputedStyle(e, "::before").transform)).toBe(
        side === "bottom"
          ? "matrix(-0.707107, -0.707107, 0.707107, -0.707107, 0, 0)"
          : "matrix(0.707107, 0.707107, -0.707107, 0.707107, 0, 0)",
      );
    } else {
      expect([await hits(3), await hits(620)]).toEqual([true, false]);
    }
    await page.screenshot({ path: resolve(resultsDir, `panel-caret-${side}-${platform}.png`) });
    await close();
  });

  it.each([
    { side: "top", x: 317, drawnAt: 317, stripY: 3 },
    { side: "bottom", x: 240, drawnAt: 240, stripY: 620 },
    { side: "top", x: 104, drawnAt: 104, stripY: 3 },
    { side: "top", x: 5, drawnAt: 23, stripY: 3 },
    { side: "bottom", x: 400, drawnAt: 317, stripY: 620 },
    { side: "top", x: undefined, drawnAt: 170, stripY: 3 },
  ])("puts the caret's tip on the icon at x $x on the $side side, within the box's straight edge", async ({ side, x, drawnAt, stripY }) => {
    const { page, panel, emit, close } = await open();
    await emit("panel:placed", { caret: "top", x: 60 });
    await emit("panel:placed", x === undefined ? { caret: side } : { caret: side, x });
    // The caret is the only thing drawn in the strip: where it is, a point
    // hits the box; a few pixels to either side of the tip's reach, nothing.
    const hits = (at: number) =>
      page.evaluate(([at, y]) => document.elementFromPoint(at, y)?.closest(".popover") != null, [at, stripY]);
    expect(await hits(drawnAt)).toBe(true);
    expect([await hits(drawnAt - 12), await hits(drawnAt + 12)]).toEqual([false, false]);
    const centre = await panel.evaluate((e) => {
      const s = getComputedStyle(e, "::before");
      return parseFloat(s.left) + parseFloat(s.marginLeft) + parseFloat(s.width) / 2;
    });
    expect(centre).toBe(drawnAt);
    await page.screenshot({ path: resolve(resultsDir, `panel-caret-${side}-at-${x ?? "middle"}.png`) });
    await close();
  });

  it("redraws the countdown every 5 s while shown, and runs no timer while hidden", async () => {
    const at = new Date(noon.getTime() + 5 * 60_000 + 2_000);
    const { page, activeIntervals, setHidden, close } = await open({
      time: noon,
      state: snapshot({ running: true, next: { since: noon.toISOString(), at: at.toISOString() } }),
    });
    const minutes = () => page.locator("[aria-live=polite] > span").first().textContent();
    await expect.poll(minutes).toBe("6");
    await page.clock.runFor(5_000);
    expect(await minutes()).toBe("5");
    expect(await activeIntervals()).toBe(1);

    await setHidden(true);
    expect(await activeIntervals()).toBe(0);
    await page.clock.runFor(60_000);
    expect(await minutes()).toBe("5");
    await setHidden(false);
    await expect.poll(minutes).toBe("4");
    expect(await activeIntervals()).toBe(1);
    await close();
  });
});
