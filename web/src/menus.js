// The header's pop-up menus (app menu, preset menu with its browser, group grid), the preset header and the UI
// scale state they show.

import { $, $$, el, setAttr, setText, toggleClass, visibleSurface } from "./dom.js";
import {
  applyPresetState,
  createPresetState,
  currentPresetEntry,
  filterPresets,
  guiSizeModel,
  normaliseUpdateState,
  placeMenu,
  presetDisplayName,
  updateMetaText,
} from "./menumodel.js";
import { BRNNCK_DESIGN_HEIGHT, BRNNCK_DESIGN_WIDTH } from "./format.js";
import { createGroupMenu } from "./groupmenu.js";

const OPEN_ERROR_FEEDBACK_MS = 5000;

/**
 * The mechanics every menu of the header shares: registration, opening one at a time, closing, placement on the
 * faceplate's visible surface, arrow-key walking and the menu row. A click elsewhere or Escape closes them all.
 * @param {{getScale: () => number, getSurface: () => DOMRect, onOpenChange: () => void}} ctx
 */
export function createMenuEngine(ctx) {
  /** @type {Map<string, {menu: HTMLElement, anchor: HTMLElement, options: any, naturalWidth: number | null}>} */
  const bridgeMenus = new Map();
  const presetMenu = $("#preset-menu");
  const groupMenu = $("#group-menu");

  /** @param {string} name @param {HTMLElement} menu @param {HTMLElement} anchor @param {any} options */
  function bridgeRegisterMenu(name, menu, anchor, options) {
    document.body.append(menu);
    menu.addEventListener("click", (e) => e.stopPropagation());
    menu.addEventListener("mousedown", (e) => {
      if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
    });
    bridgeMenus.set(name, { menu, anchor, options, naturalWidth: null });
  }

  function anyOpen() {
    return [...bridgeMenus.values()].some((m) => m.menu.classList.contains("open"));
  }

  /** @param {string} name */
  function isOpen(name) {
    return Boolean(bridgeMenus.get(name)?.menu.classList.contains("open"));
  }

  /** @param {HTMLElement} menu */
  function visibleItems(menu) {
    return /** @type {HTMLElement[]} */ ([...menu.querySelectorAll("button, input")]).filter(
      (n) => !n.hidden && n.getAttribute("aria-disabled") !== "true" && !(/** @type {any} */ (n).disabled),
    );
  }

  /** @param {HTMLElement} menu */
  function hasVisibleEntry(menu) {
    return [...menu.querySelectorAll("button, input")].some((n) => !n.closest("[hidden]"));
  }

  /** @param {string} name */
  function bridgeCloseMenu(name) {
    const entry = bridgeMenus.get(name);
    if (!entry || !entry.menu.classList.contains("open")) return false;
    entry.menu.classList.remove("open");
    entry.menu.removeAttribute("data-open");
    entry.menu.setAttribute("aria-hidden", "true");
    entry.anchor.classList.remove("open");
    entry.anchor.setAttribute("aria-expanded", "false");
    ctx.onOpenChange();
    return true;
  }

  /** @param {string | null} exceptName @param {boolean} restoreFocus */
  function bridgeCloseAllMenus(exceptName = null, restoreFocus = false) {
    /** @type {HTMLElement | null} */
    let firstAnchor = null;
    for (const [name, entry] of bridgeMenus) {
      if (name === exceptName) continue;
      if (bridgeCloseMenu(name) && !firstAnchor) firstAnchor = entry.anchor;
    }
    if (restoreFocus && firstAnchor && document.contains(firstAnchor)) firstAnchor.focus({ preventScroll: true });
  }

  /** @param {string} name */
  function bridgeToggleMenu(name) {
    const entry = bridgeMenus.get(name);
    if (!entry) return false;
    if (entry.menu.classList.contains("open")) {
      bridgeCloseMenu(name);
      return false;
    }
    if (!hasVisibleEntry(entry.menu)) {
      bridgeCloseMenu(name);
      return false;
    }
    for (const other of bridgeMenus.keys()) if (other !== name) bridgeCloseMenu(other);
    bridgePositionMenu(entry.menu, entry.anchor, entry.options);
    entry.menu.classList.add("open");
    entry.menu.setAttribute("data-open", "true");
    entry.menu.removeAttribute("aria-hidden");
    entry.anchor.classList.add("open");
    entry.anchor.setAttribute("aria-expanded", "true");
    ctx.onOpenChange();
    return true;
  }

  /** @param {DOMRect} r */
  const rect = (r) => ({
    left: r.left,
    top: r.top,
    right: r.right,
    bottom: r.bottom,
    width: r.width,
    height: r.height,
  });

  /** @param {HTMLElement} menu @param {HTMLElement} anchor @param {any} options */
  function bridgePositionMenu(menu, anchor, options) {
    const raw = ctx.getSurface();
    const surface = visibleSurface(ctx);
    const s = Math.min(raw.width / BRNNCK_DESIGN_WIDTH, raw.height / BRNNCK_DESIGN_HEIGHT) || ctx.getScale() || 1;
    const entry = [...bridgeMenus.values()].find((m) => m.menu === menu);
    menu.style.transform = "scale(" + s + ")";
    menu.style.maxHeight = Math.max(48, (window.innerHeight - 16) / s) + "px";
    const availableWidth = (surface.width - 16) / s;
    const availableHeight = (surface.height - 16) / s;
    const wasOpen = menu.classList.contains("open");
    if (!wasOpen) menu.classList.add("measuring");
    if (entry && entry.naturalWidth === null) entry.naturalWidth = menu.offsetWidth;
    const natural = entry?.naturalWidth ?? menu.offsetWidth;
    if (natural > availableWidth) {
      menu.style.width = menu.style.minWidth = menu.style.maxWidth = availableWidth + "px";
    } else {
      menu.style.width = menu.style.minWidth = menu.style.maxWidth = "";
    }
    let maxHeight = availableHeight;
    const gap = (options.gap ?? 6) * s;
    const padding = (options.padding ?? 8) * s;
    const a = anchor.getBoundingClientRect();
    const below = surface.bottom - padding - (a.bottom + gap);
    const above = a.top - gap - (surface.top + padding);
    const usable = options.placement === "side" ? surface.height - 2 * padding : Math.max(below, above);
    maxHeight = Math.max(1, Math.min(maxHeight, usable / s));
    menu.style.maxHeight = maxHeight + "px";
    const width = menu.offsetWidth * s;
    const height = menu.offsetHeight * s;
    if (!wasOpen) menu.classList.remove("measuring");
    const parentMenu = /** @type {HTMLElement | null} */ (anchor.closest(".app-menu, .preset-menu"));
    const parent = parentMenu ? rect(parentMenu.getBoundingClientRect()) : rect(a);
    const { x, y } = placeMenu(
      { surface, anchor: rect(a), parent, menuWidth: width, menuHeight: height, scale: s },
      options,
    );
    menu.style.left = x + "px";
    menu.style.top = y + "px";
  }

  function bridgeRepositionOpenMenus() {
    for (const entry of bridgeMenus.values()) {
      if (entry.menu.classList.contains("open")) bridgePositionMenu(entry.menu, entry.anchor, entry.options);
    }
  }

  /** @param {KeyboardEvent} event @param {HTMLElement} menu */
  function bridgeHandleLinearMenuKeydown(event, menu) {
    const items = visibleItems(menu).filter((n) => n.tagName === "BUTTON");
    if (items.length === 0) return false;
    const i = items.indexOf(/** @type {HTMLElement} */ (document.activeElement));
    let next = -1;
    if (event.key === "ArrowDown") next = i < 0 || i === items.length - 1 ? 0 : i + 1;
    else if (event.key === "ArrowUp") next = i <= 0 ? items.length - 1 : i - 1;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = items.length - 1;
    else if ((event.key === "Enter" || event.key === " ") && i >= 0) {
      event.preventDefault();
      event.stopPropagation();
      items[i].click();
      return true;
    } else return false;
    event.preventDefault();
    event.stopPropagation();
    items[next].focus({ preventScroll: true });
    return true;
  }

  /** @param {HTMLElement} menu @param {number} index @param {HTMLElement | null} [preferred] */
  function bridgeFocusMenuButton(menu, index, preferred = null) {
    const target = preferred && menu.contains(preferred) ? preferred : visibleItems(menu)[index];
    target?.focus({ preventScroll: true });
  }

  document.addEventListener("click", () => bridgeCloseAllMenus(null, false));
  // The focus ring in the menus is for keyboard users: a menu opened by the mouse shows only its hover.
  const root = document.documentElement;
  document.addEventListener("pointerdown", () => root.classList.remove("keyboard-focus"), true);
  document.addEventListener("keydown", () => root.classList.add("keyboard-focus"), true);
  document.addEventListener(
    "keydown",
    (e) => {
      // The preset browser's field and the group grid take their own Escape: each steps back one level.
      const stepsBack = e.target instanceof Node && (presetMenu.contains(e.target) || groupMenu.contains(e.target));
      if (e.key === "Escape" && anyOpen() && !stepsBack) {
        // Immediate: the host-key routing listens on the document too, and must not see a key a menu took.
        e.preventDefault();
        e.stopImmediatePropagation();
        bridgeCloseAllMenus(null, true);
      }
    },
    true,
  );

  /**
   * @param {{label: string, meta?: string, active?: boolean, chevron?: boolean, role?: string, cls?: string,
   *   action?: string, lamp?: boolean, ariaLabel?: string}} item
   */
  function menuItem(item) {
    const button = el(
      "button",
      {
        type: "button",
        class: "menu-item" + (item.active ? " active" : "") + (item.cls ? " " + item.cls : ""),
        role: item.role ?? "menuitem",
        "data-action": item.action,
        "aria-checked": item.role === "menuitemradio" ? String(Boolean(item.active)) : null,
        "aria-label": item.ariaLabel,
      },
      [
        // The check mark and the chevron are drawn by the style sheet, from the platform's icon font where it has one.
        el("span", { class: "mark", "aria-hidden": "true" }, [el("span", { class: "check" })]),
        el("span", { class: "label" }, [item.lamp ? el("span", { class: "lamp-dot" }) : null, item.label]),
        el("span", { class: "meta", text: item.meta ?? "" }),
        el("span", { class: "chevron" + (item.chevron ? " shown" : ""), "aria-hidden": "true" }),
      ],
    );
    return button;
  }

  return {
    bridgeMenus,
    bridgeRegisterMenu,
    anyOpen,
    isOpen,
    bridgeCloseMenu,
    bridgeCloseAllMenus,
    bridgeToggleMenu,
    bridgePositionMenu,
    bridgeRepositionOpenMenus,
    bridgeHandleLinearMenuKeydown,
    bridgeFocusMenuButton,
    menuItem,
  };
}

