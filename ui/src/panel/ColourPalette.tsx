import type { CSSProperties } from "react";
import { cn } from "../shared";
import { palette } from "./palette";
import { radioKeyHandler } from "./radioKeys";

interface ColourPaletteProps {
  label: string;
  chosen: number;
  onChoose: (index: number) => void;
}

export function ColourPalette({ label, chosen, onChoose }: ColourPaletteProps) {
  return (
    <div role="radiogroup" aria-label={label} className="grid grid-cols-6 justify-items-center gap-x-2 gap-y-3 px-2">
      {palette.map(({ name, colour }, index) => (
        <button
          key={colour}
          type="button"
          role="radio"
          aria-checked={index === chosen}
          aria-label={name}
          title={name}
          tabIndex={index === chosen ? 0 : -1}
          className={cn(
            "tone size-[26px] rounded-full bg-(--tone) transition-[scale,box-shadow] hover:scale-110",
            // The focus ring stands clear of the chosen swatch's own two rings.
            "focus-visible:outline-offset-[6.5px]",
            index === chosen && "shadow-[0_0_0_2.5px_var(--panel),0_0_0_4.5px_var(--tone)]",
          )}
          style={{ "--c": colour } as CSSProperties}
          onClick={() => onChoose(index)}
          onKeyDown={radioKeyHandler(index, palette.length, onChoose)}
        />
      ))}
    </div>
  );
}
