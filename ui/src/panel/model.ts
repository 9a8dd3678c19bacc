import { batch, signal } from "@preact/signals-react";
import {
  setAwayMinutes,
  setHoldWhenBusy,
  setIntervalMinutes,
  setLanguage,
  state as loadState,
  stateChanged,
  text,
  type TextKey,
  type Locale,
  type Next,
  type NotifyItem,
  type State,
  type StatsData,
  type Waiting,
} from "../shared";

// The page only mirrors the native state: each value is replaced whole by the
// latest snapshot and nothing here is ever derived or merged.
export const items = signal<NotifyItem[]>([]);
export const interval = signal(25);
export const language = signal<Locale>("zh");
export const stats = signal<StatsData>({ daily: {}, total: {} });
export const running = signal(false);
export const next = signal<Next | null>(null);
export const awayMinutes = signal(5);
export const holdWhenBusy = signal(true);
export const waiting = signal<Waiting | null>(null);
/** Whether a snapshot has been applied: until then the values are the defaults. */
export const received = signal(false);

/** A UI text in the panel's current language; read during a render that called useSignals(). */
export function t(key: TextKey): string {
  return text(language.value, key);
}

/** Writes one snapshot in a single batch so no view ever draws half of two snapshots. */
export function applySnapshot(snapshot: State): void {
  batch(() => {
    items.value = snapshot.items;
    interval.value = snapshot.intervalMinutes;
    language.value = snapshot.language;
    stats.value = snapshot.stats;
    running.value = snapshot.running;
    next.value = snapshot.next;
    // An older sender leaves these out; the page then shows the native defaults.
    awayMinutes.value = snapshot.awayMinutes ?? 5;
    holdWhenBusy.value = snapshot.holdWhenBusy ?? true;
    waiting.value = snapshot.waiting ?? null;
    received.value = true;
  });
}

/**
 * Applies the snapshot handed over with the page, if there is one, so that
 * the first render already draws the program's state rather than the defaults.
 */
export function startFromLatest(): void {
  const latest = stateChanged.latest();
  if (latest) applySnapshot(latest);
}

/**
 * Subscribes before asking for the first snapshot, so no broadcast can fall in
 * between; whichever of the two arrives last wins. Returns the unsubscribe.
 */
export function connect(): () => void {
  const unsubscribe = stateChanged.on(applySnapshot);
  loadState().then(applySnapshot, (error: unknown) => console.error("Failed to load state:", error));
  return unsubscribe;
}

/** Moves the slider's number at once; the broadcast after the call puts back whatever the store kept. */
export function chooseInterval(minutes: number): void {
  interval.value = minutes;
  setIntervalMinutes(minutes).catch((error: unknown) => console.error("Failed to set interval:", error));
}

/** Switches every text at once; the broadcast after the call puts back whatever the store kept. */
export function chooseLanguage(locale: Locale): void {
  language.value = locale;
  setLanguage(locale).catch((error: unknown) => console.error("Failed to set language:", error));
}

/** Checks the chosen away time at once; the broadcast after the call puts back whatever the store kept. */
export function chooseAwayMinutes(minutes: number): void {
  awayMinutes.value = minutes;
  setAwayMinutes(minutes).catch((error: unknown) => console.error("Failed to set away time:", error));
}

/** Flips the switch at once; the broadcast after the call puts back whatever the store kept. */
export function chooseHoldWhenBusy(hold: boolean): void {
  holdWhenBusy.value = hold;
  setHoldWhenBusy(hold).catch((error: unknown) => console.error("Failed to set waiting while busy:", error));
}

/**
 * Sends a change without waiting for it. A refusal has nowhere to be shown:
 * the snapshot broadcast after every call keeps the page true to the store.
 */
export function send(call: Promise<unknown>): void {
  call.catch(() => {});
}