/**
 * @param {{invoke: (name: string, ...args: any[]) => Promise<any>,
 *   queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>,
 *   logError: (label: string, error: unknown) => void, refreshHistory: () => Promise<unknown>,
 *   applyFullState: (s: any) => boolean, getScale: () => number, getSurface: () => DOMRect,
 *   onOpenChange: () => void, removeTabStops: (scope: ParentNode) => void,
 *   openAbout: (returnFocus: HTMLElement | null) => void, applyUiScaleNow: () => void}} ctx
 */
export function createMenus(ctx) {
  const { invoke, queue, model } = ctx;
  const state = model.state;
  const presetState = createPresetState();
  const browser = { query: "", filter: "all", keyboardIndex: -1, open: false };
  let bridgeUpdateState = normaliseUpdateState({ status: "idle" });
  let manualCheckPending = false;
  let feedback = "";
  /** @type {any} */
  let feedbackTimer = null;
  const bridgeUiScaleState = { currentScale: 1.0, savedScale: 1.0, minScale: 1.0, maxScale: 4.5 };

  const appMenu = $("#app-menu");
  const presetMenu = $("#preset-menu");
  const groupMenu = $("#group-menu");
  const menuButton = $("#menu-btn");
  const presetName = $("#preset-name");

  const engine = createMenuEngine(ctx);
  const {
    bridgeMenus,
    bridgeRegisterMenu,
    anyOpen,
    isOpen,
    bridgeCloseMenu,
    bridgeCloseAllMenus,
    bridgeToggleMenu,
    bridgePositionMenu,
    bridgeRepositionOpenMenus,
    bridgeHandleLinearMenuKeydown,
    bridgeFocusMenuButton,
    menuItem,
  } = engine;
  const groupGrid = createGroupMenu(ctx, engine);

  // ---- App menu ---------------------------------------------------------------------------------------------

  /** @type {null | boolean} */
  let lastChoiceByKeyboard = null;

  function bridgeBuildAppMenu() {
    const focusedAction = /** @type {HTMLElement | null} */ (document.activeElement)
      ?.closest?.("#app-menu [data-action]")
      ?.getAttribute("data-action");
    const { heading, steps } = guiSizeModel(bridgeUiScaleState);
    /** @type {HTMLElement[]} */
    const children = [el("div", { class: "menu-heading", text: heading })];
    for (const step of steps) {
      const b = menuItem({
        label: step.label,
        active: step.active,
        role: "menuitemradio",
        action: "scale:" + step.scale,
      });
      b.addEventListener("click", () => choose(() => bridgeApplyScaleSelection(step.scale)));
      children.push(b);
    }
    const save = menuItem({ label: "Set as default for all", action: "saveDefault" });
    save.addEventListener("click", () => choose(bridgeSaveDefaultScale));
    children.push(save, el("div", { class: "menu-sep" }));
    const valid = model.hasValidPair();
    const meta = valid ? "Connected" : "Searching";
    const group = menuItem({
      label: "Group",
      meta,
      chevron: true,
      action: "group",
      ariaLabel: "Group, " + meta + ", current " + (state.group ?? "NONE"),
    });
    group.setAttribute("data-connection-state", state.connectionState);
    group.setAttribute("aria-haspopup", "menu");
    const groupEntry = bridgeMenus.get("groupMenu");
    if (groupEntry && isOpen("groupMenu")) {
      // The grid beside this menu stays anchored at the row that is shown, so that stepping back focuses it.
      groupEntry.anchor = group;
      group.classList.add("open");
      group.setAttribute("aria-expanded", "true");
    }
    group.addEventListener("click", () => groupGrid.toggle(group));
    group.addEventListener("keydown", (e) => {
      if (e.key === "ArrowRight") {
        e.preventDefault();
        e.stopPropagation();
        groupGrid.toggle(group);
      }
    });
    children.push(group, el("div", { class: "menu-sep" }));
    const u = bridgeUpdateState;
    const updateMeta = updateMetaText(u, feedback);
    const update = menuItem({
      label: "Update",
      meta: updateMeta,
      action: "update",
      cls: u.updateAvailable ? "update-available" : "",
      lamp: u.updateAvailable,
      ariaLabel: u.updateAvailable ? "Update " + u.latestVersion + " available" : "Update status: " + updateMeta,
    });
    if (u.checking) update.setAttribute("aria-disabled", "true");
    update.addEventListener("click", () => {
      if (bridgeUpdateState.checking) return;
      if (bridgeUpdateState.updateAvailable) bridgeOpenUpdatePage();
      else bridgeRequestUpdateCheck();
    });
    const about = menuItem({ label: "About", action: "about" });
    about.addEventListener("click", () => {
      bridgeCloseAllMenus(null, false);
      ctx.openAbout(menuButton);
    });
    children.push(update, about);
    appMenu.replaceChildren(...children);
    ctx.removeTabStops(appMenu);
    if (focusedAction)
      /** @type {HTMLElement | null} */ (appMenu.querySelector(`[data-action="${focusedAction}"]`))?.focus({
        preventScroll: true,
      });
    renderIndicator();
  }

  /** @param {() => unknown} action */
  function choose(action) {
    const byKeyboard = lastChoiceByKeyboard;
    bridgeCloseAllMenus(null, false);
    if (byKeyboard) menuButton.focus({ preventScroll: true });
    action();
  }

  function renderIndicator() {
    const u = bridgeUpdateState;
    if (u.updateAvailable) {
      menuButton.setAttribute("data-system-tone", "red");
      const label = "Open menu — update " + u.latestVersion + " available";
      setAttr(menuButton, "title", label);
      setAttr(menuButton, "aria-label", label);
    } else {
      menuButton.removeAttribute("data-system-tone");
      setAttr(menuButton, "title", "Open menu");
      setAttr(menuButton, "aria-label", "Open menu");
    }
  }

  function openAppMenu() {
    bridgeBuildAppMenu();
    if (!bridgeToggleMenu("appMenu")) return;
    const focusActive = () => {
      const active = /** @type {HTMLElement | null} */ (appMenu.querySelector(".menu-item.active"));
      bridgeFocusMenuButton(appMenu, 0, active);
    };
    // At once: a key typed right after the one that opened the menu belongs to the menu.
    focusActive();
    bridgeRefreshAppMenu().then(() => {
      if (!isOpen("appMenu")) return;
      bridgePositionMenu(appMenu, menuButton, bridgeMenus.get("appMenu")?.options);
      if (!isOpen("groupMenu") && !appMenu.contains(document.activeElement)) focusActive();
    });
  }

  function attachAppMenu() {
    bridgeRegisterMenu("appMenu", appMenu, menuButton, { align: "right", gap: 0 });
    bridgeRegisterMenu("groupMenu", groupMenu, menuButton, { placement: "side", gap: 0, padding: 6, offsetY: 0 });
    bridgeRegisterMenu("presetMenu", presetMenu, presetName, { align: "center", gap: 0 });
    bridgeBuildAppMenu();
    groupGrid.build();
    menuButton.addEventListener("click", (e) => {
      e.stopPropagation();
      if (isOpen("appMenu")) bridgeCloseAllMenus(null, false);
      else openAppMenu();
    });
    menuButton.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === "ArrowDown") {
        e.preventDefault();
        e.stopPropagation();
        if (!isOpen("appMenu")) openAppMenu();
      }
    });
    appMenu.addEventListener("keydown", (e) => bridgeHandleLinearMenuKeydown(e, appMenu));
    appMenu.addEventListener("pointerdown", () => (lastChoiceByKeyboard = false), true);
    appMenu.addEventListener("keydown", () => (lastChoiceByKeyboard = true), true);
    bridgeRefreshAppMenu();
  }

  /** @param {any} payload */
  function bridgeApplyUiScaleState(payload) {
    if (!payload || typeof payload !== "object") return;
    /** @param {unknown} v */
    const positive = (v) => typeof v === "number" && Number.isFinite(v) && v > 0;
    if (positive(payload.currentScale)) bridgeUiScaleState.currentScale = payload.currentScale;
    if (positive(payload.savedScale)) bridgeUiScaleState.savedScale = payload.savedScale;
    if (positive(payload.minScale)) bridgeUiScaleState.minScale = payload.minScale;
    if (
      typeof payload.maxScale === "number" &&
      Number.isFinite(payload.maxScale) &&
      payload.maxScale >= bridgeUiScaleState.minScale
    )
      bridgeUiScaleState.maxScale = payload.maxScale;
    ctx.applyUiScaleNow();
    if (isOpen("appMenu")) bridgeBuildAppMenu();
  }

  /** @param {string} name @param {any[]} args */
  async function scaleCall(name, ...args) {
    try {
      bridgeApplyUiScaleState(await invoke(name, ...args));
      bridgeBuildAppMenu();
    } catch (e) {
      ctx.logError(name, e);
    }
  }
  /** @param {number} scale */
  const bridgeApplyScaleSelection = (scale) => scaleCall("setUiScale", scale);
  const bridgeSaveDefaultScale = () => scaleCall("saveUiScaleAsDefault");
  const bridgeRefreshAppMenu = () => scaleCall("getUiScaleInfo");

  /** @param {any} payload */
  function bridgeApplyUpdateState(payload) {
    bridgeUpdateState = normaliseUpdateState(payload);
    if (!bridgeUpdateState.checking) manualCheckPending = false;
    bridgeBuildAppMenu();
  }

  async function bridgeOpenUpdatePage() {
    bridgeCloseAllMenus(null, false);
    let ok = false;
    try {
      ok = (await invoke("brnnckOpenUpdatePage")) === true;
    } catch (e) {
      ctx.logError("brnnckOpenUpdatePage", e);
    }
    if (!ok) {
      feedback = "openError";
      if (feedbackTimer !== null) clearTimeout(feedbackTimer);
      feedbackTimer = setTimeout(() => {
        feedback = "";
        feedbackTimer = null;
        bridgeBuildAppMenu();
      }, OPEN_ERROR_FEEDBACK_MS);
      bridgeBuildAppMenu();
    }
  }

  async function bridgeRequestUpdateCheck() {
    if (manualCheckPending || bridgeUpdateState.checking) return;
    manualCheckPending = true;
    feedback = "";
    bridgeUpdateState = { ...bridgeUpdateState, checking: true };
    bridgeBuildAppMenu();
    bridgeRepositionOpenMenus();
    try {
      bridgeApplyUpdateState(await invoke("brnnckCheckForUpdate", true));
    } catch (e) {
      ctx.logError("brnnckCheckForUpdate", e);
      bridgeApplyUpdateState({ ...bridgeUpdateState, status: "error", checking: false });
    }
    manualCheckPending = false;
    bridgeRepositionOpenMenus();
  }

  function connectionChanged() {
    groupGrid.refresh();
    statusChanged();
  }
  function statusChanged() {
    const row = appMenu.querySelector('[data-action="group"]');
    if (!row) return;
    const valid = model.hasValidPair();
    const meta = valid ? "Connected" : "Searching";
    setText(row.querySelector(".meta"), meta);
    setAttr(row, "aria-label", "Group, " + meta + ", current " + (state.group ?? "NONE"));
    setAttr(row, "data-connection-state", state.connectionState);
    groupGrid.markCurrent();
  }

  // ---- Preset header and menu -------------------------------------------------------------------------------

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
    attachAppMenu,
    attachPresetHeader,
    applyPresetState: bridgeApplyPresetState,
    applyUiScaleState: bridgeApplyUiScaleState,
    applyUpdateState: bridgeApplyUpdateState,
    markDirty,
    anyOpen,
    repositionOpenMenus: bridgeRepositionOpenMenus,
    connectionChanged,
    statusChanged,
    toggleMenu: bridgeToggleMenu,
    closeAll: bridgeCloseAllMenus,
    openAppMenu,
    togglePresetMenu,
    toggleGroupMenu: () => {
      const row = /** @type {HTMLElement | null} */ (appMenu.querySelector('[data-action="group"]'));
      if (row) groupGrid.toggle(row);
    },
    toggleBrowser,
  };
}
