// What the menus show, computed from plain data: GUI size rows, the update row, the preset catalogue and browser,
// the group grid, and where a menu lands inside the scaled faceplate.

const BRIDGE_MENU_SCALE_STEPS = Object.freeze([0.8, 1.0, 1.25, 1.5, 2.0]);

/** @param {{currentScale: number, minScale: number, maxScale: number}} ui */
export function guiSizeModel(ui) {
  const matching = BRIDGE_MENU_SCALE_STEPS.find((s) => Math.abs(s - ui.currentScale) <= 0.0005);
  const heading = matching === undefined ? "GUI Size: " + Math.round(ui.currentScale * 100) + "%" : "GUI Size:";
  const steps = BRIDGE_MENU_SCALE_STEPS.filter((s) => s >= ui.minScale - 0.001 && s <= ui.maxScale + 0.001).map(
    (s) => ({ scale: s, label: Math.round(s * 100) + "%", active: s === matching }),
  );
  return { heading, steps };
}

const UPDATE_STATUSES = ["idle", "checking", "upToDate", "updateAvailable", "paused", "error"];

/** @param {any} payload */
export function normaliseUpdateState(payload) {
  const p = payload && typeof payload === "object" ? payload : {};
  const status = UPDATE_STATUSES.includes(p.status) ? p.status : "error";
  const latest = typeof p.latestVersion === "string" && /^\d+\.\d+\.\d+$/.test(p.latestVersion) ? p.latestVersion : "";
  return {
    status,
    installedVersion: p.installedVersion == null ? "" : String(p.installedVersion),
    latestVersion: latest,
    updateAvailable: status === "updateAvailable" && latest !== "",
    checking: status === "checking" || p.checking === true,
    notificationEnabled: p.notificationEnabled === true,
    fromCache: p.fromCache === true,
    errorCode: p.errorCode == null ? "" : String(p.errorCode),
  };
}

/** @param {ReturnType<typeof normaliseUpdateState>} u @param {string} feedback */
export function updateMetaText(u, feedback) {
  if (feedback === "openError") return "OPEN PAGE FAILED";
  if (u.checking) return "Checking…";
  if (u.updateAvailable) return "Available";
  const code = u.errorCode.toLowerCase();
  if (["connection_failed", "read_failed", "network_error"].includes(code)) return "Offline";
  if (u.status === "paused") return "Unavailable";
  if (u.status === "error" || code !== "") return "Check failed";
  if (u.status === "upToDate") return "Up to date";
  return "Check";
}

const FACTORY_PRESET_NAMES = Object.freeze([
  "Init",
  "Drive the Chain +6",
  "Mid-Side +3 dB Compensation",
  "Side Push +4",
  "M/S First",
  "Local Tilt +3",
]);

const PRESET_FACTORY_DISPLAY_NAMES = Object.freeze({
  init: "Default Preset",
  "drive the chain +6": "Drive the Chain +6",
  "mid-side +3 db compensation": "Mid-Side +3 dB Compensation",
  "side push +4": "Side Push +4",
  "m/s first": "M/S First",
  "local tilt +3": "Local Tilt +3",
});

/** @typedef {{section: "factory" | "user", name: string, index: number}} PresetEntry */

/** @param {PresetEntry | {section?: string, name: string}} entry */
export function presetDisplayName(entry) {
  if (!entry.name) return "Init";
  if (entry.section === "user") return entry.name;
  const display =
    PRESET_FACTORY_DISPLAY_NAMES[/** @type {keyof typeof PRESET_FACTORY_DISPLAY_NAMES} */ (entry.name.toLowerCase())];
  return display ?? entry.name;
}

export function createPresetState() {
  return {
    currentIndex: 0,
    dirty: false,
    currentName: "Init",
    /** @type {PresetEntry[]} */
    items: FACTORY_PRESET_NAMES.map((name, index) => ({ section: /** @type {const} */ ("factory"), name, index })),
  };
}

/**
 * Folds a native preset state into the page's; answers whether the catalogue itself changed.
 * @param {ReturnType<typeof createPresetState>} target
 * @param {any} preset
 */
export function applyPresetState(target, preset) {
  if (!preset || typeof preset !== "object") return false;
  let catalogueChanged = false;
  if (Array.isArray(preset.items)) {
    /** @type {PresetEntry[]} */
    const items = [];
    preset.items.forEach((/** @type {any} */ item, /** @type {number} */ position) => {
      if (!item || typeof item !== "object" || typeof item.name !== "string") return;
      items.push({
        section: item.sec === "user" ? "user" : "factory",
        name: item.name,
        index: typeof item.index === "number" ? item.index : position,
      });
    });
    catalogueChanged =
      items.length !== target.items.length ||
      items.some((e, i) => {
        const o = target.items[i];
        return e.section !== o.section || e.name !== o.name || e.index !== o.index;
      });
    target.items = items;
  }
  target.currentIndex = typeof preset.currentIndex === "number" ? preset.currentIndex : 0;
  target.dirty = Boolean(preset.dirty);
  if (typeof preset.currentName === "string" && preset.currentName !== "") target.currentName = preset.currentName;
  else {
    const entry = target.items.find((e) => e.index === target.currentIndex) ?? target.items[0];
    target.currentName = entry ? entry.name : "Init";
  }
  return catalogueChanged;
}

