// Everything shared, for the panel. The card imports the few modules it uses
// directly, which keeps the panel's helpers (cn with tailwind-merge) out of
// the chunk that both pages load.
export * from "./types";
export { host, type HostRuntime } from "./host";
export * from "./bindings";
export * from "./texts";
export * from "./animations";
export { cn } from "./cn";
