import { useSignals } from "@preact/signals-react/runtime";
import { ChevronLeft } from "lucide-react";
import { t } from "../model";
import { IconButton } from "./IconButton";

export function BackButton({ onBack }: { onBack: () => void }) {
  useSignals();
  return <IconButton label={t("back")} icon={ChevronLeft} onClick={onBack} />;
}
