import { useSignals } from "@preact/signals-react/runtime";
import { Plus } from "lucide-react";
import { cn } from "../../shared";
import { items, language, t } from "../model";
import { Tile } from "../Tile";

/** Every item as a switch, in the store's order, then the way to add one. */
export function ExerciseGrid({ onAdd }: { onAdd: () => void }) {
  useSignals();
  const locale = language.value;
  const deleteText = t("delete");
  const addLabel = t("newReminder");
  return (
    <div className="grid min-h-0 flex-1 auto-rows-[72px] grid-cols-4 content-start gap-1.5 overflow-y-auto px-3 pt-0.5 pb-3">
      {items.value.map((item) => (
        <Tile
          key={item.key}
          itemKey={item.key}
          title={item.title[locale]}
          enabled={item.enabled}
          backgroundColor={item.backgroundColor}
          fontColor={item.fontColor}
          custom={item.isCustom ?? false}
          deleteText={deleteText}
        />
      ))}
      <button
        type="button"
        aria-label={addLabel}
        title={addLabel}
        data-opens="add"
        className={cn(
          "flex items-center justify-center rounded-[10px] text-ink-2 outline-1 -outline-offset-1 outline-ink-3 outline-dashed",
          "transition-colors hover:bg-hover hover:text-ink",
          // The dashed outline is the cell's edge, so the focus ring is a shadow hugging it, as on the tiles.
          "focus-visible:ring-2 focus-visible:ring-accent",
        )}
        onClick={onAdd}
      >
        <Plus size={20} strokeWidth={2} aria-hidden />
      </button>
    </div>
  );
}
