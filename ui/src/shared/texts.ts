import type { Locale } from "./types";

export const texts = {
  tabStats: { zh: "统计", en: "Stats" },
  newReminder: { zh: "新提醒", en: "New Reminder" },
  settings: { zh: "设置", en: "Settings" },
  nextSuffix: { zh: "分钟后", en: "min" },
  remindingNow: { zh: "提醒中", en: "Reminding" },
  paused: { zh: "已暂停", en: "Paused" },
  pause: { zh: "暂停", en: "Pause" },
  start: { zh: "开始", en: "Start" },
  todayCount: { zh: "今天 {n} 次", en: "{n} today" },
  delete: { zh: "删除", en: "Delete" },
  cancel: { zh: "取消", en: "Cancel" },
  add: { zh: "添加", en: "Add" },
  titlePlaceholder: { zh: "标题", en: "Title" },
  descriptionPlaceholder: { zh: "描述", en: "Description" },
  color: { zh: "颜色", en: "Color" },
  back: { zh: "返回", en: "Back" },
  reminderInterval: { zh: "提醒间隔", en: "Interval" },
  minuteSuffix: { zh: "分钟", en: "min" },
  language: { zh: "语言", en: "Language" },
  quitApp: { zh: "退出 Stillwend", en: "Quit Stillwend" },
  kpiToday: { zh: "今天", en: "Today" },
  kpiWeek: { zh: "近 7 天", en: "7 days" },
  kpiTotal: { zh: "累计", en: "Total" },
  tabToday: { zh: "今天", en: "Today" },
  tabAll: { zh: "全部", en: "All" },
  deletedItem: { zh: "已删除", en: "Deleted" },
  noStatsYet: { zh: "暂无数据", en: "No data yet" },
  skip: { zh: "跳过", en: "Skip" },
  done: { zh: "完成", en: "Done" },
  awayIsBreak: { zh: "离开即算休息", en: "Time away counts as a break" },
  awayOff: { zh: "关", en: "Off" },
  awayMinutes: { zh: "{n} 分钟", en: "{n} min" },
  holdWhenBusy: { zh: "全屏或勿扰时稍后提醒", en: "Wait while full screen or do not disturb" },
  away: { zh: "离开中", en: "Away" },
  waitingNow: { zh: "稍后提醒", en: "Waiting" },
} as const satisfies Record<string, Record<Locale, string>>;

export type TextKey = keyof typeof texts;

/** There is deliberately no fallback between the two languages. */
export function text(language: Locale, key: TextKey): string {
  return texts[key][language];
}

/**
 * The document's language tag: a screen reader picks its voice from it, and
 * reads Chinese text under an English tag letter by letter or not at all.
 */
export function documentLanguage(language: Locale): string {
  return language === "en" ? "en" : "zh-CN";
}

/** The count line around its number: head + number + tail. */
export function todayCountParts(language: Locale): { head: string; tail: string } {
  const [head, tail] = texts.todayCount[language].split("{n}");
  return { head, tail };
}

/** Indexed by the day of the week, Sunday first. */
export const weekdayLetters: Readonly<Record<Locale, readonly string[]>> = {
  zh: ["日", "一", "二", "三", "四", "五", "六"],
  en: ["S", "M", "T", "W", "T", "F", "S"],
};

/** The letter of a date's local day of the week. */
export function weekdayLetter(language: Locale, date: Date): string {
  return weekdayLetters[language][date.getDay()];
}
