// The faceplate: wires the state model, the write queue and the native client to the controls, meters and menus.

import { createNativeClient } from "./natives.js";
import { createWriteQueue } from "./queue.js";
import { createStateModel, VALUE_ANIMATION_MS } from "./state.js";
import { BRIDGE_CONTROL_TO_PARAM, GAIN_KEYS, LINK_KEYS } from "./params.js";
import { get } from "./controls.js";
import { createKnobs } from "./knobs.js";
import { createValueEditor } from "./valueedit.js";
import { createSwitches } from "./switches.js";
import { createTrims } from "./trims.js";
import { createHistoryButtons } from "./history.js";
import { createHostKeys, removeTabStops } from "./hostkeys.js";
import { createScaling } from "./scale.js";
import { createMeters } from "./meterview.js";
import { createMenus } from "./menus.js";
import { createDialog } from "./dialog.js";
import { $, isTextField, setAttr, toggleClass } from "./dom.js";

const BRIDGE_STATE_PATCH_EVENT_ID = "brnnckStatePatch";
const BRIDGE_CONNECTION_EVENT_ID = "brnnckConnection";
const BRIDGE_METER_EVENT_ID = "brnnckMeters";
const BRIDGE_HISTORY_EVENT_ID = "brnnckHistoryChanged";

/** @param {string} label @param {unknown} error */
function bridgeLogError(label, error) {
  console.error("brnnck bridge " + label + " failed", error);
}

/**
 * Whether the menu and dialog glyphs can come from the Windows icon fonts. Elsewhere, and on a Windows without them,
 * the style sheet draws plain characters: a missing icon font would show empty boxes. The fonts are present when the
 * check mark measures differently in them than in the fallback face alone.
 */
function hasWindowsIconFonts() {
  if (!/Win/.test(navigator.platform || "") && !navigator.userAgent.includes("Windows")) return false;
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return false;
  const width = (/** @type {string} */ family) => {
    context.font = "32px " + family;
    return context.measureText("\ue73e").width;
  };
  return width('"Segoe Fluent Icons", "Segoe MDL2 Assets", monospace') !== width("monospace");
}

