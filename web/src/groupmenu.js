// The group grid beside the app menu: no group, or one of the letters A to Z with how many instances each holds.
// The grid asks the native side for the occupancy each time it opens and waits at most two seconds for it.

import { $, $$, el, toggleClass } from "./dom.js";
import { defaultOccupancy, groupCellModel, parseOccupancy } from "./menumodel.js";

const GROUP_OCCUPANCY_TIMEOUT_MS = 2000;

/**
 * @param {{invoke: (name: string, ...args: any[]) => Promise<any>,
 *   queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>,
 *   logError: (label: string, error: unknown) => void, onOpenChange: () => void,
 *   removeTabStops: (scope: ParentNode) => void}} ctx
 * @param {ReturnType<typeof import("./menus.js").createMenuEngine>} engine
 */
export function createGroupMenu(ctx, engine) {
  const { invoke, queue, model } = ctx;
  const { bridgeMenus, isOpen, bridgeCloseMenu, bridgeCloseAllMenus, bridgePositionMenu } = engine;
  const state = model.state;
  const appMenu = $("#app-menu");
  const groupMenu = $("#group-menu");
  const menuButton = $("#menu-btn");
  let groupToken = 0;
  let groupLoading = false;

  function buildGroupMenu() {
    state.groupOccupancy = state.groupOccupancy ?? defaultOccupancy();
    renderGroupMenu();
    groupMenu.addEventListener("keydown", onGroupKeydown);
  }

  function renderGroupMenu() {
    const focusedPos = Number(/** @type {HTMLElement | null} */ (document.activeElement)?.dataset?.pos ?? -1);
    const occupancy = state.groupOccupancy ?? defaultOccupancy();
    const cells = [];
    const none = el("button", {
      type: "button",
      class: "group-cell none-cell" + (state.groupIdx === -1 ? " current" : ""),
      "data-pos": "0",
      "aria-label": "No group" + (state.groupIdx === -1 ? ", selected" : ""),
      title: "No group",
      text: "NONE",
    });
    none.addEventListener("click", () => chooseGroup(null));
    cells.push(none);
    occupancy.forEach((entry, i) => {
      const current = state.groupIdx === i;
      const m = groupCellModel(entry, { current, role: state.role, loading: groupLoading });
      const cell = el(
        "button",
        {
          type: "button",
          class: "group-cell " + m.cls + (current ? " current" : ""),
          "data-pos": String(i + 1),
          "aria-label": m.label,
          title: m.title,
        },
        [el("span", { class: "letter", text: entry.group }), el("span", { class: "slot", text: m.slot })],
      );
      /** @type {HTMLButtonElement} */ (cell).disabled = m.disabled;
      cell.addEventListener("click", () => chooseGroup(entry.group));
      cells.push(cell);
    });
    if (groupLoading && state.groupIdx !== -1) /** @type {HTMLButtonElement} */ (none).disabled = true;
    const grid = el("div", { class: "group-grid", role: "grid" }, cells);
    groupMenu.replaceChildren(grid);
    if (groupLoading) groupMenu.setAttribute("aria-busy", "true");
    else groupMenu.removeAttribute("aria-busy");
    ctx.removeTabStops(groupMenu);
    if (focusedPos >= 0 && isOpen("groupMenu")) focusGroupPos(focusedPos);
  }

  /** @param {number} pos */
  function focusGroupPos(pos) {
    const cell = /** @type {HTMLButtonElement | null} */ (groupMenu.querySelector(`[data-pos="${pos}"]`));
    if (cell && !cell.disabled) cell.focus({ preventScroll: true });
    else
      /** @type {HTMLElement | null} */ (groupMenu.querySelector(".group-cell.current"))?.focus({
        preventScroll: true,
      });
  }

  /** @param {HTMLElement} row */
  function bridgeToggleGroupMenu(row) {
    if (isOpen("groupMenu")) {
      bridgeCloseMenu("groupMenu");
      return;
    }
    const token = ++groupToken;
    const entry = /** @type {NonNullable<ReturnType<typeof bridgeMenus.get>>} */ (bridgeMenus.get("groupMenu"));
    entry.anchor = row;
    groupLoading = true;
    renderGroupMenu();
    bridgeCloseAllMenus("appMenu", false);
    if (!isOpen("appMenu")) return;
    bridgePositionMenu(groupMenu, row, entry.options);
    groupMenu.classList.add("open");
    groupMenu.setAttribute("data-open", "true");
    groupMenu.removeAttribute("aria-hidden");
    row.classList.add("open");
    row.setAttribute("aria-expanded", "true");
    ctx.onOpenChange();
    focusGroupPos(state.groupIdx + 1);
    bridgeRequestGroupOccupancy().then((occupancy) => {
      if (token !== groupToken || !isOpen("groupMenu")) return;
      state.groupOccupancy = occupancy;
      groupLoading = false;
      const focusedPos = Number(
        /** @type {HTMLElement | null} */ (document.activeElement)?.dataset?.pos ?? state.groupIdx + 1,
      );
      renderGroupMenu();
      const liveRow = /** @type {HTMLElement | null} */ (appMenu.querySelector('[data-action="group"]')) ?? row;
      entry.anchor = liveRow;
      bridgePositionMenu(groupMenu, liveRow, entry.options);
      focusGroupPos(focusedPos);
    });
  }

  function bridgeRequestGroupOccupancy() {
    return new Promise((resolve) => {
      let done = false;
      const finish = (/** @type {any} */ value) => {
        if (done) return;
        done = true;
        resolve(value);
      };
      setTimeout(() => finish(defaultOccupancy()), GROUP_OCCUPANCY_TIMEOUT_MS);
      invoke("brnnckRequestGroupOccupancy").then(
        (answer) => finish(parseOccupancy(answer)),
        (e) => {
          ctx.logError("brnnckRequestGroupOccupancy", e);
          finish(defaultOccupancy());
        },
      );
    });
  }

  /** @param {string | null} letter */
  function chooseGroup(letter) {
    const byKeyboard = groupKeyboard;
    bridgeCloseAllMenus(null, false);
    if (byKeyboard) menuButton.focus({ preventScroll: true });
    queue
      .runAfterStableInteraction(letter ? "stable-action:groupJoin" : "stable-action:groupLeave", async () => {
        await queue.beginNewUndoTransaction("Group " + (letter ?? "None"));
        await invoke("setIpcGroup", letter ?? "");
      })
      .catch((e) => ctx.logError("setIpcGroup", e));
  }

  let groupKeyboard = false;
  /** @param {KeyboardEvent} e */
  function onGroupKeydown(e) {
    groupKeyboard = true;
    const cells = /** @type {HTMLButtonElement[]} */ ($$(".group-cell", groupMenu));
    const pos = Number(/** @type {HTMLElement} */ (document.activeElement)?.dataset?.pos ?? -1);
    const enabled = (/** @type {number} */ p) => p >= 0 && p <= 26 && !cells[p]?.disabled;
    /** @param {number} from @param {number} step @param {(p: number) => boolean} within */
    const walk = (from, step, within) => {
      for (let p = from + step; within(p); p += step) if (enabled(p)) return p;
      return -1;
    };
    let next = -1;
    const row = Math.floor(pos / 6);
    if (e.key === "ArrowRight") next = walk(pos, 1, (p) => p <= 26 && Math.floor(p / 6) === row);
    else if (e.key === "ArrowLeft") {
      if (pos % 6 === 0) {
        e.preventDefault();
        e.stopPropagation();
        bridgeCloseMenu("groupMenu");
        /** @type {HTMLElement} */ (bridgeMenus.get("groupMenu")?.anchor).focus({ preventScroll: true });
        return;
      }
      next = walk(pos, -1, (p) => p >= 0 && Math.floor(p / 6) === row);
    } else if (e.key === "ArrowDown") next = walk(pos, 6, (p) => p <= 26);
    else if (e.key === "ArrowUp") next = walk(pos, -6, (p) => p >= 0);
    else if (e.key === "Home") next = walk(-1, 1, (p) => p <= 26);
    else if (e.key === "End") next = walk(27, -1, (p) => p >= 0);
    else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      bridgeCloseMenu("groupMenu");
      /** @type {HTMLElement} */ (bridgeMenus.get("groupMenu")?.anchor).focus({ preventScroll: true });
      return;
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      e.stopPropagation();
      if (enabled(pos)) cells[pos].click();
      return;
    } else return;
    e.preventDefault();
    e.stopPropagation();
    if (next >= 0) cells[next].focus({ preventScroll: true });
  }
  groupMenu.addEventListener("pointerdown", () => (groupKeyboard = false), true);

  function markCurrent() {
    for (const cell of $$(".group-cell", groupMenu)) {
      toggleClass(cell, "current", Number(cell.dataset.pos) - 1 === state.groupIdx);
    }
  }

  return {
    build: buildGroupMenu,
    toggle: bridgeToggleGroupMenu,
    refresh: () => {
      if (isOpen("groupMenu")) renderGroupMenu();
    },
    markCurrent,
  };
}
