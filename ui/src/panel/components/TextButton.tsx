import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../../shared";

export function TextButton({ className, ...rest }: ComponentPropsWithoutRef<"button">) {
  return (
    <button
      type="button"
      className={cn("rounded-lg px-2 py-1.5 text-ink-2 hover:bg-hover hover:text-ink", className)}
      {...rest}
    />
  );
}
