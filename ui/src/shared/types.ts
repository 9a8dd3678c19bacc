/** A two-letter language code; the store accepts no others. */
export type Locale = "zh" | "en";

/** The card's answer. */
export type DismissAction = "done" | "skip";

export interface LocalizedText {
  zh: string;
  en: string;
}

export interface NotifyItem {
  key: string;
  title: LocalizedText;
  subtitle: LocalizedText;
  enabled: boolean;
  backgroundColor: string;
  fontColor: string;
  /** Always present in snapshots; older senders may leave it out for built-ins. */
  isCustom?: boolean;
}

/** What the new-reminder form sends; the native side picks the key and uses each text for both languages. */
export interface NewItem {
  title: string;
  subtitle: string;
  backgroundColor: string;
  fontColor: string;
}

/** One running countdown, both instants as RFC 3339 texts. */
export interface Next {
  since: string;
  at: string;
}

export interface StatsData {
  /** Local date ("2024-05-31") → item key → completions that day. */
  daily: Record<string, Record<string, number>>;
  /** Item key → completions ever. */
  total: Record<string, number>;
}

/** Why the running loop has neither a countdown nor a card on screen: the user is away, or a due card waits. */
export type Waiting = "away" | "busy";

/** The complete snapshot that the native side broadcasts after every change. */
export interface State {
  items: NotifyItem[];
  intervalMinutes: number;
  language: Locale;
  running: boolean;
  next: Next | null;
  stats: StatsData;
  /** The last three are missing from older senders' snapshots: 5, true and null then. */
  awayMinutes?: number;
  holdWhenBusy?: boolean;
  waiting?: Waiting | null;
}
