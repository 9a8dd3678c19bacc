import { useSignals } from "@preact/signals-react/runtime";
import { useState, type KeyboardEvent } from "react";
import { addCustomItem, cn } from "../../shared";
import { ColourPalette } from "../ColourPalette";
import { CardSurface } from "../components/CardSurface";
import { TextButton } from "../components/TextButton";
import { ViewHeader } from "../components/ViewHeader";
import { t } from "../model";
import { defaultColour, newItem, palette } from "../palette";
import { PreviewTile } from "../PreviewTile";

const inputClass = "block h-10 w-full bg-transparent px-3.5 outline-none placeholder:text-ink-2";

export function AddForm({ onClose }: { onClose: () => void }) {
  useSignals();
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [colour, setColour] = useState(defaultColour);
  const trimmedTitle = title.trim();
  const canAdd = trimmedTitle !== "";

  // A failed add leaves the form as typed; the broadcast after the call keeps
  // the grid behind it true to the store, so there is nothing else to do.
  function submit() {
    if (canAdd) addCustomItem(newItem(title, description, colour)).then(onClose);
  }

  function submitOnEnter(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    submit();
  }

  return (
    <>
      <ViewHeader
        title={t("newReminder")}
        left={<TextButton onClick={onClose}>{t("cancel")}</TextButton>}
        right={
          <TextButton
            disabled={!canAdd}
            className={cn(
              "font-semibold text-accent hover:text-accent",
              !canAdd && "bg-transparent text-ink-2 opacity-50 hover:bg-transparent hover:text-ink-2",
            )}
            onClick={submit}
          >
            {t("add")}
          </TextButton>
        }
      />
      <div className="flex flex-col gap-3.5 px-3.5 pt-0.5 pb-4">
        <PreviewTile title={trimmedTitle} placeholder={t("titlePlaceholder")} colour={palette[colour].colour} />
        <CardSurface className="field-card overflow-hidden transition-shadow">
          <label htmlFor="new-title" className="sr-only">
            {t("titlePlaceholder")}
          </label>
          <input
            id="new-title"
            className={inputClass}
            placeholder={t("titlePlaceholder")}
            autoComplete="off"
            autoFocus
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            onKeyDown={submitOnEnter}
          />
          <label htmlFor="new-subtitle" className="sr-only">
            {t("descriptionPlaceholder")}
          </label>
          <input
            id="new-subtitle"
            className={cn(inputClass, "border-t-[0.5px] border-line")}
            placeholder={t("descriptionPlaceholder")}
            autoComplete="off"
            value={description}
            onChange={(event) => setDescription(event.target.value)}
            onKeyDown={submitOnEnter}
          />
        </CardSurface>
        <ColourPalette label={t("color")} chosen={colour} onChoose={setColour} />
      </div>
    </>
  );
}
