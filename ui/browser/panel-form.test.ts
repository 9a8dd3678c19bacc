import { describe, expect, it } from "vitest";
import { builtIns, customItem, panelBrowser, snapshot } from "./panel-host";

const { open } = panelBrowser();

async function openForm(options?: Parameters<typeof open>[0]) {
  const panel = await open(options);
  await panel.page.getByRole("button", { name: /^(新提醒|New Reminder)$/ }).click();
  const add = panel.page.getByRole("button", { name: /^(添加|Add)$/ });
  const preview = panel.page.locator(".pointer-events-none .tone");
  return { ...panel, add, preview };
}

describe("the new reminder form", () => {
  it("opens focused on the title with 青竹 chosen, and keeps Add disabled while the title is blank", async () => {
    const { page, add, preview, calls, close } = await openForm();
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("new-title");
    expect(await page.getByRole("radio", { checked: true }).getAttribute("aria-label")).toBe("青竹");
    expect(await preview.evaluate((tile) => tile.style.getPropertyValue("--c"))).toBe("#3F9A7A");
    for (const typed of ["", "   "]) {
      await page.locator("#new-title").fill(typed);
      await page.keyboard.press("Enter");
      expect(await add.isDisabled()).toBe(true);
      expect(await preview.innerText()).toBe("?\n标题");
    }
    expect(await add.evaluate((b) => [getComputedStyle(b).opacity, getComputedStyle(b).backgroundColor])).toEqual(["0.5", "rgba(0, 0, 0, 0)"]);
    expect(await calls()).toEqual([["Stillwend.State"]]);
    await close();
  });

  it.each([
    { how: "the Add button", title: "  Stretch  ", description: "   ", colour: null, submit: "add" },
    { how: "Enter in the title", title: "𠮷 tea", description: " 起来泡茶 ", colour: "群青", submit: "title" },
    { how: "Enter in the description", title: "Walk", description: "Around the block", colour: "墨", submit: "description" },
  ])("sends the trimmed texts and the chosen colour with $how, then closes", async ({ title, description, colour, submit }) => {
    const { page, add, preview, calls, close } = await openForm();
    await page.getByLabel("标题").fill(title);
    await page.getByLabel("描述").fill(description);
    if (colour) await page.getByRole("radio", { name: colour }).click();
    const chosen = { null: "#3F9A7A", 群青: "#4C6AD6", 墨: "#3A3F44" }[String(colour)];
    expect(await preview.evaluate((tile) => tile.style.getPropertyValue("--c"))).toBe(chosen);
    expect(await preview.innerText()).toBe(`${[...title.trim()][0]}\n${title.trim()}`);
    if (submit === "add") await add.click();
    else await page.locator(submit === "title" ? "#new-title" : "#new-subtitle").press("Enter");
    await expect.poll(() => page.getByRole("switch").count()).toBe(17);
    expect((await calls()).at(-1)).toEqual([
      "Stillwend.AddCustomItem",
      { title: title.trim(), subtitle: description.trim(), backgroundColor: chosen, fontColor: "rgba(255, 255, 255, 0.92)" },
    ]);
    await close();
  });

  it("stays open with what was typed when the add fails, while the grid behind follows the broadcast", async () => {
    const { page, add, broadcast, calls, close } = await openForm({
      failures: { "Stillwend.AddCustomItem": "write settings.json: disk full" },
    });
    await page.getByLabel("标题").fill("Tea");
    await page.getByRole("radio", { name: "朱" }).click();
    await add.click();
    await broadcast(snapshot({ items: [...builtIns, customItem("tea", "Tea")] }));
    expect((await calls()).at(-1)?.[0]).toBe("Stillwend.AddCustomItem");
    expect(await page.getByLabel("标题").inputValue()).toBe("Tea");
    expect(await page.getByRole("radio", { checked: true }).getAttribute("aria-label")).toBe("朱");
    await page.keyboard.press("Escape");
    expect(await page.getByRole("switch").count()).toBe(18);
    await close();
  });

  it("drops what was typed when it is left with Escape", async () => {
    const { page, close } = await openForm();
    await page.getByLabel("标题").fill("Tea");
    await page.getByRole("radio", { name: "朱" }).click();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "新提醒" }).click();
    expect(await page.getByLabel("标题").inputValue()).toBe("");
    expect(await page.getByRole("radio", { checked: true }).getAttribute("aria-label")).toBe("青竹");
    await close();
  });

  it("lays out its twelve swatches in two rows and rings the chosen one", async () => {
    const { page, close } = await openForm({ state: snapshot({ language: "en" }) });
    const swatches = await page.getByRole("radiogroup", { name: "Color" }).evaluate((group) =>
      [...group.children].map((swatch) => {
        const box = swatch.getBoundingClientRect();
        return { name: swatch.getAttribute("title"), top: box.top, size: box.width, ring: getComputedStyle(swatch).boxShadow };
      }),
    );
    expect(swatches.map((s) => s.name)).toEqual(["朱", "杏", "芥子", "若竹", "青竹", "浅葱", "群青", "菫", "牡丹", "栗", "鼠", "墨"]);
    expect(new Set(swatches.map((s) => s.top)).size).toBe(2);
    expect(new Set(swatches.map((s) => s.size))).toEqual(new Set([26]));
    expect(swatches[4].ring).toMatch(/rgb\(246, 241, 231\) 0px 0px 0px 2.5px, .* 0px 0px 0px 4.5px$/);
    expect(swatches[0].ring).not.toContain("2.5px");
    expect(await page.getByRole("heading").textContent()).toBe("New Reminder");
    expect(await page.getByRole("button", { name: "Cancel" }).count()).toBe(1);
    await close();
  });
});
