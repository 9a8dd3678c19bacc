import { cn } from "../../shared";

interface SwitchProps {
  id: string;
  /** The id of the element that names it. */
  labelledBy: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/** An on/off control that acts at once, as its row says. */
export function Switch({ id, labelledBy, checked, onChange }: SwitchProps) {
  return (
    <button
      id={id}
      type="button"
      role="switch"
      aria-checked={checked}
      aria-labelledby={labelledBy}
      className={cn(
        "relative h-[22px] w-[38px] shrink-0 rounded-full transition-colors",
        checked ? "bg-accent" : "bg-track",
      )}
      onClick={() => onChange(!checked)}
    >
      <span
        aria-hidden
        className={cn(
          "absolute top-0.5 left-0.5 size-[18px] rounded-full bg-knob shadow-[0_1px_3px_#00000047]",
          "transition-transform",
          checked && "translate-x-4",
        )}
      />
    </button>
  );
}
