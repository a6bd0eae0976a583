// The header's undo and redo buttons: what the history holds, and the plug-in's own undo and redo.

import { $, setAttr } from "./dom.js";

/**
 * @param {{invoke: (name: string, ...args: any[]) => Promise<any>,
 *   queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>,
 *   logError: (label: string, error: unknown) => void,
 *   logged: (p: Promise<unknown>, label: string) => Promise<unknown>}} ctx
 */
export function createHistoryButtons(ctx) {
  const { invoke, queue, model, logged } = ctx;
  const undoButton = /** @type {HTMLButtonElement} */ ($("#undo-btn"));
  const redoButton = /** @type {HTMLButtonElement} */ ($("#redo-btn"));

  /** @param {unknown} stateOrJson */
  function applyHistoryState(stateOrJson) {
    let h = stateOrJson;
    if (typeof h === "string") {
      try {
        h = JSON.parse(h);
      } catch {
        h = null;
      }
    }
    const o = h && typeof h === "object" ? /** @type {any} */ (h) : {};
    const canUndo = o.canUndo === true;
    const canRedo = o.canRedo === true;
    const undoDesc = typeof o.undoDesc === "string" ? o.undoDesc : "";
    const redoDesc = typeof o.redoDesc === "string" ? o.redoDesc : "";
    undoButton.disabled = !canUndo;
    redoButton.disabled = !canRedo;
    const undoLabel = canUndo
      ? undoDesc
        ? "Undo: " + undoDesc
        : "Undo last plugin parameter change"
      : "Nothing to undo";
    const redoLabel = canRedo
      ? redoDesc
        ? "Redo: " + redoDesc
        : "Redo last undone plugin parameter change"
      : "Nothing to redo";
    setAttr(undoButton, "title", undoLabel);
    setAttr(undoButton, "aria-label", undoLabel);
    setAttr(redoButton, "title", redoLabel);
    setAttr(redoButton, "aria-label", redoLabel);
  }

  function attachHistoryButtons() {
    undoButton.addEventListener("click", () => {
      if (undoButton.disabled) return;
      model.armAnimation("history");
      logged(
        queue.runAfterStableInteraction("stable-action:pluginPrivateUndo", async () => {
          await invoke("brnnckPluginUndo");
          bridgeRefreshHistoryState();
        }),
        "brnnckPluginUndo",
      );
    });
    redoButton.addEventListener("click", () => {
      if (redoButton.disabled) return;
      model.armAnimation("history");
      logged(
        queue.runAfterStableInteraction("stable-action:pluginPrivateRedo", async () => {
          await invoke("brnnckPluginRedo");
          bridgeRefreshHistoryState();
        }),
        "brnnckPluginRedo",
      );
    });
  }

  function bridgeRefreshHistoryState() {
    return invoke("brnnckGetHistoryState")
      .then(applyHistoryState)
      .catch((e) => ctx.logError("brnnckGetHistoryState", e));
  }

  return { apply: applyHistoryState, refresh: bridgeRefreshHistoryState, attach: attachHistoryButtons };
}
