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
    expect(await page.getByRole("radiogroup", { name: "Language" }).getByRole("radio", { checked: true }).textContent()).toBe(
      "English",
    );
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

  it.each([
    { given: {}, language: "zh", checked: ["5 分钟"], stop: "5 分钟", on: "true" },
    { given: { awayMinutes: 0, holdWhenBusy: false }, language: "zh", checked: ["关"], stop: "关", on: "false" },
    { given: { awayMinutes: 10 }, language: "en", checked: ["10 min"], stop: "10 min", on: "true" },
    { given: { awayMinutes: 7 }, language: "en", checked: [], stop: "Off", on: "true" },
  ] as const)("shows the away time and the switch of $given in $language", async ({ given, language, checked, stop, on }) => {
    const { page, close } = await openSettings({ state: snapshot({ ...given, language }) });
    const group = page.getByRole("radiogroup", { name: language === "zh" ? "离开即算休息" : "Time away counts as a break" });
    const radios = await group
      .getByRole("radio")
      .evaluateAll((all) => all.map((radio) => [radio.textContent, radio.getAttribute("aria-checked"), (radio as HTMLElement).tabIndex]));
    expect(radios.map(([label]) => label)).toEqual(language === "zh" ? ["关", "3 分钟", "5 分钟", "10 分钟"] : ["Off", "3 min", "5 min", "10 min"]);
    expect(radios.filter(([, isChecked]) => isChecked === "true").map(([label]) => label)).toEqual(checked);
    expect(radios.filter(([, , tabIndex]) => tabIndex === 0).map(([label]) => label)).toEqual([stop]);
    const holdLabel = language === "zh" ? "全屏或勿扰时稍后提醒" : "Wait while full screen or do not disturb";
    expect(await page.getByRole("switch", { name: holdLabel }).getAttribute("aria-checked")).toBe(on);
    await close();
  });

  it("puts the two rows under the interval and above the language", async () => {
    const { page, close } = await openSettings();
    const tops = await page.evaluate(() =>
      ["#interval", "[role=radiogroup][aria-label=离开即算休息]", "#hold-when-busy", "[role=radiogroup][aria-label=语言]"].map(
        (selector) => document.querySelector(selector)!.getBoundingClientRect().top,
      ),
    );
    expect(tops).toEqual([...tops].sort((a, b) => a - b));
    await close();
  });

  it.each([
    { control: "radio", name: "10 分钟", method: "Stillwend.SetAwayMinutes", sent: 10, refusal: "away time out of range", line: /^Failed to set away time: Error: away time out of range/ },
    { control: "switch", name: "全屏或勿扰时稍后提醒", method: "Stillwend.SetHoldWhenBusy", sent: false, refusal: "no", line: /^Failed to set waiting while busy: Error: no/ },
  ] as const)("changes the $control $name at once, logs a refusal, and takes back what the store kept", async ({ control, name, method, sent, refusal, line }) => {
    const { page, calls, console, broadcast, close } = await openSettings({ failures: { [method]: refusal } });
    const target = page.getByRole(control, { name });
    await target.click();
    expect(await target.getAttribute("aria-checked")).toBe(control === "radio" ? "true" : "false");
    expect((await calls()).slice(1)).toEqual([[method, sent]]);
    await expect.poll(() => console).toEqual([expect.stringMatching(line)]);
    await broadcast(snapshot());
    await expect.poll(() => target.getAttribute("aria-checked")).toBe(control === "radio" ? "false" : "true");
    await close();
  });

  it("quits without waiting", async () => {
    const { page, calls, close } = await openSettings({ state: snapshot({ language: "en" }) });
    await page.getByRole("button", { name: "Quit Stillwend" }).click();
    expect((await calls()).at(-1)).toEqual(["Stillwend.Quit"]);
    await close();
  });
});