export function startPage() {
  const w = /** @type {any} */ (window);
  const root = document.documentElement;
  const now = () => performance.now();
  const timers = {
    setTimeout: (/** @type {() => void} */ fn, /** @type {number} */ ms) => window.setTimeout(fn, ms),
    clearTimeout: (/** @type {any} */ id) => window.clearTimeout(id),
  };

  if (/Mac|iPhone|iPad|iPod/.test(navigator.platform || "") || navigator.userAgent.includes("Mac OS X")) {
    root.classList.add("is-mac");
  }
  if (hasWindowsIconFonts()) root.classList.add("icon-font-glyphs");

  const juceBackend = w.__JUCE__?.backend ?? null;
  const client = createNativeClient(juceBackend, timers);
  const invoke = client.invoke;
  /** @param {string} id @param {(payload: any) => void} fn */
  const listen = (id, fn) => {
    if (juceBackend) juceBackend.addEventListener(id, fn);
  };

  let captureEnabled = false;

  /** @type {ReturnType<typeof createWriteQueue>} */
  let queue;
  /** @type {ReturnType<typeof createMeters>} */
  let meters;
  /** @type {ReturnType<typeof createMenus>} */
  let menus;

  const model = createStateModel({
    finishActiveInteractions: (reason) => queue.finishActiveInteractions(reason),
    abandonDrags: () => queue.abandonDrags(),
    emit: (id, payload) => juceBackend?.emitEvent(id, payload),
    render: (options) => bridgeRenderVisualState(options),
    applyPreset: (preset) => menus.applyPresetState(preset),
    setCaptureEnabled: (on) => {
      captureEnabled = on;
    },
    connectionApplied: ({ frozenChanged, identityChanged }) => {
      if (identityChanged) queueMicrotask(() => meters.resetPairCounters());
      setAttr(document.body, "data-role", state.role);
      updateStatusText();
      switches.renderUngroups();
      menus.connectionChanged();
      if (frozenChanged) {
        knobs.renderAll({ animate: false });
        switches.renderLinks();
        trims.render("trimIn", { animate: false });
        trims.render("trimOut", { animate: false });
        const editing = valueEditor.active();
        if (editing && isFrozenKey(editing.key)) editing.input.blur();
      }
    },
    now,
  });
  const state = model.state;

  let traceCounter = 0;
  /** @param {string} kind */
  const gestureId = (kind) => kind + "-" + Date.now() + "-" + ++traceCounter;

  /** @param {string} eventName @param {string} parameterId @param {number} value @param {Record<string, unknown>} fields */
  function rapidKnobLog(eventName, parameterId, value, fields) {
    if (!captureEnabled) return;
    const cleanKey = (/** @type {string} */ k) => k.replace(/[;=\s]/g, "_");
    /** @param {unknown} v */
    const cleanValue = (v) => {
      if (Array.isArray(v)) v = v.join(",");
      if (typeof v === "number") return Number.isFinite(v) ? v.toFixed(6) : "0";
      return String(v)
        .replace(/[\t\r\n;]/g, " ")
        .replace(/\s+/g, "_");
    };
    const parts = ["perfMs=" + now().toFixed(3), "dateMs=" + Date.now()];
    for (const [k, v] of Object.entries(fields)) parts.push(cleanKey(k) + "=" + cleanValue(v));
    invoke("rapidKnobLog", eventName, parameterId, Number.isFinite(value) ? value : 0, parts.join(";")).catch((e) =>
      bridgeLogError("rapidKnobLog", e),
    );
  }

  queue = createWriteQueue({
    invoke,
    now,
    timers,
    isApplyingRemote: () => model.isApplyingRemote(),
    logError: bridgeLogError,
    applyCanonical: (parameterId, reply, options) => {
      const what = model.applyCanonicalParamValue(parameterId, reply);
      if (what === "gains") knobs.renderAll(options?.render ?? { animate: false });
      else if (what === "trim") trims.render(parameterId === "trim" ? "trimIn" : "trimOut", { animate: false });
      else if (what === "links") switches.renderLinks();
      else if (what === "ungroup") {
        switches.renderUngroups();
        switches.renderLinks();
      } else if (what === "switches") {
        switches.renderBypasses();
        switches.renderSwap({ animate: false });
      }
    },
    trace: rapidKnobLog,
  });

  /** @param {Promise<unknown>} p @param {string} label */
  const logged = (p, label) => p.catch((e) => bridgeLogError(label, e));

  const historyButtons = createHistoryButtons({ invoke, queue, model, logError: bridgeLogError, logged });

  /** @param {string} key */
  function isFrozenKey(key) {
    if (GAIN_KEYS.includes(key)) return model.isFrozenShadowGainKey(key);
    if (key === "trimIn" || key === "trimOut") return model.isFrozenShadowTrimKey(key);
    if (LINK_KEYS.includes(key)) return model.isFrozenShadowLinkKey(key);
    return false;
  }

  /** @param {string} key */
  const paramOf = (key) => get(BRIDGE_CONTROL_TO_PARAM, key);

  const liveRegion = $("#live-region");
  /** @param {string} message */
  function bridgeAnnounce(message) {
    liveRegion.textContent = "";
    requestAnimationFrame(() => {
      liveRegion.textContent = message;
    });
  }

  const faceplate = $("#faceplate");
  const switches = createSwitches({
    invoke,
    queue,
    model,
    logged,
    isFrozenKey,
    paramOf,
    announce: bridgeAnnounce,
    markDirty,
    refreshHistory: historyButtons.refresh,
    faceplate,
    resetMeterPairCounters: () => meters?.resetPairCounters(),
  });

  // What the knobs and the trims both need of the page.
  const gainControls = {
    queue,
    model,
    now,
    logged,
    isFrozenKey,
    paramOf,
    gestureId,
    trace: rapidKnobLog,
    announce: bridgeAnnounce,
    markDirty,
    refreshHistory: historyButtons.refresh,
    isShiftHeld: () => hostKeys.isShiftHeld(),
    resetOnCtrlClick: (/** @type {MouseEvent} */ event, /** @type {string} */ key) =>
      bridgeHandleCtrlPrimaryReset(event, key),
    editValue: (/** @type {HTMLElement} */ label, /** @type {string} */ key) => valueEditor.start(label, key),
  };

  const trims = createTrims(gainControls);

  const valueEditor = createValueEditor({
    queue,
    model,
    logged,
    isFrozenKey,
    setInputFocus: (focused) => hostKeys.setInputFocus(focused),
    commitKnob: (key, value, options) => knobs.commit(key, value, options),
    commitTrim: (key, value, options) => trims.commit(key, value, options),
    renderTrim: (key, options) => trims.render(key, options),
    drawKnob: (key) => knobs.draw(key),
  });

  const knobs = createKnobs({
    ...gainControls,
    setInputFocus: (focused) => hostKeys.setInputFocus(focused),
  });

  function markDirty() {
    menus.markDirty();
  }

  /** @param {MouseEvent} event @param {string} controlKey */
  function bridgeHandleCtrlPrimaryReset(event, controlKey) {
    if (event.button !== 0 || !event.ctrlKey) return false;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (isFrozenKey(controlKey)) {
      bridgeRenderVisualState({ animate: false });
      return true;
    }
    const done =
      controlKey === "trimIn" || controlKey === "trimOut"
        ? trims.commit(controlKey, 0, { reset: true })
        : knobs.commit(controlKey, 0, { reset: true, animate: true });
    logged(Promise.resolve(done), "resetParameterToZero");
    return true;
  }

  const CONN_CLASSES = [
    "paired",
    "solo",
    "lost",
    "recovering",
    "dormant",
    "group_full",
    "sr_mismatch",
    "block_mismatch",
  ];
  function updateStatusText() {
    for (const c of CONN_CLASSES) toggleClass(document.body, "conn-" + c, state.connectionState === c);
    menus?.statusChanged();
  }

  /** @param {{animate?: boolean, durationMs?: number}} [options] */
  function bridgeRenderVisualState(options = { animate: true, durationMs: VALUE_ANIMATION_MS }) {
    knobs.renderAll(options);
    switches.renderLinks();
    switches.renderUngroups();
    switches.renderBypasses();
    trims.render("trimIn", options);
    trims.render("trimOut", options);
    switches.renderSwap({ animate: Boolean(options.animate) });
    switches.renderAb();
    updateStatusText();
  }

  const hostKeys = createHostKeys({
    invoke,
    queue,
    timers,
    logError: bridgeLogError,
    logged,
    isOverlayOpen: () => Boolean(menus?.anyOpen()) || dialog.isOpen(),
    faceplate,
    listen,
    completeNativeCall: client.complete,
  });

  const scaling = createScaling({
    faceplate,
    onRescale: () => {
      menus?.repositionOpenMenus();
      dialog.rescale();
    },
    redraw: () => {
      knobs.renderAll({ animate: false });
      trims.render("trimIn", { animate: false });
      trims.render("trimOut", { animate: false });
      menus?.repositionOpenMenus();
    },
  });

  const dialog = createDialog({
    getScale: scaling.scale,
    getSurface: () => faceplate.getBoundingClientRect(),
    faceplate,
    menuButton: $("#menu-btn"),
    onOpenChange: () => hostKeys.syncKeyboardCapture(),
    removeTabStops,
  });

  meters = createMeters({
    invoke,
    isGlobalBypass: () => state.bypass.global,
    now,
  });
  menus = createMenus({
    invoke,
    queue,
    model,
    logError: bridgeLogError,
    refreshHistory: historyButtons.refresh,
    applyFullState: (s) => model.applyFullStateChange(s),
    getScale: scaling.scale,
    getSurface: () => faceplate.getBoundingClientRect(),
    onOpenChange: () => hostKeys.syncKeyboardCapture(),
    removeTabStops,
    openAbout: (returnFocus) => openAbout(returnFocus),
    applyUiScaleNow: () => requestAnimationFrame(scaling.autoScale),
  });

  /** @param {HTMLElement | null} returnFocus */
  async function openAbout(returnFocus) {
    let info;
    try {
      info = await invoke("menuGetAboutInfo");
    } catch (e) {
      bridgeLogError("menuGetAboutInfo", e);
      return;
    }
    const o = info && typeof info === "object" ? info : {};
    const version = typeof o.version === "string" && o.version ? o.version : "version unavailable";
    const build =
      typeof o.buildFingerprint === "string" && o.buildFingerprint ? o.buildFingerprint : "unstamped dev build";
    /** @param {string} word */
    const link = (word) => () => logged(invoke("menuOpenOfficialLink", word), "menuOpenOfficialLink");
    dialog.open(
      "about brnnck",
      [
        ["version", version],
        ["build", build],
      ],
      [
        { label: "website", action: link("website") },
        { label: "support", action: link("support") },
        { label: "close", action: () => dialog.close() },
      ],
      returnFocus,
    );
  }

  function brnnckInitialiseDom() {
    faceplate.classList.add("dark");
    document.body.classList.add("dark-scene");
    document.body.style.background = "#0a0a0a";
    knobs.renderAll({ animate: false });
    removeTabStops();
    knobs.attach();
    switches.attach();
    trims.attach();
    menus.attachAppMenu();
    knobs.attachValueLabels();
    historyButtons.attach();
    menus.attachPresetHeader();
    switches.renderAb();
    knobs.renderAll({ animate: false });
    bridgeRenderVisualState({ animate: false });
    removeTabStops();
    logged(invoke("disableContextMenu"), "disableContextMenu");
    historyButtons.refresh();
  }

  historyButtons.apply(null);
  w.brnnckOnHistoryChanged = historyButtons.apply;
  listen(BRIDGE_HISTORY_EVENT_ID, historyButtons.apply);
  hostKeys.bindGlobalGuards();
  hostKeys.syncKeyboardCapture();
  hostKeys.setInputFocus(isTextField(document.activeElement));

  listen(BRIDGE_STATE_PATCH_EVENT_ID, (patch) => model.applyStatePatch(patch));
  listen(BRIDGE_CONNECTION_EVENT_ID, (status) => model.applyConnectionState(status));
  w.brnnckOnFullStateChanged = (/** @type {any} */ s) => model.applyFullStateChange(s);

  meters.build();
  listen(BRIDGE_METER_EVENT_ID, meters.applyPayload);

  w.brnnckRecomputeDpr = scaling.recomputeDpr;
  w.bridgeApplyUiScaleState = menus.applyUiScaleState;
  w.brnnckOnUpdateState = menus.applyUpdateState;
  window.addEventListener("resize", () => scaling.recomputeDpr(true));
  document.addEventListener("DOMContentLoaded", () => scaling.recomputeDpr(true));
  setTimeout(() => scaling.recomputeDpr(true), 0);
  scheduleReveal();

  setAttr(document.body, "data-role", state.role);
  try {
    brnnckInitialiseDom();
  } catch (e) {
    bridgeLogError("initialiseDom", e);
  }

  function scheduleReveal() {
    const loaded =
      document.readyState === "complete"
        ? Promise.resolve()
        : new Promise((resolve) => window.addEventListener("load", () => resolve(undefined), { once: true }));
    const fonts = document.fonts ? document.fonts.ready.catch(() => undefined) : Promise.resolve();
    Promise.all([loaded, fonts]).then(() => {
      scaling.recomputeDpr(true);
      requestAnimationFrame(() => requestAnimationFrame(() => w.__brnnckRevealStableUi?.()));
    });
  }
}
