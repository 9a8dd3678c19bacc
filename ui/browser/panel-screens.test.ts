import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { resultsDir } from "./browser";
import { builtIns, customItem, panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

const now = new Date(2024, 5, 5, 10, 0, 0);
const minutesAgo = (m: number) => new Date(now.getTime() - m * 60_000).toISOString();

const tea = customItem("tea", "喝杯茶", "#C2559A");
const walk = customItem("walk", "🚶 Walk", "#3A93B5", false);

const busyDay = snapshot({
  items: [...builtIns.map((item, n) => ({ ...item, enabled: n % 6 !== 3 })), tea, walk],
  running: true,
  next: { since: minutesAgo(10), at: minutesAgo(-15) },
  stats: {
    daily: {
      "2024-06-01": { blink: 4, "look-away": 2 },
      "2024-06-03": { blink: 1 },
      "2024-06-04": { squat: 3, "stand-up": 5 },
      "2024-06-05": { blink: 3, "stand-up": 2, [tea.key]: 1, "custom-gone": 1 },
    },
    total: { blink: 8, "look-away": 2, squat: 3, "stand-up": 7, [tea.key]: 1, "custom-gone": 4 },
  },
});

const combinations = ["linux", "win32"].flatMap((platform) =>
  (["light", "dark"] as const).flatMap((colorScheme) =>
    (["zh", "en"] as const).map((language) => ({ platform, colorScheme, language })),
  ),
);

describe("panel screenshots", () => {
  it.each(combinations)("shows every view on $platform, $colorScheme, $language", async ({ platform, colorScheme, language }) => {
    const { page, errors, close } = await open({
      state: { ...busyDay, language },
      platform,
      colorScheme,
      time: now,
    });
    const frame = page.locator("#root > div");
    const name = `${platform}-${colorScheme}-${language}`;
    const shots: string[] = [];
    const shoot = async (view: string) => {
      const path = resolve(resultsDir, `panel-${name}-${view}.png`);
      await frame.screenshot({ path, animations: "disabled" });
      shots.push(path);
    };

    await page.getByRole("switch").first().waitFor();
    await shoot("main");
    await page.getByRole("button", { name: language === "zh" ? "统计" : "Stats" }).click();
    await page.getByRole("radio", { name: language === "zh" ? "全部" : "All" }).click();
    await shoot("stats");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: language === "zh" ? "设置" : "Settings" }).click();
    await shoot("settings");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: language === "zh" ? "新提醒" : "New Reminder" }).click();
    await page.keyboard.type("  Stretch  ");
    await shoot("add");
    expect(errors).toEqual([]);

    // One picture of all four views side by side, for looking them over together.
    const images = shots.map((path) => `<img src="data:image/png;base64,${readFileSync(path).toString("base64")}" width="340">`);
    await page.setContent(
      `<body style="margin:0;display:flex;gap:12px;align-items:flex-start;padding:12px;background:#7f7f7f;width:max-content">${images.join("")}</body>`,
    );
    await page.setViewportSize({ width: 4 * 340 + 5 * 12, height: 660 });
    await page.screenshot({ path: resolve(resultsDir, `panel-${name}.png`) });
    await close();
  }, 120_000);
});
