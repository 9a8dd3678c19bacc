import { clsx } from "clsx";
import { useState, type CSSProperties } from "react";
import { animationFor } from "../shared/animations";
import { dismiss } from "../shared/bindings";
import { text } from "../shared/texts";
import type { DismissAction } from "../shared/types";
import { firstCharacter, type CardQuery } from "./query";

// No class here overrides another, so the card joins them with clsx alone and
// does not pay for building tailwind-merge's tables before its first paint.

export function Card({ query }: { query: CardQuery }) {
  const [leaving, setLeaving] = useState(false);
  const picture = animationFor(query.key);

  function answer(action: DismissAction) {
    setLeaving(true);
    // The native side closes this window while it handles the answer; a
    // failure has nowhere to be shown, and a second press is ignored there.
    dismiss(action).catch(() => {});
  }

  // An alert dialog is announced when it appears, by its title and its
  // description, while the focus stays in the window the user works in.
  return (
    <div
      role="alertdialog"
      aria-labelledby="card-title"
      aria-describedby={query.subtitle ? "card-subtitle" : undefined}
      className={clsx(
        "tone flex w-[300px] flex-col items-center rounded-[18px] bg-panel px-[22px] pt-[26px] pb-[18px] text-center text-ink",
        "[box-shadow:inset_0_0_0_0.5px_var(--panel-line)] win:rounded-none win:[box-shadow:none]",
        "transition-[opacity,scale] duration-200 ease-[cubic-bezier(.4,0,.2,1)]",
        leaving && "scale-95 opacity-0",
      )}
      style={{ "--c": query.color } as CSSProperties}
    >
      {/* The picture repeats the title for the eye; to a screen reader it would only be noise. */}
      <div
        aria-hidden
        className={clsx(
          "mb-4 flex size-36 shrink-0 items-center justify-center rounded-full bg-(--c)",
          "supports-[color:color-mix(in_oklab,red,blue)]:bg-[color-mix(in_oklab,var(--c)_13%,var(--panel))]",
          "[box-shadow:inset_0_0_0_0.5px_var(--line),0_0_0_7px_var(--panel),0_0_0_7.5px_var(--line)]",
        )}
      >
        {picture ? (
          <div className="anim size-[104px]" dangerouslySetInnerHTML={{ __html: picture }} />
        ) : (
          <span className="font-serif-zh text-[44px] font-semibold text-(--cue)">{firstCharacter(query.title)}</span>
        )}
      </div>
      <h1 id="card-title" className="m-0 font-serif-zh text-[21px] leading-[1.3] font-semibold tracking-[1px]">{query.title}</h1>
      {query.subtitle && <p id="card-subtitle" className="mt-1.5 mb-0 leading-normal text-pretty text-ink-2">{query.subtitle}</p>}
      <div className="mt-[18px] grid w-full grid-cols-[1fr_1.6fr] gap-2">
        <button
          type="button"
          className="h-[38px] rounded-[10px] font-semibold [box-shadow:inset_0_0_0_1px_var(--panel-line)] hover:bg-hover"
          onClick={() => answer("skip")}
        >
          {text(query.language, "skip")}
        </button>
        <button
          type="button"
          className="h-[38px] rounded-[10px] bg-accent font-semibold text-on-accent hover:brightness-105"
          onClick={() => answer("done")}
        >
          {text(query.language, "done")}
        </button>
      </div>
    </div>
  );
}
