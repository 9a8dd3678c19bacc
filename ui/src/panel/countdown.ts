import type { Next } from "../shared";

const minute = 60_000;

/** Whole minutes left, rounded up and never below 1; null while no countdown runs. */
export function minutesLeft(running: boolean, next: Next | null, now: number): number | null {
  if (!running || !next) return null;
  return Math.max(1, Math.ceil((Date.parse(next.at) - now) / minute));
}

/**
 * The share of the countdown that has passed, from 0 to 1. A running scheduler
 * without a countdown is showing a card, which reads as a completed round.
 */
export function progress(running: boolean, next: Next | null, now: number): number {
  if (!running) return 0;
  if (!next) return 1;
  const since = Date.parse(next.since);
  const share = (now - since) / (Date.parse(next.at) - since);
  return Number.isNaN(share) ? 1 : Math.min(1, Math.max(0, share));
}
