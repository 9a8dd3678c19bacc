import type { CSSProperties } from "react";
import { cn } from "../shared";
import { firstCharacter } from "./glyph";
import { customFontColour } from "./palette";

interface PreviewTileProps {
  /** Already trimmed. */
  title: string;
  placeholder: string;
  colour: string;
}

/** The tile the new item will get, drawn large; decoration only. */
export function PreviewTile({ title, placeholder, colour }: PreviewTileProps) {
  return (
    <div aria-hidden className="pointer-events-none mt-2 mb-0.5 flex justify-center">
      <div
        className={cn(
          "tone relative flex size-[92px] flex-col items-center justify-center gap-1.5 rounded-[10px] px-0.5 pt-1.5 pb-[5px]",
          "bg-card shadow-[0_0_0_0.5px_var(--line),0_1px_0_var(--line)]",
        )}
        style={{ "--c": colour } as CSSProperties}
      >
        <span
          className="flex size-10 items-center justify-center rounded-full bg-(--tone) font-serif-zh text-xl leading-none font-semibold"
          style={{ color: customFontColour }}
        >
          {firstCharacter(title) || "?"}
        </span>
        <span className={cn("max-w-full truncate px-1 text-xs", !title && "text-ink-2")}>{title || placeholder}</span>
        <span className="absolute top-[7px] right-[7px] size-1.5 rounded-full bg-(--tone)" />
      </div>
    </div>
  );
}
