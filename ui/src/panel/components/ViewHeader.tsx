import type { ReactNode } from "react";

interface ViewHeaderProps {
  title: string;
  left?: ReactNode;
  right?: ReactNode;
}

/** Equal side columns keep the title centred whatever the slots hold. */
export function ViewHeader({ title, left, right }: ViewHeaderProps) {
  return (
    <header className="grid h-12 shrink-0 grid-cols-[minmax(0,1fr)_auto_minmax(0,1fr)] items-center px-2.5">
      <div className="flex justify-self-start">{left}</div>
      {/* The frame puts the focus here when the view opens, so that a screen
          reader names the view; it is no control, so it shows no ring. */}
      <h1 tabIndex={-1} className="m-0 font-serif-zh text-sm font-semibold outline-none">
        {title}
      </h1>
      <div className="flex justify-self-end">{right}</div>
    </header>
  );
}
