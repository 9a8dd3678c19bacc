import { X } from "lucide-react";
import { memo, useLayoutEffect, useRef, type CSSProperties } from "react";
import { animationFor, cn, deleteItem, play, reset, toggleItem } from "../shared";
import { firstCharacter } from "./glyph";
import { send } from "./model";

export interface TileProps {
  itemKey: string;
  title: string;
  enabled: boolean;
  backgroundColor: string;
  fontColor: string;
  custom: boolean;
  deleteText: string;
}

/** One exercise of the grid: a switch for the item, plus a delete badge on custom items. */
export const Tile = memo(function Tile({ itemKey, title, enabled, backgroundColor, fontColor, custom, deleteText }: TileProps) {
  const box = useRef<HTMLSpanElement>(null);
  const picture = custom ? undefined : animationFor(itemKey);

  // Before the first paint, so a picture never moves until it is hovered.
  useLayoutEffect(() => {
    if (box.current) reset(box.current, itemKey);
  }, [itemKey]);

  return (
    <div className="group relative">
      <button
        type="button"
        role="switch"
        aria-checked={enabled}
        title={title}
        className={cn(
          "tone relative flex size-full flex-col items-center justify-center gap-1 rounded-[10px] px-0.5 pt-1.5 pb-[5px]",
          "transition-[background-color,box-shadow,scale] duration-200 active:scale-95",
          // The grid scrolls and has only 2 px above the first row, which would clip a ring set further out.
          "focus-visible:outline-offset-0",
          enabled
            ? "bg-card shadow-[0_0_0_0.5px_var(--line),0_1px_0_var(--line)] hover:bg-card-solid"
            : "shadow-[inset_0_0_0_1px_var(--line)] hover:bg-hover",
        )}
        style={{ "--c": backgroundColor } as CSSProperties}
        onClick={() => send(toggleItem(itemKey))}
        onPointerEnter={() => box.current && play(box.current)}
        onPointerLeave={() => box.current && reset(box.current, itemKey)}
      >
        <span
          ref={box}
          aria-hidden
          className={cn(
            "flex size-[38px] shrink-0 items-center justify-center text-ink transition-opacity",
            !enabled && "opacity-[.26]",
          )}
        >
          {picture ? (
            <span className="anim block size-full" dangerouslySetInnerHTML={{ __html: picture }} />
          ) : (
            <span
              className="flex size-[30px] items-center justify-center rounded-full bg-(--tone) font-serif-zh text-[15px] leading-none font-semibold"
              style={{ color: fontColor }}
            >
              {firstCharacter(title)}
            </span>
          )}
        </span>
        <span className={cn("max-w-full truncate px-1 text-[11px] leading-[1.25]", !enabled && "text-ink-2")}>
          {title}
        </span>
        <span
          aria-hidden
          className={cn(
            "absolute top-[7px] right-[7px] size-1.5 rounded-full transition-[background-color,box-shadow]",
            enabled ? "bg-(--tone)" : "shadow-[inset_0_0_0_1px_var(--ink-3)]",
          )}
        />
      </button>
      {custom && (
        <button
          type="button"
          aria-label={`${deleteText} ${title}`}
          title={deleteText}
          className={cn(
            "absolute top-1 left-1 flex size-[18px] items-center justify-center rounded-full bg-card-solid text-ink-2",
            "shadow-[0_0_0_0.5px_var(--line),0_1px_2px_#0000001f] opacity-0 transition-[opacity,color]",
            "group-hover:opacity-100 hover:text-ink focus-visible:opacity-100",
          )}
          onClick={(event) => {
            // The tile leaves with the broadcast that follows; the focus moves
            // on to the next cell first rather than fall to the document.
            const next = event.currentTarget.parentElement?.nextElementSibling;
            (next instanceof HTMLButtonElement ? next : next?.querySelector("button"))?.focus();
            send(deleteItem(itemKey));
          }}
        >
          <X size={10} strokeWidth={2.6} aria-hidden />
        </button>
      )}
    </div>
  );
});