/** @param {ReturnType<typeof createPresetState>} p */
export function currentPresetEntry(p) {
  const entry = p.items.find((e) => e.index === p.currentIndex);
  return { section: entry?.section ?? "factory", name: p.currentName };
}

/**
 * @param {PresetEntry[]} items
 * @param {string} query
 * @returns {{heading: string, entries: PresetEntry[]}[]}
 */
export function filterPresets(items, query) {
  const q = query.trim().toLowerCase();
  const hits = items.filter((e) => e.name.toLowerCase().includes(q));
  return [
    { heading: "Factory Presets:", entries: hits.filter((e) => e.section === "factory") },
    { heading: "User Presets:", entries: hits.filter((e) => e.section === "user") },
  ].filter((g) => g.entries.length > 0);
}

const GROUP_LETTERS = Object.freeze("ABCDEFGHIJKLMNOPQRSTUVWXYZ".split(""));

export function defaultOccupancy() {
  return GROUP_LETTERS.map((group) => ({ group, peerCount: 0, hasWaiting: false }));
}

/** @param {any} answer */
export function parseOccupancy(answer) {
  const list = Array.isArray(answer) ? answer : Array.isArray(answer?.groups) ? answer.groups : [];
  const result = defaultOccupancy();
  for (let i = 0; i < Math.min(26, list.length); i++) {
    const entry = list[i] && typeof list[i] === "object" ? list[i] : {};
    const letter = typeof entry.group === "string" && /^[A-Z]$/.test(entry.group) ? entry.group : result[i].group;
    const count = Number(entry.peerCount);
    result[i] = {
      group: letter,
      peerCount: Number.isFinite(count) ? Math.min(3, Math.max(0, Math.round(count))) : 0,
      hasWaiting: Boolean(entry.hasWaiting),
    };
  }
  return result;
}

const OCCUPANCY = [
  { cls: "free", tip: "available", name: ", free" },
  { cls: "half", tip: "one peer waiting", name: ", one peer waiting" },
  { cls: "full", tip: "full", name: ", full" },
  { cls: "conflict", tip: "conflict", name: ", conflict" },
];

/**
 * @param {{group: string, peerCount: number}} entry
 * @param {{current: boolean, role: string, loading: boolean}} context
 */
export function groupCellModel(entry, context) {
  const occupancy = OCCUPANCY[Math.min(3, entry.peerCount)];
  let slot = "";
  if (context.current) slot = context.role === "in" ? "P1" : context.role === "out" ? "P2" : "";
  else slot = entry.peerCount === 0 ? "P1" : entry.peerCount === 1 ? "P2" : "";
  const plugin = slot === "P1" ? "Plugin 1" : slot === "P2" ? "Plugin 2" : "";
  const title = "Group " + entry.group + (plugin ? " — " + plugin : "") + " — " + occupancy.tip;
  const label =
    "Group " + entry.group + (plugin ? ", " + plugin : "") + (context.current ? ", selected" : "") + occupancy.name;
  const disabled = (!context.current && entry.peerCount >= 2) || (context.loading && !context.current);
  return { cls: occupancy.cls, slot, title, label, disabled };
}

/**
 * @typedef {{left: number, top: number, right: number, bottom: number, width: number, height: number}} Rect
 */

/**
 * Where a menu lands, in window pixels, inside the faceplate's on-screen rectangle.
 * @param {{surface: Rect, anchor: Rect, parent?: Rect, menuWidth: number, menuHeight: number, scale: number}} geometry
 * @param {{gap?: number, padding?: number, align?: string, placement?: string, offsetY?: number, preferAbove?: boolean}} options
 */
export function placeMenu(geometry, options) {
  const { surface, anchor, scale: s } = geometry;
  const gap = (options.gap ?? 6) * s;
  const padding = (options.padding ?? 8) * s;
  const w = geometry.menuWidth;
  const h = geometry.menuHeight;
  const minX = surface.left + padding;
  const maxX = surface.right - padding;
  const minY = surface.top + padding;
  const maxY = surface.bottom - padding;
  let x;
  let y;
  if (options.placement === "side") {
    const parent = geometry.parent ?? anchor;
    const leftX = parent.left - gap - w;
    const rightX = parent.right + gap;
    const leftFits = leftX >= minX;
    const rightFits = rightX + w <= maxX;
    x = leftFits || !rightFits ? leftX : rightX;
    y = anchor.top - (options.offsetY ?? 5) * s;
  } else {
    if (options.align === "center") x = anchor.left + anchor.width / 2 - w / 2;
    else if (options.align === "right") x = anchor.right - w;
    else x = anchor.left;
    y = anchor.bottom + gap;
    const above = anchor.top - gap - h;
    const fitsBelow = y + h <= maxY;
    if ((options.preferAbove || !fitsBelow) && above >= minY) y = above;
  }
  const clampInto = (/** @type {number} */ v, /** @type {number} */ lo, /** @type {number} */ hi) =>
    Math.min(Math.max(v, lo), Math.max(lo, hi));
  if (w <= maxX - minX) x = clampInto(x, minX, maxX - w);
  else x = clampInto(x, surface.left, surface.right - w);
  if (h <= maxY - minY) y = clampInto(y, minY, maxY - h);
  else y = clampInto(y, surface.top, surface.bottom - h);
  return { x: Math.round(x), y: Math.round(y) };
}
