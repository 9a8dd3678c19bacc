import { useSignals } from "@preact/signals-react/runtime";
import { ChartNoAxesColumn, Settings2 } from "lucide-react";
import { IconButton } from "../components/IconButton";
import { t } from "../model";
import { ExerciseGrid } from "./ExerciseGrid";
import { Status } from "./Status";

interface HomeProps {
  onStats: () => void;
  onSettings: () => void;
  onAdd: () => void;
}

export function Home({ onStats, onSettings, onAdd }: HomeProps) {
  return (
    <>
      <HomeHeader onStats={onStats} onSettings={onSettings} />
      <Status />
      <ExerciseGrid onAdd={onAdd} />
    </>
  );
}

function HomeHeader({ onStats, onSettings }: Pick<HomeProps, "onStats" | "onSettings">) {
  useSignals();
  return (
    <header className="flex h-12 shrink-0 items-center gap-0.5 pr-2.5 pl-[18px]">
      <h1 className="m-0 flex-1 font-serif text-lg font-normal italic">Stillwend</h1>
      <IconButton label={t("tabStats")} icon={ChartNoAxesColumn} onClick={onStats} opens="stats" />
      <IconButton label={t("settings")} icon={Settings2} onClick={onSettings} opens="settings" />
    </header>
  );
}
