import { useSignals } from "@preact/signals-react/runtime";
import { CardSurface } from "../components/CardSurface";
import { Segmented } from "../components/Segmented";
import { Switch } from "../components/Switch";
import { awayMinutes, chooseAwayMinutes, chooseHoldWhenBusy, holdWhenBusy, t } from "../model";

const awayChoices = [0, 3, 5, 10] as const;

/** The two settings of how the desktop's word on its user shapes the reminders. */
export function PresenceRows() {
  useSignals();
  const options = awayChoices.map((minutes) => ({
    value: String(minutes),
    label: minutes === 0 ? t("awayOff") : t("awayMinutes").replace("{n}", String(minutes)),
  }));
  return (
    <>
      <CardSurface className="flex flex-col gap-2.5 px-3.5 py-3">
        <span id="away-label">{t("awayIsBreak")}</span>
        {/* A stored time that is none of the four checks none of them. */}
        <Segmented
          label={t("awayIsBreak")}
          options={options}
          value={String(awayMinutes.value)}
          onChange={(value) => chooseAwayMinutes(Number(value))}
          stretch
        />
      </CardSurface>
      <CardSurface className="flex min-h-[52px] items-center justify-between gap-3 px-3.5 py-2">
        <span id="hold-label">{t("holdWhenBusy")}</span>
        <Switch id="hold-when-busy" labelledBy="hold-label" checked={holdWhenBusy.value} onChange={chooseHoldWhenBusy} />
      </CardSurface>
    </>
  );
}
