import { describe, expect, it } from "vitest";
import type { Next } from "../src/shared/types";
import { builtIns, customItem, panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

const noon = new Date(2024, 5, 5, 12, 0, 0);
const today = "2024-06-05";
const at = (seconds: number) => new Date(noon.getTime() + seconds * 1000).toISOString();
const countdown = (since: number, end: number): Next => ({ since: at(since), at: at(end) });

describe("the home view", () => {
  it.each([
    { name: "paused", running: false, next: null, centre: "已暂停", button: "开始", passed: 0, arc: null, knob: null },
    { name: "61 s left", running: true, next: countdown(-539, 61), centre: "2分钟后", button: "暂停", passed: 54, arc: "89.8333 100", knob: true },
    { name: "60 s left", running: true, next: countdown(-540, 60), centre: "1分钟后", button: "暂停", passed: 54, arc: "90 100", knob: true },
    { name: "half way", running: true, next: countdown(-600, 600), centre: "10分钟后", button: "暂停", passed: 30, arc: "50 100", knob: [60, 110] },
    { name: "the end already past", running: true, next: countdown(-1500, -30), centre: "1分钟后", button: "暂停", passed: 60, arc: "100 100", knob: null },
    { name: "a card on screen", running: true, next: null, centre: "提醒中", button: "暂停", passed: 60, arc: "100 100", knob: null },
  ])("draws the dial $name", async ({ running, next, centre, button, passed, arc, knob }) => {
    const { page, close } = await open({ time: noon, state: snapshot({ running, next }) });
    const dial = await page.evaluate(() => {
      const svg = document.querySelector("svg.dial")!;
      const arcElement = svg.querySelector<SVGCircleElement>(".arc");
      const knobElement = svg.querySelector(".knob");
      return {
        passed: svg.querySelectorAll("line.passed").length,
        firstUnpassed: [...svg.querySelectorAll("line")].findIndex((line) => !line.classList.contains("passed")),
        arc: arcElement && arcElement.style.strokeDasharray.replace(/px/g, "").replace(/(\.\d{4})\d+/, "$1"),
        knob: knobElement && [Number(knobElement.getAttribute("cx")), Number(knobElement.getAttribute("cy"))],
      };
    });
    expect(await page.locator("[aria-live=polite]").textContent()).toBe(centre);
    expect(await page.getByRole("button", { name: button }).getAttribute("title")).toBe(button);
    expect(dial.passed).toBe(passed);
    expect(dial.firstUnpassed).toBe(passed === 60 ? -1 : passed);
    expect(dial.arc?.replace(/, /g, " ") ?? null).toBe(arc);
    if (Array.isArray(knob)) expect(dial.knob).toEqual(knob);
    else expect(dial.knob !== null).toBe(knob === true);
    await close();
  });

  it.each([
    { running: true, waiting: "away", zh: "离开中", en: "Away", answers: 0 },
    { running: true, waiting: "busy", zh: "稍后提醒", en: "Waiting", answers: 0 },
    { running: true, waiting: null, zh: "提醒中", en: "Reminding", answers: 1 },
    { running: false, waiting: "away", zh: "已暂停", en: "Paused", answers: 0 },
  ] as const)("reads $zh / $en in the dial's centre, in the reminding text's type, while running $running and waiting $waiting", async ({ running, waiting, zh, en, answers }) => {
    for (const language of ["zh", "en"] as const) {
      const { page, close } = await open({ time: noon, state: snapshot({ running, next: null, waiting, language }) });
      const centre = page.locator("[aria-live=polite] > span");
      expect([await centre.textContent(), await centre.getAttribute("class")]).toEqual([
        language === "zh" ? zh : en,
        "font-serif-zh text-[19px] font-semibold",
      ]);
      // Only a card on screen has answers to give from here.
      expect(await page.getByRole("group", { name: language === "zh" ? "提醒中" : "Reminding" }).count()).toBe(answers);
      await close();
    }
  });

  it("styles the dial's ticks, track, arc and knob", async () => {
    const { page, close } = await open({ time: noon, state: snapshot({ running: true, next: countdown(-600, 600) }) });
    // Tick colours fade in over 0.4 s after the snapshot arrives.
    await expect.poll(() => page.locator("line.passed").last().evaluate((line) => getComputedStyle(line).stroke)).toBe("rgb(189, 90, 58)");
    const styles = await page.evaluate(() => {
      const svg = document.querySelector("svg.dial")!;
      const style = (selector: string) => {
        const s = getComputedStyle(svg.querySelector(selector)!);
        return [s.stroke, s.strokeWidth, s.fill];
      };
      const lines = svg.querySelectorAll("line");
      const line = (n: number) => {
        const s = getComputedStyle(lines[n]);
        return [s.stroke, s.strokeWidth, s.strokeLinecap];
      };
      return {
        box: [svg.getAttribute("width"), svg.getAttribute("height"), svg.getAttribute("viewBox"), svg.getAttribute("aria-hidden"), getComputedStyle(svg).overflow],
        ticks: { passedMajor: line(25), passedMinor: line(29), major: line(30), minor: line(31), first: [...lines[0].getAttributeNames()].map((n) => lines[0].getAttribute(n)) },
        track: style(".track"),
        arc: [...style(".arc"), getComputedStyle(svg.querySelector(".arc")!).transition, svg.querySelector(".arc")!.getAttribute("transform")],
        knob: [...style(".knob"), svg.querySelector(".knob")!.getAttribute("r")],
        centre: (() => {
          const s = getComputedStyle(document.querySelector("[aria-live=polite] > span")!);
          return [s.fontSize, s.lineHeight, s.letterSpacing, s.fontVariantNumeric];
        })(),
      };
    });
    expect(styles).toEqual({
      box: ["132", "132", "0 0 120 120", "true", "visible"],
      ticks: {
        passedMajor: ["rgb(189, 90, 58)", "1.4px", "round"],
        passedMinor: ["rgb(189, 90, 58)", "1px", "round"],
        major: ["rgb(139, 129, 115)", "1.4px", "round"],
        minor: ["rgba(43, 38, 32, 0.22)", "1px", "round"],
        first: ["major passed", "60", "7", "60", "1.5"],
      },
      track: ["rgba(74, 56, 36, 0.11)", "1px", "none"],
      arc: ["rgb(189, 90, 58)", "2.4px", "none", expect.stringContaining("stroke-dasharray 0.6s"), "rotate(-90 60 60)"],
      knob: ["none", "1px", "rgb(189, 90, 58)", "3.4"],
      centre: ["46px", "43.7px", "-1.5px", "tabular-nums"],
    });
    await close();
  });

  it("shows at most 16 dots of today's completions, and every completion in the count", async () => {
    const tea = customItem("tea", "Tea", "#C2559A");
    const { page, broadcast, close } = await open({
      time: noon,
      state: snapshot({
        items: [...builtIns, tea],
        stats: { daily: { [today]: { blink: 2, "custom-gone": 1, [tea.key]: 17 }, "2024-06-04": { blink: 9 } }, total: {} },
      }),
    });
    const dots = () =>
      page.evaluate(() =>
        [...document.querySelectorAll<HTMLElement>("[aria-hidden] > .tone")].map((dot) => dot.style.getPropertyValue("--c")),
      );
    expect(await dots()).toEqual(["#129450", "#129450", "var(--ink-2)", ...Array(13).fill("#C2559A")]);
    expect(await page.getByText("今天").textContent()).toBe("今天 20 次");
    expect(
      await page.locator("[aria-hidden] > .tone").first().evaluate((dot) => {
        const s = getComputedStyle(dot);
        return [s.width, s.height, s.borderRadius !== "0px"];
      }),
    ).toEqual(["7px", "7px", true]);

    await broadcast(snapshot({ language: "en", stats: { daily: { [today]: { blink: 1 } }, total: {} } }));
    await expect.poll(() => page.getByText("today").textContent()).toBe("1 today");
    expect(await dots()).toHaveLength(1);
    await broadcast(snapshot({ language: "en" }));
    await expect.poll(() => page.getByText("today").textContent()).toBe("0 today");
    expect(await dots()).toEqual([]);
    await close();
  });

  it("sends each button's call and changes nothing before the broadcast", async () => {
    const tea = customItem("tea", "喝杯茶");
    const { page, calls, broadcast, close } = await open({ state: snapshot({ items: [...builtIns, tea] }) });
    const blink = page.getByRole("switch", { name: "眨眼睛" });
    expect(await blink.getAttribute("aria-checked")).toBe("true");
    await blink.click();
    await page.getByRole("switch", { name: "喝杯茶" }).hover();
    await page.getByRole("button", { name: "删除 喝杯茶" }).click();
    await page.getByRole("button", { name: "开始" }).click();
    expect(await blink.getAttribute("aria-checked")).toBe("true");
    expect(await page.getByRole("button", { name: "开始" }).count()).toBe(1);
    expect(await calls()).toEqual([
      ["Stillwend.State"],
      ["Stillwend.ToggleItem", "blink"],
      ["Stillwend.DeleteItem", tea.key],
      ["Stillwend.Start"],
    ]);

    await broadcast(snapshot({ items: builtIns.map((item) => ({ ...item, enabled: item.key !== "blink" })), running: true }));
    await expect.poll(() => blink.getAttribute("aria-checked")).toBe("false");
    await page.getByRole("button", { name: "暂停" }).click();
    expect((await calls()).at(-1)).toEqual(["Stillwend.Stop"]);
    await close();
  });

  it("draws enabled and disabled tiles, and a delete badge only on custom items, shown on hover", async () => {
    const tea = customItem("tea", "𠮷野家", "#C2559A", false);
    const { page, close } = await open({ state: snapshot({ items: [...builtIns, tea] }) });
    const tile = (name: string) =>
      page.getByRole("switch", { name }).evaluate((button) => {
        const [picture, label, dot] = [...button.children] as HTMLElement[];
        const css = getComputedStyle;
        return {
          title: button.getAttribute("title"),
          button: [css(button).backgroundColor, css(button).boxShadow, css(button).borderRadius],
          picture: [css(picture).opacity, css(picture).width, picture.getAttribute("aria-hidden"), picture.querySelector(".anim > svg") !== null],
          glyph: picture.querySelector(".anim") ? null : picture.textContent,
          label: [css(label).color, css(label).fontSize, css(label).textOverflow],
          dot: [css(dot).backgroundColor, css(dot).boxShadow, css(dot).top, css(dot).right],
        };
      });
    expect(await tile("眨眼睛")).toEqual({
      title: "眨眼睛",
      button: [
        "rgb(252, 249, 243)",
        expect.stringMatching(/rgba\(74, 56, 36, 0.13\) 0px 0px 0px 0.5px, rgba\(74, 56, 36, 0.13\) 0px 1px 0px 0px$/),
        "10px",
      ],
      picture: ["1", "38px", "true", true],
      glyph: null,
      label: ["rgb(43, 38, 32)", "11px", "ellipsis"],
      dot: [expect.stringMatching(/^oklab/), expect.stringMatching(/^(none|(rgba\(0, 0, 0, 0\) 0px 0px 0px 0px(, )?)+)$/), "7px", "7px"],
    });
    expect(await tile("𠮷野家")).toEqual({
      title: "𠮷野家",
      button: ["rgba(0, 0, 0, 0)", expect.stringMatching(/rgba\(74, 56, 36, 0.13\) 0px 0px 0px 1px inset$/), "10px"],
      picture: ["0.26", "38px", "true", false],
      glyph: "𠮷",
      label: ["rgb(139, 129, 115)", "11px", "ellipsis"],
      dot: ["rgba(0, 0, 0, 0)", expect.stringMatching(/rgba\(43, 38, 32, 0.22\) 0px 0px 0px 1px inset$/), "7px", "7px"],
    });

    const badges = page.getByRole("button", { name: /^删除 / });
    expect(await badges.count()).toBe(1);
    expect(await badges.getAttribute("title")).toBe("删除");
    const opacity = () => badges.evaluate((badge) => getComputedStyle(badge).opacity);
    await expect.poll(opacity).toBe("0");
    await page.getByRole("switch", { name: "𠮷野家" }).hover();
    await expect.poll(opacity).toBe("1");
    await page.mouse.move(0, 0);
    await expect.poll(opacity).toBe("0");
    await page.getByRole("switch", { name: "𠮷野家" }).focus();
    await page.keyboard.press("Tab");
    await expect.poll(opacity).toBe("1");
    await close();
  });

  it("holds every picture on its start frame until the pointer is on its tile", async () => {
    const { page, close } = await open();
    const pausedTiles = () =>
      page.evaluate(() => [...document.querySelectorAll<SVGSVGElement>(".anim > svg")].filter((svg) => svg.animationsPaused()).length);
    const pictures = await page.locator(".anim > svg").count();
    expect(pictures).toBeGreaterThan(0);
    expect(await pausedTiles()).toBe(pictures);
    await page.locator(".anim").first().hover();
    expect(await pausedTiles()).toBe(pictures - 1);
    await page.mouse.move(0, 0);
    expect(await pausedTiles()).toBe(pictures);
    await close();
  });

  it.each([
    [2, 20, false],
    [3, 21, true],
  ])("scrolls the grid only from the 21st cell (%i custom items, %i cells)", async (customs, cells, scrolls) => {
    const items = [...builtIns, ...Array.from({ length: customs }, (_, n) => customItem(`c${n}`, `C${n}`))];
    const { page, close } = await open({ state: snapshot({ items }) });
    const grid = await page.getByRole("button", { name: "新提醒" }).evaluate((plus) => {
      const grid = plus.parentElement!;
      return { cells: grid.children.length, scrolls: grid.scrollHeight > grid.clientHeight, plus: getComputedStyle(plus).outlineStyle };
    });
    expect(grid).toEqual({ cells, scrolls, plus: "dashed" });
    await close();
  });
});
