import { markPlatform } from "./host";

markPlatform();

export * from "./types";
export { host, type HostRuntime } from "./host";
export * from "./bindings";
export * from "./texts";
export * from "./animations";
export { cn } from "./cn";
