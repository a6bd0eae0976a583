// The preset header (the name with its modified mark, and the previous and next steps) and its menu: the settings
// commands and the preset browser with its search.

import { $, $$, el, setAttr, setText, toggleClass } from "./dom.js";
import {
  applyPresetState,
  createPresetState,
  currentPresetEntry,
  filterPresets,
  presetDisplayName,
} from "./menumodel.js";

/**
 * @param {{invoke: (name: string, ...args: any[]) => Promise<any>,
 *   queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>,
 *   logError: (label: string, error: unknown) => void, refreshHistory: () => Promise<unknown>,
 *   applyFullState: (s: any) => boolean, removeTabStops: (scope: ParentNode) => void}} ctx
 * @param {ReturnType<typeof import("./menus.js").createMenuEngine>} engine
 */
export function createPresetMenu(ctx, engine) {
  const { invoke, queue, model } = ctx;
  const {
    isOpen,
    bridgeCloseMenu,
    bridgeCloseAllMenus,
    bridgeToggleMenu,
    bridgeRepositionOpenMenus,
    bridgeHandleLinearMenuKeydown,
    bridgeFocusMenuButton,
    menuItem,
  } = engine;
  const presetState = createPresetState();
  const browser = { query: "", filter: "all", keyboardIndex: -1, open: false };
  const presetMenu = $("#preset-menu");
  const presetName = $("#preset-name");
  const presetTitle = $(".preset-title", presetName);
  /** @type {HTMLInputElement} */
  let searchField;
  /** @type {HTMLElement} */
  let results;
  /** @type {HTMLElement} */
  let browserSection;

  function bridgeRenderPresetTitle() {
    const display = presetDisplayName(currentPresetEntry(presetState));
    setText(presetTitle, display);
    toggleClass(presetName, "is-dirty", presetState.dirty);
    const label = display + (presetState.dirty ? ", modified" : "");
    setAttr(presetName, "title", label);
    setAttr(presetName, "aria-label", label);
  }

  function markDirty() {
    if (presetState.dirty) return;
    presetState.dirty = true;
    bridgeRenderPresetTitle();
  }

  /** @param {any} preset */
  function bridgeApplyPresetState(preset) {
    const changed = applyPresetState(presetState, preset);
    bridgeRenderPresetTitle();
    if (changed && searchField) {
      const hadFocus = document.activeElement === searchField;
      const start = searchField.selectionStart;
      const end = searchField.selectionEnd;
      renderPresetResults();
      if (hadFocus) {
        searchField.focus({ preventScroll: true });
        searchField.setSelectionRange(start, end);
      }
    } else if (results) {
      for (const option of $$(".menu-item", results)) {
        const current = Number(option.dataset.index) === presetState.currentIndex;
        toggleClass(option, "current", current);
        setAttr(option, "aria-selected", String(current));
      }
    }
  }

  function bridgeRefreshPresetState() {
    return invoke("getPresetState")
      .then(bridgeApplyPresetState)
      .catch((e) => ctx.logError("getPresetState", e));
  }

  /** @param {any} result */
  function bridgeApplyMenuResult(result) {
    if (result && typeof result === "object") {
      if (result.state && typeof result.state === "object") ctx.applyFullState(result.state);
      if (result.preset && typeof result.preset === "object") bridgeApplyPresetState(result.preset);
    }
    return ctx.refreshHistory();
  }

  const PRESET_COMMANDS = {
    copy: { native: "menuCopySettings", undo: "", boundary: "" },
    paste: { native: "menuPasteSettings", undo: "Paste Settings", boundary: "stable-action:presetLoad" },
    saveAs: { native: "menuSavePresetAs", undo: "", boundary: "" },
    loadDefault: { native: "menuLoadInitPreset", undo: "Load Init Preset", boundary: "stable-action:presetLoad" },
    loadFile: { native: "menuLoadPresetFromDisk", undo: "Load Preset", boundary: "stable-action:presetLoad" },
    resetAll: { native: "menuResetAll", undo: "Reset All", boundary: "stable-action:resetAll" },
  };

  /** @param {string} nativeName @param {string} undoName @param {string} [boundary] */
  async function bridgeRunMenuNativeAction(nativeName, undoName, boundary = "") {
    if (undoName) model.armAnimation("programmatic");
    const run = async () => {
      await queue.beginNewUndoTransaction(undoName);
      return bridgeApplyMenuResult(await invoke(nativeName));
    };
    try {
      return boundary ? await queue.runAfterStableInteraction(boundary, run) : await run();
    } catch (e) {
      ctx.logError(nativeName, e);
      throw e;
    }
  }

  /** @param {keyof typeof PRESET_COMMANDS} action @param {boolean} restoreFocus */
  function bridgeRunPresetMenuAction(action, restoreFocus) {
    bridgeCloseAllMenus(null, restoreFocus);
    const c = PRESET_COMMANDS[action];
    bridgeRunMenuNativeAction(c.native, c.undo, c.boundary).catch(() => {});
  }

  /** @param {number} index */
  function setPreset(index) {
    const entry =
      presetState.items.find((e) => e.index === index) ??
      presetState.items[((index % presetState.items.length) + presetState.items.length) % presetState.items.length];
    if (!entry) return;
    model.armAnimation("programmatic");
    queue
      .runAfterStableInteraction("stable-action:presetLoad", async () => {
        await queue.beginNewUndoTransaction("Load Preset");
        return bridgeApplyMenuResult(await invoke("loadPresetByIndex", entry.index));
      })
      .catch((e) => ctx.logError("loadPresetByIndex", e));
  }

  /** @param {number} direction */
  function stepPreset(direction) {
    model.armAnimation("programmatic");
    queue
      .runAfterStableInteraction("stable-action:presetLoad", async () => {
        await queue.beginNewUndoTransaction("Load Preset");
        return bridgeApplyMenuResult(await invoke("loadPresetRelative", direction));
      })
      .catch((e) => ctx.logError("loadPresetRelative", e));
  }

  function renderPresetMenu() {
    /** @type {HTMLElement[]} */
    const children = [];
    /** @param {string} label @param {string} action @param {() => void} run */
    const command = (label, action, run) => {
      const b = menuItem({ label, action });
      b.addEventListener("click", run);
      children.push(b);
      return b;
    };
    const sep = () => children.push(el("div", { class: "menu-sep" }));
    let keyboardChoice = false;
    presetMenu.addEventListener("keydown", () => (keyboardChoice = true), true);
    presetMenu.addEventListener("pointerdown", () => (keyboardChoice = false), true);
    const browse = command("Preset Browser...", "browser", () => toggleBrowser());
    browse.setAttribute("aria-expanded", String(browser.open));
    command("Copy", "copy", () => bridgeRunPresetMenuAction("copy", keyboardChoice));
    command("Paste", "paste", () => bridgeRunPresetMenuAction("paste", keyboardChoice));
    sep();
    command("Save As...", "saveAs", () => bridgeRunPresetMenuAction("saveAs", keyboardChoice));
    command("Load Default Preset", "loadDefault", () => bridgeRunPresetMenuAction("loadDefault", keyboardChoice));
    sep();
    command("Load from File...", "loadFile", () => bridgeRunPresetMenuAction("loadFile", keyboardChoice));
    command("Reset All Parameters", "resetAll", () => bridgeRunPresetMenuAction("resetAll", keyboardChoice));
    sep();
    searchField = /** @type {HTMLInputElement} */ (
      el("input", {
        class: "preset-search",
        type: "search",
        placeholder: "Search presets",
        "aria-label": "Search presets",
        spellcheck: "false",
        autocomplete: "off",
        role: "combobox",
        "aria-controls": "preset-results",
      })
    );
    searchField.value = browser.query;
    results = el("div", {
      class: "preset-results",
      id: "preset-results",
      role: "listbox",
      "aria-label": "Available presets",
    });
    browserSection = el("div", { class: "preset-browser" }, [searchField, results]);
    browserSection.hidden = !browser.open;
    children.push(browserSection);
    presetMenu.replaceChildren(...children);
    searchField.addEventListener("input", () => {
      browser.query = searchField.value;
      browser.keyboardIndex = -1;
      renderPresetResults();
    });
    searchField.addEventListener("keydown", onSearchKeydown);
    presetMenu.addEventListener("keydown", (e) => {
      if (e.target === searchField) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        bridgeCloseMenu("presetMenu");
        presetName.focus({ preventScroll: true });
        return;
      }
      bridgeHandleLinearMenuKeydown(e, presetMenu);
    });
    renderPresetResults();
    ctx.removeTabStops(presetMenu);
  }

  function toggleBrowser() {
    browser.open = !browser.open;
    browserSection.hidden = !browser.open;
    presetMenu.querySelector('[data-action="browser"]')?.setAttribute("aria-expanded", String(browser.open));
    bridgeRepositionOpenMenus();
    if (browser.open) {
      searchField.focus({ preventScroll: true });
      searchField.select();
    }
  }

  function renderPresetResults() {
    if (!results) return;
    const groups = filterPresets(presetState.items, browser.query);
    /** @type {HTMLElement[]} */
    const children = [];
    if (groups.length === 0) children.push(el("div", { class: "preset-empty", text: "No presets match this search." }));
    for (const group of groups) {
      children.push(el("div", { class: "menu-heading", text: group.heading }));
      for (const entry of group.entries) {
        const current = entry.index === presetState.currentIndex;
        const option = menuItem({ label: presetDisplayName(entry), role: "option", cls: current ? "current" : "" });
        option.id = "preset-option-" + entry.index;
        option.dataset.index = String(entry.index);
        option.setAttribute("aria-selected", String(current));
        option.addEventListener("click", () => {
          const byKeyboard = option.dataset.keyboard === "1";
          bridgeCloseMenu("presetMenu");
          if (byKeyboard) presetName.focus({ preventScroll: true });
          setPreset(entry.index);
        });
        option.addEventListener("keydown", (e) => {
          if (e.key === "Enter" || e.key === " ") option.dataset.keyboard = "1";
        });
        children.push(option);
      }
    }
    results.replaceChildren(...children);
    ctx.removeTabStops(results);
    if (isOpen("presetMenu")) bridgeRepositionOpenMenus();
  }

  /** @param {KeyboardEvent} e */
  function onSearchKeydown(e) {
    const options = $$(".menu-item", results);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      e.stopPropagation();
      if (options.length === 0) return;
      const down = e.key === "ArrowDown";
      let i = browser.keyboardIndex;
      if (i < 0) i = down ? 0 : options.length - 1;
      else i = (i + (down ? 1 : -1) + options.length) % options.length;
      browser.keyboardIndex = i;
      options.forEach((o, j) => toggleClass(o, "keyboard-active", j === i));
      options[i].scrollIntoView({ block: "nearest" });
      searchField.setAttribute("aria-activedescendant", options[i].id);
    } else if (e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      const target = options[browser.keyboardIndex >= 0 ? browser.keyboardIndex : 0];
      if (target) {
        target.dataset.keyboard = "1";
        target.click();
      }
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (browser.open) {
        toggleBrowser();
        /** @type {HTMLElement | null} */ (presetMenu.querySelector('[data-action="browser"]'))?.focus({
          preventScroll: true,
        });
      } else {
        bridgeCloseMenu("presetMenu");
        presetName.focus({ preventScroll: true });
      }
    } else {
      e.stopPropagation();
    }
  }

  function togglePresetMenu() {
    if (!bridgeToggleMenu("presetMenu")) return;
    if (browser.open) {
      searchField.focus({ preventScroll: true });
      searchField.select();
    } else bridgeFocusMenuButton(presetMenu, 0);
  }

  function attachPresetHeader() {
    renderPresetMenu();
    bridgeRenderPresetTitle();
    let ignoreClick = false;
    presetName.addEventListener("mousedown", (e) => e.preventDefault());
    presetName.addEventListener("mouseup", (e) => {
      if (e.button !== 0) return;
      ignoreClick = true;
      setTimeout(togglePresetMenu, 0);
    });
    presetName.addEventListener("click", (e) => {
      e.stopPropagation();
      if (ignoreClick) {
        ignoreClick = false;
        return;
      }
      togglePresetMenu();
    });
    presetName.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === "ArrowDown") {
        e.preventDefault();
        e.stopPropagation();
        togglePresetMenu();
      }
    });
    $("#preset-prev").addEventListener("click", () => stepPreset(-1));
    $("#preset-next").addEventListener("click", () => stepPreset(1));
    bridgeRefreshPresetState();
  }

  return {
    attach: attachPresetHeader,
    apply: bridgeApplyPresetState,
    markDirty,
    toggle: togglePresetMenu,
    toggleBrowser,
  };
}
