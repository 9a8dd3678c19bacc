import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { resultsDir } from "./browser";
import { focusedName, focusRing } from "./focus";
import { builtIns, customItem, panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

const tea = customItem("tea", "喝杯茶", "#C2559A");
/** Running without a countdown: a card is on screen. */
const reminding = snapshot({ items: [...builtIns, tea], running: true, next: null });

type Step = [keys: string, focus: string];

// Every view is opened and left by keyboard; at each step the focus is where
// the user expects it, and every control shows it with a ring of the accent.
const journey: Step[] = [
  ["Tab", "统计"],
  ["Enter", "h1 统计"],
  ["Tab", "今天"],
  ["ArrowRight", "全部"],
  ["Shift+Tab", "返回"],
  ["Enter", "统计"],
  ["Tab", "设置"],
  ["Enter", "h1 设置"],
  ["Tab", "interval"],
  ["ArrowRight", "interval"],
  ["Tab", "5 分钟"],
  ["ArrowRight", "10 分钟"],
  ["Tab", "hold-when-busy"],
  ["Tab", "中文"],
  ["ArrowRight", "English"],
  ["Tab", "Quit Stillwend"],
  ["Shift+Tab", "English"],
  ["Shift+Tab", "hold-when-busy"],
  ["Shift+Tab", "10 min"],
  ["Shift+Tab", "interval"],
  ["Shift+Tab", "Back"],
  ["Escape", "Settings"],
  ["Tab", "Skip"],
  ["Tab", "Done"],
  ["Tab", "Pause"],
  ...builtIns.map((item): Step => ["Tab", item.title.en]),
  ["Tab", "喝杯茶"],
  ["Tab", "Delete 喝杯茶"],
  ["Tab", "New Reminder"],
  ["Enter", "new-title"],
  ["Tab", "new-subtitle"],
  ["Tab", "青竹"],
  ["ArrowLeft", "若竹"],
  // Cancelled, so the next form starts again on 青竹.
  ["Shift+Tab", "new-subtitle"],
  ["Shift+Tab", "new-title"],
  ["Shift+Tab", "Cancel"],
  ["Enter", "New Reminder"],
  ["Enter", "new-title"],
  ["Escape", "New Reminder"],
  ["Enter", "new-title"],
  ["S", "new-title"],
  ["Shift+Tab", "Add"],
  ["Enter", "New Reminder"],
];

describe("the panel by keyboard", () => {
  it.each(["light", "dark"] as const)("keeps the focus at every change of view and rings every control (%s)", async (colorScheme) => {
    const { page, calls, errors, close } = await open({ state: reminding, colorScheme });
    const shots: string[] = [];
    const lost: string[] = [];
    for (const [keys, expected] of journey) {
      await page.keyboard.press(keys);
      const name = await focusedName(page);
      if (name !== expected) lost.push(`${keys} → ${name}, not ${expected}`);
      if (name === null || name.startsWith("h1 ")) continue;
      const { gained, shot } = await focusRing(page);
      if (gained < 300) lost.push(`${name} shows no ring (${gained})`);
      shots.push(`<figure><img src="data:image/png;base64,${shot.toString("base64")}"><figcaption>${name}</figcaption></figure>`);
    }
    expect(lost).toEqual([]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
    expect(await calls()).toEqual([
      ["Stillwend.State"],
      ["Stillwend.SetIntervalMinutes", 30],
      ["Stillwend.SetAwayMinutes", 10],
      ["Stillwend.SetLanguage", "en"],
      ["Stillwend.AddCustomItem", expect.objectContaining({ title: "S", backgroundColor: "#3F9A7A" })],
    ]);
    expect(errors).toEqual([]);

    // Every focused control on one sheet, for looking the rings over.
    await page.setContent(
      `<body style="margin:0;padding:8px;display:flex;flex-wrap:wrap;gap:8px;font:10px sans-serif;background:${colorScheme === "dark" ? "#22201b" : "#f6f1e7"};color:gray">${shots.join("")}</body>`,
    );
    await page.setViewportSize({ width: 900, height: 1200 });
    writeFileSync(resolve(resultsDir, `focus-rings-${colorScheme}.png`), await page.screenshot({ fullPage: true }));
    await close();
  }, 120_000);

  it("reopens at home after losing the window's focus, with the next Tab at the top", async () => {
    const { page, blur, close } = await open({ state: reminding });
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    expect(await focusedName(page)).toBe("h1 设置");
    await blur();
    await page.getByRole("button", { name: "新提醒" }).waitFor();
    expect(await focusedName(page)).toBe(null);
    await page.keyboard.press("Tab");
    expect(await focusedName(page)).toBe("统计");
    await close();
  });

  it("moves the focus on to the next cell when a tile is deleted from the keyboard", async () => {
    const walk = customItem("walk", "散步", "#3A93B5");
    const { page, calls, broadcast, close } = await open({ state: snapshot({ items: [tea, walk] }) });
    await page.getByRole("switch", { name: "喝杯茶" }).focus();
    await page.keyboard.press("Tab");
    expect(await focusedName(page)).toBe("删除 喝杯茶");
    await page.keyboard.press("Enter");
    expect(await focusedName(page)).toBe("散步");
    await broadcast(snapshot({ items: [walk] }));
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await broadcast(snapshot({ items: [] }));
    expect(await focusedName(page)).toBe("新提醒");
    expect((await calls()).slice(1)).toEqual([
      ["Stillwend.DeleteItem", tea.key],
      ["Stillwend.DeleteItem", walk.key],
    ]);
    await close();
  });

  it.each([
    { group: "统计", open: "统计", options: ["今天", "全部"], calls: [] },
    { group: /^(语言|Language)$/, open: "设置", options: ["中文", "English"], calls: [["Stillwend.SetLanguage", "en"], ["Stillwend.SetLanguage", "zh"]] },
    { group: "离开即算休息", open: "设置", options: ["5 分钟", "10 分钟"], calls: [["Stillwend.SetAwayMinutes", 10], ["Stillwend.SetAwayMinutes", 5]] },
    { group: "颜色", open: "新提醒", options: ["青竹", "浅葱"], calls: [] },
  ])("moves and chooses with the arrows in the radio group of $options, a single Tab stop", async ({ group, open: opener, options, calls: sent }) => {
    const { page, calls, close } = await open();
    await page.getByRole("button", { name: opener }).click();
    const radios = page.getByRole("radiogroup", { name: group }).getByRole("radio");
    const tabStops = () => radios.evaluateAll((all) => all.filter((radio) => radio.tabIndex === 0).map((radio) => radio.textContent || radio.getAttribute("aria-label")));
    const checked = () => page.getByRole("radiogroup", { name: group }).getByRole("radio", { checked: true }).evaluate((radio) => radio.textContent || radio.getAttribute("aria-label"));
    const [first, second] = options;
    expect(await tabStops()).toEqual([first]);

    await page.getByRole("radio", { name: first }).focus();
    await page.keyboard.press("ArrowRight");
    expect([await checked(), await focusedName(page), await tabStops()]).toEqual([second, second, [second]]);
    await page.keyboard.press("ArrowLeft");
    expect([await checked(), await focusedName(page), await tabStops()]).toEqual([first, first, [first]]);
    // Leaving the group takes one Tab, whichever option holds the focus.
    await page.keyboard.press("Shift+Tab");
    expect(options).not.toContain(await focusedName(page));
    expect((await calls()).slice(1)).toEqual(sent);
    await close();
  });

  it("wraps around the colours with the arrows, and goes to either end with Home and End", async () => {
    const { page, close } = await open();
    await page.getByRole("button", { name: "新提醒" }).click();
    await page.getByRole("radio", { name: "青竹" }).focus();
    const seen: (string | null)[] = [];
    for (const key of ["End", "ArrowDown", "ArrowUp", "Home", "ArrowLeft"]) {
      await page.keyboard.press(key);
      seen.push(await focusedName(page));
    }
    expect(seen).toEqual(["墨", "朱", "墨", "朱", "墨"]);
    expect(await page.getByRole("radio", { checked: true }).getAttribute("aria-label")).toBe("墨");
    await close();
  });
});
