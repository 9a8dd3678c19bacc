import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { chromium, type Browser, type BrowserContext } from "playwright-core";

export const uiDir = resolve(import.meta.dirname, "..");
export const distDir = resolve(uiDir, "dist");
export const resultsDir = resolve(uiDir, "test-results");

export function requireBuild(): void {
  if (!existsSync(resolve(distDir, "notification.html"))) {
    throw new Error(`${distDir} is missing: run "npm run build" first`);
  }
}

export function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export interface HostOptions {
  platform?: string;
}

/** A stand-in for the shell's page runtime; calls are recorded in window.hostCalls and answered with null. */
export async function withFakeHost(context: BrowserContext, { platform = "linux" }: HostOptions = {}): Promise<void> {
  await context.addInitScript((platform: string) => {
    const calls: unknown[][] = [];
    Object.defineProperty(window, "hostCalls", { value: calls });
    Object.defineProperty(window, "host", {
      value: Object.freeze({
        call: (name: string, ...args: unknown[]) => {
          calls.push([name, ...args]);
          return Promise.resolve(null);
        },
        on: () => () => {},
        once: () => {},
        platform,
      }),
    });
  }, platform);
}
