// The value editor that opens over a knob's value or a trim's cap: typed decibels, Enter to apply, Escape to leave,
// the wheel to step the typed value.

import { VALUE_ANIMATION_MS } from "./state.js";
import { clampDb } from "./params.js";
import { formatSignedDb, parseEditorValue, wheelStep } from "./format.js";
import { BRIDGE_KNOB_LABELS, get } from "./controls.js";

/**
 * @typedef {{animate?: boolean, durationMs?: number}} CommitOptions
 * @param {{queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>,
 *   logged: (p: Promise<unknown>, label: string) => Promise<unknown>, isFrozenKey: (key: string) => boolean,
 *   setInputFocus: (focused: boolean) => void,
 *   commitKnob: (key: string, value: number, options: CommitOptions) => Promise<void>,
 *   commitTrim: (key: string, value: number, options: CommitOptions) => Promise<void>,
 *   renderTrim: (key: string, options: CommitOptions) => void, drawKnob: (key: string) => void}} ctx
 */
export function createValueEditor(ctx) {
  const { queue, model, logged } = ctx;
  const state = model.state;

  /** @type {null | {key: string, input: HTMLInputElement, label: HTMLElement}} */
  let activeEditor = null;

  /** @param {string} key */
  function currentValueOf(key) {
    if (key === "trimIn" || key === "trimOut") return state[key];
    return /** @type {Record<string, number>} */ (state.gains)[key];
  }

  /** @param {HTMLElement} label @param {string} key */
  function bridgeStartInlineValueEdit(label, key) {
    if (activeEditor || ctx.isFrozenKey(key)) return;
    const input = document.createElement("input");
    input.className = "value-edit";
    input.type = "text";
    input.inputMode = "decimal";
    input.spellcheck = false;
    input.autocomplete = "off";
    input.maxLength = 7;
    input.value = formatSignedDb(currentValueOf(key));
    input.setAttribute("aria-label", get(BRIDGE_KNOB_LABELS, key) + " value in decibels");
    const updateWidth = () =>
      input.style.setProperty("--value-edit-chars", String(Math.min(7, Math.max(3, input.value.length))));
    updateWidth();
    label.classList.add("editing");
    label.textContent = "";
    label.append(input);
    const editor = { key, input, label };
    activeEditor = editor;
    let closed = false;

    const close = () => {
      if (closed) return;
      closed = true;
      queue.unregisterFinisher(finisher);
      label.classList.remove("invalid", "editing");
      document.removeEventListener("pointerdown", onOutside, true);
      input.remove();
      if (activeEditor === editor) activeEditor = null;
      if (key === "trimIn" || key === "trimOut") ctx.renderTrim(key, { animate: false });
      else ctx.drawKnob(key);
      ctx.setInputFocus(false);
    };
    const finisher = () => close();
    /** @param {"revert" | "strict"} policy */
    const apply = (policy) => {
      if (closed) return;
      const value = parseEditorValue(input.value);
      if (value === null) {
        if (policy === "revert") {
          close();
          return;
        }
        label.classList.remove("invalid");
        void label.offsetWidth;
        label.classList.add("invalid");
        input.focus();
        input.select();
        return;
      }
      close();
      const options = { animate: true, durationMs: VALUE_ANIMATION_MS };
      const done =
        key === "trimIn" || key === "trimOut"
          ? ctx.commitTrim(key, clampDb(value), options)
          : ctx.commitKnob(key, clampDb(value), options);
      logged(Promise.resolve(done), "valueEdit");
    };
    /** @param {PointerEvent} e */
    const onOutside = (e) => {
      if (e.target instanceof Node && label.contains(e.target)) return;
      apply("revert");
    };
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        e.stopPropagation();
        apply("strict");
      } else if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        close();
      }
    });
    input.addEventListener("input", () => {
      updateWidth();
      if (parseEditorValue(input.value) !== null) label.classList.remove("invalid");
    });
    input.addEventListener("blur", () => apply("revert"));
    input.addEventListener(
      "wheel",
      (e) => {
        e.preventDefault();
        e.stopPropagation();
        const typed = parseEditorValue(input.value);
        const base = typed === null ? currentValueOf(key) : typed;
        const next = wheelStep(base, e.deltaY);
        input.value = formatSignedDb(next);
        updateWidth();
        input.setSelectionRange(input.value.length, input.value.length);
      },
      { passive: false },
    );
    queue.registerFinisher(finisher);
    requestAnimationFrame(() => {
      if (closed) return;
      ctx.setInputFocus(true);
      document.addEventListener("pointerdown", onOutside, true);
      input.focus({ preventScroll: true });
      input.select();
    });
  }

  return { start: bridgeStartInlineValueEdit, active: () => activeEditor };
}
