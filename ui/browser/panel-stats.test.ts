import { describe, expect, it } from "vitest";
import type { StatsData } from "../src/shared/types";
import { builtIns, panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

// A Sunday; the week reaches back over the end of February in a leap year.
const march3 = new Date(2024, 2, 3, 12, 0, 0);

const week: StatsData = {
  daily: {
    "2024-02-25": { blink: 50 },
    "2024-02-27": { blink: 2 },
    "2024-02-28": { squat: 3, plank: 1 },
    "2024-02-29": { blink: 8 },
    "2024-03-02": { squat: 1 },
    "2024-03-03": { plank: 4 },
  },
  total: { blink: 60, squat: 4, plank: 5 },
};

async function openStats(options: Parameters<typeof open>[0]) {
  const panel = await open({ time: march3, ...options });
  await panel.page.getByRole("button", { name: /^(统计|Stats)$/ }).click();
  return panel;
}

describe("the statistics view", () => {
  it("sums today, the last seven calendar days across the month end, and all time", async () => {
    const { page, close } = await openStats({ state: snapshot({ stats: week }) });
    const figures = await page.locator(".grid-cols-3 > div").allInnerTexts();
    expect(figures).toEqual(["4\n今天", "19\n近 7 天", "69\n累计"]);
    const chart = page.getByRole("img");
    expect(await chart.getAttribute("aria-label")).toBe("近 7 天: 0, 2, 4, 8, 0, 1, 4");
    const bars = await chart.evaluate((chart) =>
      [...chart.children].map((column) => {
        const [bar, letter] = [...column.children] as HTMLElement[];
        return [
          letter.textContent,
          bar.getBoundingClientRect().height,
          getComputedStyle(bar).backgroundColor,
          getComputedStyle(letter).fontWeight,
        ].join(" ");
      }),
    );
    const track = "rgba(74, 56, 36, 0.11)";
    const past = await page.evaluate(() => {
      const probe = document.createElement("i");
      probe.style.color = "color-mix(in oklab, #2b2620 20%, transparent)";
      document.body.append(probe);
      return getComputedStyle(probe).color;
    });
    expect(bars).toEqual([
      `一 3 ${track} 400`,
      `二 24 ${past} 400`,
      `三 48 ${past} 400`,
      `四 96 ${past} 400`,
      `五 3 ${track} 400`,
      `六 12 ${past} 400`,
      `日 48 rgb(189, 90, 58) 600`,
    ]);
    await close();
  });

  it("draws today without completions as an empty bar under a bold letter, in English letters", async () => {
    const { page, close } = await openStats({ state: snapshot({ language: "en" }) });
    const columns = await page.getByRole("img").evaluate((chart) =>
      [...chart.children].map((column) => {
        const [bar, letter] = [...column.children] as HTMLElement[];
        return [letter.textContent, bar.getBoundingClientRect().height, getComputedStyle(letter).fontWeight, getComputedStyle(letter).color];
      }),
    );
    expect(columns.map(([letter]) => letter).join("")).toBe("MTWTFSS");
    expect(columns.every(([, height]) => height === 3)).toBe(true);
    expect(columns.at(-1)).toEqual(["S", 3, "600", "rgb(43, 38, 32)"]);
    expect(await page.getByRole("img").getAttribute("aria-label")).toBe("7 days: 0, 0, 0, 0, 0, 0, 0");
    expect(await page.getByText("No data yet").count()).toBe(1);
    await page.getByRole("radio", { name: "All" }).click();
    expect(await page.getByText("No data yet").count()).toBe(1);
    await close();
  });

  it.each<{ case: string; today: Record<string, number>; list: string[] }>([
    { case: "equal counts keep the record's order", today: { blink: 2, squat: 5, plank: 2 }, list: ["简单深蹲 5 100%", "眨眼睛 2 40%", "平板支撑 2 40%"] },
    { case: "the deleted sum comes last even when largest", today: { blink: 4, "custom-gone": 5, squat: 1, "custom-old": 4 }, list: ["眨眼睛 4 44.4%", "简单深蹲 1 11.1%", "已删除 9 100%"] },
    { case: "counts of 0 or less give no entry", today: { blink: 0, "custom-gone": 0, squat: -1, plank: 3 }, list: ["平板支撑 3 100%"] },
  ])("lists today's items by count: $case", async ({ today, list }) => {
    const { page, close } = await openStats({ state: snapshot({ stats: { daily: { "2024-03-03": today }, total: {} } }) });
    const rows = await page.locator("li").evaluateAll((rows) =>
      rows.map((row) => {
        const [, name, trough, count] = [...row.children] as HTMLElement[];
        const share = (trough.firstElementChild!.getBoundingClientRect().width / trough.getBoundingClientRect().width) * 100;
        return `${name.textContent} ${count.textContent} ${Number(share.toFixed(1))}%`;
      }),
    );
    expect(rows).toEqual(list);
    await close();
  });

  it("shows all-time counts on the tab All, and starts on Today each time it opens", async () => {
    const { page, close } = await openStats({ state: snapshot({ items: builtIns, stats: week }) });
    const names = () => page.locator("li > span:nth-child(2)").allTextContents();
    expect(await names()).toEqual(["平板支撑"]);
    await page.getByRole("radio", { name: "全部" }).click();
    expect(await names()).toEqual(["眨眼睛", "平板支撑", "简单深蹲"]);
    await page.getByRole("button", { name: "返回" }).click();
    await page.getByRole("button", { name: "统计" }).click();
    expect(await page.getByRole("radio", { checked: true }).textContent()).toBe("今天");
    expect(await names()).toEqual(["平板支撑"]);
    expect(await page.getByRole("radiogroup").getAttribute("aria-label")).toBe("统计");
    await close();
  });
});
