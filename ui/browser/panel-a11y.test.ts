import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { axeFindings, blocking, type AxeFinding } from "./axe";
import { resultsDir } from "./browser";
import { focusedName } from "./focus";
import { builtIns, customItem, panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

const tea = customItem("tea", "喝杯茶", "#C2559A");
const walk = customItem("walk", "Walk", "#3A93B5", false);
const reminding = snapshot({
  items: [...builtIns.map((item, n) => ({ ...item, enabled: n % 5 !== 2 })), tea, walk],
  running: true,
  next: null,
  stats: { daily: {}, total: { blink: 3, [tea.key]: 1, "custom-gone": 2 } },
});

describe("the panel to assistive technology", () => {
  it.each(["light", "dark"] as const)("has nothing serious for axe-core in any view (%s)", async (colorScheme) => {
    for (const language of ["zh", "en"] as const) {
      const { page, close } = await open({ state: { ...reminding, language }, colorScheme });
      const names = language === "zh" ? ["统计", "设置", "新提醒", "跳过"] : ["Stats", "Settings", "New Reminder", "Skip"];
      const found: Record<string, AxeFinding[]> = {};
      found.main = await axeFindings(page);
      for (const name of names.slice(0, 3)) {
        await page.getByRole("button", { name, exact: true }).click();
        if (name === names[0]) await page.getByRole("radio").last().click();
        found[name] = await axeFindings(page);
        await page.keyboard.press("Escape");
      }
      // The card's answer, shown while it holds the focus.
      await page.getByRole("button", { name: names[3] }).focus();
      found.answer = await axeFindings(page);

      for (const [view, findings] of Object.entries(found)) expect([view, blocking(findings)]).toEqual([view, []]);
      // Contrast that falls short comes from the theme's colours; kept for review.
      const contrast = Object.entries(found).flatMap(([view, findings]) =>
        findings.filter((finding) => finding.rule === "color-contrast").map((finding) => ({ view, ...finding })),
      );
      writeFileSync(resolve(resultsDir, `axe-contrast-panel-${colorScheme}-${language}.json`), JSON.stringify(contrast, null, 2));
      await close();
    }
  }, 60_000);

  it("tags the document with the interface's language, and switches it live", async () => {
    const { page, broadcast, close } = await open();
    const lang = () => page.evaluate(() => document.documentElement.lang);
    expect(await lang()).toBe("zh-CN");
    await broadcast(snapshot({ language: "en" }));
    await expect.poll(lang).toBe("en");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("radio", { name: "中文" }).click();
    expect(await lang()).toBe("zh-CN");
    await close();
  });

  it.each([
    ["跳过", "skip"],
    ["完成", "done"],
  ])("answers the card on screen with %s by keyboard, and hands the focus to the pause button", async (name, action) => {
    const { page, calls, close } = await open({ state: reminding });
    const answers = page.getByRole("group", { name: "提醒中" });
    const shown = () => answers.evaluate((group) => [getComputedStyle(group).opacity, getComputedStyle(group).pointerEvents]);
    await expect.poll(shown).toEqual(["0", "none"]);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    expect(await focusedName(page)).toBe("跳过");
    await expect.poll(shown).toEqual(["1", "auto"]);
    if (name === "完成") await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    expect(await focusedName(page)).toBe("暂停");
    expect((await calls()).slice(1)).toEqual([["Stillwend.Dismiss", action]]);
    await close();
  });

  it.each([
    ["while paused", snapshot()],
    ["during a countdown", snapshot({ running: true, next: { since: "2024-06-05T10:00:00Z", at: "2024-06-05T10:25:00Z" } })],
  ])("offers no answer %s, when no card is on screen", async (_, state) => {
    const { page, close } = await open({ state });
    await page.getByRole("switch").first().waitFor();
    expect(await page.getByRole("button", { name: /^(跳过|完成)$/ }).count()).toBe(0);
    await close();
  });

  it("lets a click on the dial's centre through when the answer is not focused", async () => {
    const { page, calls, close } = await open({ state: reminding });
    const done = page.getByRole("button", { name: "完成" });
    await done.click({ force: true });
    expect((await calls()).slice(1)).toEqual([]);
    await close();
  });
});
