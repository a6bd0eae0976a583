// The header's pop-up menus: the mechanics they share, and the app menu with the UI scale and the update row. The
// group grid and the preset header with its menu are built on the same mechanics in their own modules.

import { $, el, setAttr, setText, visibleSurface } from "./dom.js";
import { guiSizeModel, normaliseUpdateState, placeMenu, updateMetaText } from "./menumodel.js";
import { BRNNCK_DESIGN_HEIGHT, BRNNCK_DESIGN_WIDTH } from "./format.js";
import { createGroupMenu } from "./groupmenu.js";
import { createPresetMenu } from "./presetmenu.js";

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
  const { invoke, model } = ctx;
  const state = model.state;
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
    bridgeCloseAllMenus,
    bridgeToggleMenu,
    bridgePositionMenu,
    bridgeRepositionOpenMenus,
    bridgeHandleLinearMenuKeydown,
    bridgeFocusMenuButton,
    menuItem,
  } = engine;
  const groupGrid = createGroupMenu(ctx, engine);
  const presets = createPresetMenu(ctx, engine);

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

  return {
    attachAppMenu,
    attachPresetHeader: presets.attach,
    applyPresetState: presets.apply,
    applyUiScaleState: bridgeApplyUiScaleState,
    applyUpdateState: bridgeApplyUpdateState,
    markDirty: presets.markDirty,
    anyOpen,
    repositionOpenMenus: bridgeRepositionOpenMenus,
    connectionChanged,
    statusChanged,
    toggleMenu: bridgeToggleMenu,
    closeAll: bridgeCloseAllMenus,
    openAppMenu,
    togglePresetMenu: presets.toggle,
    toggleGroupMenu: () => {
      const row = /** @type {HTMLElement | null} */ (appMenu.querySelector('[data-action="group"]'));
      if (row) groupGrid.toggle(row);
    },
    toggleBrowser: presets.toggleBrowser,
  };
}
