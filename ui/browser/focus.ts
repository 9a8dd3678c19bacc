import type { Page } from "playwright-core";

/** What holds the focus, named as a user would: its label, "h1 " and a heading's text, an input's id. */
export function focusedName(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return null;
    if (e.tagName === "H1") return `h1 ${e.textContent}`;
    return e.getAttribute("aria-label") ?? (e.id || e.getAttribute("title") || e.textContent?.trim() || e.tagName);
  });
}

export interface FocusRing {
  /** Device pixels of the accent colour around the control with the focus, less those without it. */
  gained: number;
  /** The control and its surroundings while focused. */
  shot: Buffer;
}

/**
 * Measures the ring of the control that has the focus: the area around it is
 * taken with and without the focus, and pixels close to the accent colour are
 * counted in both. A ring in a faint mix of the accent adds hardly any.
 */
export async function focusRing(page: Page): Promise<FocusRing> {
  const box = await page.evaluate(() => {
    const { x, y, width, height } = document.activeElement!.getBoundingClientRect();
    return { x, y, width, height };
  });
  const pad = 10;
  const x = Math.max(0, box.x - pad);
  const y = Math.max(0, box.y - pad);
  const clip = { x, y, width: box.x + box.width + pad - x, height: box.y + box.height + pad - y };
  const focused = await page.screenshot({ clip, animations: "disabled" });
  const stillVisible = await page.evaluate(() => {
    const e = document.activeElement as HTMLElement;
    (window as unknown as { unfocused: HTMLElement }).unfocused = e;
    return e.matches(":focus-visible");
  });
  if (!stillVisible) return { gained: 0, shot: focused };
  await page.evaluate(() => (document.activeElement as HTMLElement).blur());
  const unfocused = await page.screenshot({ clip, animations: "disabled" });
  // Focus given back by a script after keyboard use shows as keyboard focus again.
  await page.evaluate(() => (window as unknown as { unfocused: HTMLElement }).unfocused.focus());
  const [withRing, without] = await accentPixels(page, [focused, unfocused]);
  return { gained: withRing - without, shot: focused };
}

async function accentPixels(page: Page, shots: Buffer[]): Promise<number[]> {
  return page.evaluate(async (pngs) => {
    const hex = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
    const accent = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
    const counts: number[] = [];
    for (const png of pngs) {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d")!;
      context.drawImage(bitmap, 0, 0);
      const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
      let count = 0;
      for (let i = 0; i < data.length; i += 4) {
        const distance = Math.abs(data[i] - accent[0]) + Math.abs(data[i + 1] - accent[1]) + Math.abs(data[i + 2] - accent[2]);
        if (distance < 48) count++;
      }
      counts.push(count);
    }
    return counts;
  }, shots.map((shot) => shot.toString("base64")));
}
