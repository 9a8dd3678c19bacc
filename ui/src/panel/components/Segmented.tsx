import { cn } from "../../shared";
import { radioKeyHandler } from "../radioKeys";

interface SegmentedProps<V extends string> {
  label: string;
  options: readonly { value: V; label: string }[];
  value: V;
  /** Also called for the option that is already chosen. */
  onChange: (value: V) => void;
  /** Fills the width of its row, the options sharing it equally. */
  stretch?: boolean;
}

export function Segmented<V extends string>({ label, options, value, onChange, stretch = false }: SegmentedProps<V>) {
  // The group is one Tab stop: the chosen option, or the first while none is.
  const stop = Math.max(0, options.findIndex((option) => option.value === value));
  const choose = (index: number) => onChange(options[index].value);
  return (
    <div
      role="radiogroup"
      aria-label={label}
      className={cn("inline-flex gap-0.5 rounded-[9px] bg-track p-0.5", stretch && "flex w-full")}
    >
      {options.map((option, index) => {
        const checked = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={checked}
            tabIndex={index === stop ? 0 : -1}
            className={cn(
              "rounded-[7px] px-3.5 py-1 text-xs font-medium text-ink-2",
              stretch && "flex-1 px-1",
              checked && "bg-card-solid text-ink shadow-[0_1px_2px_#0000001f]",
            )}
            onClick={() => onChange(option.value)}
            onKeyDown={radioKeyHandler(index, options.length, choose)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
