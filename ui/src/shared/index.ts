import { markPlatform } from "./host";

// Both page scripts import this module first, so the root is marked before
// anything renders and the `win` rules apply from the first paint.
markPlatform();

export * from "./types";
export { host, type HostRuntime } from "./host";
export * from "./bindings";
export * from "./texts";
export * from "./animations";
export { cn } from "./cn";
