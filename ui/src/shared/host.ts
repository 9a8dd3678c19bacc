/** The runtime object that the window shell injects into every page. */
export interface HostRuntime {
  call(name: string, ...args: unknown[]): Promise<unknown>;
  on(event: string, listener: (payload: unknown) => void): () => void;
  once(event: string, listener: (payload: unknown) => void): void;
  /** The latest payload of the event, including one handed over with the page; undefined before any. */
  latest?(event: string): unknown;
  /**
   * Holds the page's readiness, which the showing of its window waits for,
   * until the returned function is called: taken while the page's scripts
   * first run, by a page that has what it should show only later.
   */
  holdReady?(): () => void;
  readonly platform: string;
}

declare global {
  interface Window {
    host?: HostRuntime;
  }
}

export function host(): HostRuntime {
  const runtime = window.host;
  if (!runtime) {
    throw new Error("window.host is missing: this page only works inside the Stillwend window shell");
  }
  return runtime;
}

/** Marks the root for the `win` variant before any view renders. */
export function markPlatform(root: HTMLElement = document.documentElement): void {
  const platform = window.host?.platform;
  if (platform) root.dataset.platform = platform;
}

// Both pages load this module before anything renders, so the root carries
// its platform from the first paint on and the `win` rules never flash in late.
markPlatform();
