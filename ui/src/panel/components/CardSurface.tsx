import type { ComponentPropsWithoutRef, ElementType } from "react";
import { cn } from "../../shared";

type CardSurfaceProps<E extends ElementType> = { as?: E } & ComponentPropsWithoutRef<E>;

export function CardSurface<E extends ElementType = "div">({ as, className, ...rest }: CardSurfaceProps<E>) {
  const Element: ElementType = as ?? "div";
  return <Element className={cn("rounded-[10px] bg-card ring-[0.5px] ring-line", className)} {...rest} />;
}
