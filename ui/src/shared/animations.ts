// One picture per built-in exercise, named after its key; they are bundled
// into this module as text so both pages can insert them as inline markup.
const files = import.meta.glob<string>("../../assets/animations/*.svg", {
  query: "?raw",
  import: "default",
  eager: true,
});

function keyOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1, -".svg".length);
}

export const animations: ReadonlyMap<string, string> = new Map(
  Object.entries(files).map(([path, svg]) => [keyOf(path), svg]),
);

export function animationFor(key: string): string | undefined {
  return animations.get(key);
}

/** Seconds into the loop where the still frame is taken; at 0 s the glass is empty. */
export const startOffsets: ReadonlyMap<string, number> = new Map([["hydration", 2]]);

export function startOffset(key: string): number {
  return startOffsets.get(key) ?? 0;
}

// The pictures held still, with the second each is held at. WebKit loses a
// time set on a picture before the page's load event has begun its timeline,
// and sets every timeline of a page going again when the page becomes
// visible; at both moments the held pictures are held again.
const held = new Map<SVGSVGElement, number>();

// Asking a picture for its animations brings the page's style up to date,
// and pausing one makes it stale again: pictures are held together, every
// picture's animations read before any is paused, so that a grid of them
// costs one update of the style rather than one each.
function hold(pictures: readonly SVGSVGElement[]): void {
  const still = pictures.filter((svg) => held.has(svg));
  for (const svg of still) {
    svg.pauseAnimations();
    svg.setCurrentTime(held.get(svg)!);
  }
  const animations = still.map((svg) => svg.getAnimations({ subtree: true }));
  still.forEach((svg, i) => {
    const seconds = held.get(svg)!;
    for (const animation of animations[i]) {
      animation.pause();
      animation.currentTime = seconds * 1000;
    }
  });
}

function holdAgain(): void {
  for (const svg of held.keys()) {
    if (!svg.isConnected) held.delete(svg);
  }
  hold([...held.keys()]);
}

// Pictures reset in one go (a grid's tiles as it is first drawn) are held
// together at the end of it, before the next frame is painted.
const toHold = new Set<SVGSVGElement>();

function holdSoon(svg: SVGSVGElement): void {
  if (toHold.size === 0) {
    queueMicrotask(() => {
      const pictures = [...toHold];
      toHold.clear();
      hold(pictures);
    });
  }
  toHold.add(svg);
}

// The timelines begin just after the load event's listeners have run.
if (document.readyState !== "complete") {
  window.addEventListener("load", () => setTimeout(holdAgain), { once: true });
}
document.addEventListener("visibilitychange", () => {
  if (!document.hidden) holdAgain();
});

/** Holds the picture in `box` still on its start frame, both kinds of motion alike. */
export function reset(box: Element, key: string): void {
  const svg = box.querySelector("svg");
  if (!svg) return;
  held.set(svg, startOffset(key));
  holdSoon(svg);
}

/** Sets the picture in `box` moving again from where it stands. */
export function play(box: Element): void {
  const svg = box.querySelector("svg");
  if (!svg) return;
  held.delete(svg);
  toHold.delete(svg);
  svg.unpauseAnimations();
  for (const animation of svg.getAnimations({ subtree: true })) animation.play();
}
