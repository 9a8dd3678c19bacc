import { host } from "./host";
import type { DismissAction, Locale, NewItem, State } from "./types";

// A call that cannot even start (no runtime, a throwing runtime) still reaches
// the caller as a rejected promise, like a refusal from the native side.
function invoke<T>(method: string, ...args: unknown[]): Promise<T> {
  try {
    return host().call(`Stillwend.${method}`, ...args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export const state = () => invoke<State>("State");
export const toggleItem = (key: string) => invoke<null>("ToggleItem", key);
export const addCustomItem = (item: NewItem) => invoke<null>("AddCustomItem", item);
export const deleteItem = (key: string) => invoke<null>("DeleteItem", key);
export const setIntervalMinutes = (minutes: number) => invoke<null>("SetIntervalMinutes", minutes);
export const setLanguage = (language: Locale) => invoke<null>("SetLanguage", language);
export const setAwayMinutes = (minutes: number) => invoke<null>("SetAwayMinutes", minutes);
export const setHoldWhenBusy = (hold: boolean) => invoke<null>("SetHoldWhenBusy", hold);
export const start = () => invoke<null>("Start");
export const stop = () => invoke<null>("Stop");
export const dismiss = (action: DismissAction) => invoke<null>("Dismiss", action);
export const quit = () => invoke<null>("Quit");

const stateChangedName = "state:changed";

/** The broadcast that carries every new snapshot. */
export const stateChanged = {
  name: stateChangedName,
  on: (listener: (state: State) => void): (() => void) =>
    host().on(stateChangedName, listener as (payload: unknown) => void),
  once: (listener: (state: State) => void): void =>
    host().once(stateChangedName, listener as (payload: unknown) => void),
  /** The latest snapshot the page runtime holds (one handed over with the page, or broadcast since), if any. */
  latest: (): State | undefined => window.host?.latest?.(stateChangedName) as State | undefined,
} as const;
