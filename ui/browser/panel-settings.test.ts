import { describe, expect, it } from "vitest";
import { panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

async function openSettings(options: Parameters<typeof open>[0] = {}) {
  const panel = await open(options);
  await panel.page.getByRole("button", { name: /^(设置|Settings)$/ }).click();
  const slider = panel.page.locator("#interval");
  const shown = async () => ({
    number: await panel.page.locator("output b").textContent(),
    fill: await slider.evaluate((input) => input.style.getPropertyValue("--p")),
    litDots: await panel.page.locator("input + [aria-hidden] > .bg-accent").count(),
  });
  return { ...panel, slider, shown };
}

describe("the settings view", () => {
  it.each([
    { minutes: 25, fill: 36.36, litDots: 5 },
    { minutes: 5, fill: 0, litDots: 1 },
    { minutes: 60, fill: 100, litDots: 12 },
    { minutes: 7, fill: 3.64, litDots: 1 },
  ])("shows $minutes minutes with the track filled to $fill% and $litDots dots lit", async ({ minutes, fill, litDots }) => {
    const { shown, page, close } = await openSettings({ state: snapshot({ intervalMinutes: minutes }) });
    const { number, fill: p, litDots: lit } = await shown();
    expect([number, Number(parseFloat(p).toFixed(2)), p.endsWith("%"), lit]).toEqual([String(minutes), fill, true, litDots]);
    expect(await page.locator("input + [aria-hidden] > span").count()).toBe(12);
    await close();
  });

  it("moves the interval at once, sends step values only, and takes back what the store refused", async () => {
    const { page, slider, shown, calls, console, broadcast, close } = await openSettings({
      state: snapshot({ intervalMinutes: 7 }),
      failures: { "Stillwend.SetIntervalMinutes": "interval out of range" },
    });
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    expect(await shown()).toEqual({ number: "10", fill: `${(5 / 55) * 100}%`, litDots: 2 });
    await page.keyboard.press("End");
    expect((await shown()).number).toBe("60");
    expect((await calls()).slice(1)).toEqual([
      ["Stillwend.SetIntervalMinutes", 10],
      ["Stillwend.SetIntervalMinutes", 60],
    ]);
    await expect.poll(() => console).toEqual([
      expect.stringMatching(/^Failed to set interval: Error: interval out of range/),
      expect.stringMatching(/^Failed to set interval: Error: interval out of range/),
    ]);
    await broadcast(snapshot({ intervalMinutes: 25 }));
    await expect.poll(shown).toEqual({ number: "25", fill: `${(20 / 55) * 100}%`, litDots: 5 });
    await close();
  });

  it("switches every text to the chosen language at once, and back when the broadcast says so", async () => {
    const { page, calls, broadcast, close } = await openSettings();
    await page.getByRole("radio", { name: "English" }).click();
    expect(await page.getByRole("heading").textContent()).toBe("Settings");
    expect(await page.getByRole("button", { name: "Quit Stillwend" }).count()).toBe(1);
    expect(await page.getByRole("radiogroup", { name: "Language" }).count()).toBe(1);
    expect(await page.getByRole("radio", { checked: true }).textContent()).toBe("English");
    await page.getByRole("radio", { name: "English" }).click();
    expect((await calls()).slice(1)).toEqual([
      ["Stillwend.SetLanguage", "en"],
      ["Stillwend.SetLanguage", "en"],
    ]);
    await broadcast(snapshot({ language: "zh" }));
    await expect.poll(() => page.getByRole("heading").textContent()).toBe("设置");
    expect(await page.getByRole("button", { name: "退出 Stillwend" }).count()).toBe(1);
    await close();
  });

  it("logs a refused language to the console", async () => {
    const { page, console, close } = await openSettings({ failures: { "Stillwend.SetLanguage": "unknown language" } });
    await page.getByRole("radio", { name: "English" }).click();
    await expect.poll(() => console).toEqual([expect.stringMatching(/^Failed to set language: Error: unknown language/)]);
    await close();
  });

  it("quits without waiting", async () => {
    const { page, calls, close } = await openSettings({ state: snapshot({ language: "en" }) });
    await page.getByRole("button", { name: "Quit Stillwend" }).click();
    expect((await calls()).at(-1)).toEqual(["Stillwend.Quit"]);
    await close();
  });
});
