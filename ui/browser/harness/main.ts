// Puts the shared module's pictures and its reset/play on a bare page so the
// browser tests can drive them the way the home view's grid does. The same
// page runs in the real web engine (tests/e2e), where the address may name
// pictures to hold still at once (?hold=hydration,blink): that happens as the
// module runs, before the page's load event, as it does in the panel when its
// first snapshot comes early.
import { animationFor, animations, play, reset } from "../../src/shared/animations";

function mount(keys: string[]): void {
  document.body.replaceChildren(
    ...keys.map((key) => {
      const tone = document.createElement("div");
      tone.className = "tone";
      const box = document.createElement("div");
      box.className = "anim";
      box.dataset.key = key;
      box.innerHTML = animationFor(key) ?? "";
      tone.append(box);
      return tone;
    }),
  );
}

function box(key: string): HTMLElement {
  return document.querySelector<HTMLElement>(`.anim[data-key="${key}"]`)!;
}

/** How a picture's clocks stand and what it shows, as plain data. */
function inspect(key: string) {
  const svg = box(key).querySelector("svg")!;
  return {
    svgPaused: svg.animationsPaused(),
    svgTime: svg.getCurrentTime(),
    keyframes: svg.getAnimations({ subtree: true }).map((a) => ({ state: a.playState, time: Number(a.currentTime) })),
    frame: [...svg.querySelectorAll("*")]
      .filter((part) => part instanceof SVGGraphicsElement)
      .map((part) => {
        const { x, y, width, height } = part.getBoundingClientRect();
        return [part.tagName, ...[x, y, width, height].map((n) => n.toFixed(1)), getComputedStyle(part).opacity].join(" ");
      }),
  };
}

const held = new URLSearchParams(location.search).get("hold");
if (held) {
  const keys = held.split(",");
  mount(keys);
  for (const key of keys) reset(box(key), key);
}

Object.assign(window, { pictures: { keys: [...animations.keys()], mount, reset, play, box, inspect } });
