import { useSignals } from "@preact/signals-react/runtime";
import { useMemo, useState } from "react";
import { BackButton } from "../components/BackButton";
import { Segmented } from "../components/Segmented";
import { ViewHeader } from "../components/ViewHeader";
import { itemsByKey, listEntries, noCounts, total } from "../counts";
import { dateKey, lastDays } from "../dates";
import { items, language, stats, t } from "../model";
import { StatsList } from "../StatsList";
import { WeekChart } from "../WeekChart";

type Tab = "today" | "all";

export function Stats({ onBack }: { onBack: () => void }) {
  useSignals();
  const [tab, setTab] = useState<Tab>("today");
  const { daily, total: allTime } = stats.value;
  const byKey = useMemo(() => itemsByKey(items.value), [items.value]);
  const days = lastDays(new Date(), 7).map((date) => ({ date, count: total(daily[dateKey(date)] ?? noCounts) }));
  const today = daily[dateKey(days[6].date)] ?? noCounts;
  const week = days.reduce((sum, day) => sum + day.count, 0);

  return (
    <>
      <ViewHeader title={t("tabStats")} left={<BackButton onBack={onBack} />} />
      <div className="min-h-0 flex-1 overflow-y-auto px-4 pb-3.5">
        <div className="grid grid-cols-3 gap-2 px-0.5 pt-0.5 pb-4">
          <Figure value={total(today)} label={t("kpiToday")} />
          <Figure value={week} label={t("kpiWeek")} />
          <Figure value={total(allTime)} label={t("kpiTotal")} />
        </div>
        <WeekChart days={days} language={language.value} label={`${t("kpiWeek")}: ${days.map((day) => day.count).join(", ")}`} />
        <Segmented
          label={t("tabStats")}
          options={[
            { value: "today", label: t("tabToday") },
            { value: "all", label: t("tabAll") },
          ]}
          value={tab}
          onChange={setTab}
        />
        <StatsList
          entries={listEntries(tab === "today" ? today : allTime, byKey)}
          language={language.value}
          deletedName={t("deletedItem")}
          emptyText={t("noStatsYet")}
        />
      </div>
    </>
  );
}

function Figure({ value, label }: { value: number; label: string }) {
  return (
    <div>
      <span className="block font-serif text-[30px] leading-[1.1] font-normal tracking-[-0.5px] tabular-nums">{value}</span>
      <span className="text-[11.5px] text-ink-2">{label}</span>
    </div>
  );
}
