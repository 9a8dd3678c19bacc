// Puts the shared module's pictures and its reset/play on a bare page so the
// browser tests can drive them the way the home view's grid does.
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

Object.assign(window, { pictures: { keys: [...animations.keys()], mount, reset, play } });
