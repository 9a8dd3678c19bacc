import type { LucideIcon } from "lucide-react";
import { cn } from "../../shared";

interface IconButtonProps {
  label: string;
  icon: LucideIcon;
  onClick: () => void;
  /** The view this button opens, by which the frame gives it the focus back on return. */
  opens?: string;
}

/** The label is both the accessible name and the tooltip, since the button shows no text. */
export function IconButton({ label, icon: Icon, onClick, opens }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      data-opens={opens}
      className={cn(
        "flex size-[30px] shrink-0 items-center justify-center rounded-[7px] text-ink-2",
        "hover:bg-hover hover:text-ink",
      )}
      onClick={onClick}
    >
      <Icon size={17} aria-hidden />
    </button>
  );
}
