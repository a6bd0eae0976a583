// The faceplate: wires the state model, the write queue and the native client to the controls, meters and menus.

import { createNativeClient } from "./natives.js";
import { createWriteQueue } from "./queue.js";
import { createStateModel, VALUE_ANIMATION_MS } from "./state.js";
import {
  BRIDGE_CONTROL_TO_PARAM,
  BRIDGE_PARAM_UNDO_NAMES,
  GAIN_KEYS,
  GAIN_LINK,
  GAIN_PARTNER,
  LINK_KEYS,
  GAIN_MAX_DB,
  GAIN_MIN_DB,
  clampDb,
} from "./params.js";
import {
  formatSignedDb,
  knobAngle,
  knobFrameOffsets,
  parseEditorValue,
  trimCapTop,
  trimCentre,
  trimMarkUnderCap,
  wheelStep,
  BRNNCK_DESIGN_WIDTH,
  BRNNCK_DESIGN_HEIGHT,
} from "./format.js";
import { createMeters } from "./meterview.js";
import { createMenus } from "./menus.js";
import { createDialog } from "./dialog.js";
import { createHistoryButtons } from "./history.js";
import { createScaling } from "./scale.js";
import { createHostKeys, removeTabStops } from "./hostkeys.js";
import { createSwitches } from "./switches.js";
import { createTrims } from "./trims.js";
import { createValueEditor } from "./valueedit.js";
import { BRIDGE_KNOB_LABELS, animate, get, setDbSliderAria } from "./controls.js";
import { $, $$, isTextField, setAttr, setText, toggleClass } from "./dom.js";

const BRIDGE_STATE_PATCH_EVENT_ID = "brnnckStatePatch";
const BRIDGE_CONNECTION_EVENT_ID = "brnnckConnection";
const BRIDGE_METER_EVENT_ID = "brnnckMeters";
const BRIDGE_HISTORY_EVENT_ID = "brnnckHistoryChanged";

const KNOB_DRAG_DB_PER_PX = 0.06;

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
  let bodyDragDepth = 0;

  // ---- Model and queue --------------------------------------------------------------------------------------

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
        renderAllKnobs({ animate: false });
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
      if (what === "gains") renderAllKnobs(options?.render ?? { animate: false });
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

  // ---- Announcements ----------------------------------------------------------------------------------------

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

  const trims = createTrims({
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
    resetOnCtrlClick: (event, key) => bridgeHandleCtrlPrimaryReset(event, key),
    editValue: (label, key) => valueEditor.start(label, key),
  });

  const valueEditor = createValueEditor({
    queue,
    model,
    logged,
    isFrozenKey,
    setInputFocus: (focused) => hostKeys.setInputFocus(focused),
    commitKnob: (key, value, options) => bridgeCommitLinkedKnobChange(key, value, options),
    commitTrim: (key, value, options) => trims.commit(key, value, options),
    renderTrim: (key, options) => trims.render(key, options),
    drawKnob: (key) => bridgeDrawKnob(key),
  });

  // ---- Knobs ------------------------------------------------------------------------------------------------

  const knobs = new Map($$(".knob").map((k) => [/** @type {string} */ (k.dataset.key), k]));
  const knobValues = new Map($$(".knob-value").map((k) => [/** @type {string} */ (k.dataset.key), k]));
  /** @type {Map<string, {angle: number, target: number, frame: number | null, targetAt: number}>} */
  const knobAnimations = new Map();
  /** @type {Set<string>} */
  const draggingKnobs = new Set();

  /** @param {HTMLElement} knob @param {number} angle @param {number} value */
  function drawKnobAt(knob, angle, value) {
    const clamped = Math.min(135, Math.max(-135, angle));
    const v = ((clamped + 135) / 270) * 48 - 24;
    const { x, y } = knobFrameOffsets(v);
    knob.style.setProperty("--knob-frame-x", x + "px");
    knob.style.setProperty("--knob-frame-y", y + "px");
    knob.style.setProperty("--knob-angle", clamped.toFixed(3) + "deg");
    void value;
  }

  /** @param {string} key */
  function bridgeDrawKnob(key) {
    const knob = knobs.get(key);
    if (!knob) return;
    const value = model.displayGainValue(key);
    const frozen = model.isFrozenShadowGainKey(key);
    toggleClass(knob, "idle", Math.abs(value) < 0.05);
    toggleClass(knob, "frozen", frozen);
    setDbSliderAria(knob, get(BRIDGE_KNOB_LABELS, key), value, frozen);
    const label = knobValues.get(key);
    if (label && !label.classList.contains("editing")) setText(label, formatSignedDb(value));
    return value;
  }

  /** @param {string} key @param {{animate?: boolean, durationMs?: number}} options */
  function renderKnob(key, options = {}) {
    const knob = knobs.get(key);
    if (!knob) return;
    const value = /** @type {number} */ (bridgeDrawKnob(key));
    const target = knobAngle(value);
    let anim = knobAnimations.get(key);
    if (!anim) {
      anim = { angle: target, target, frame: null, targetAt: 0 };
      knobAnimations.set(key, anim);
    }
    const duration = options.durationMs ?? VALUE_ANIMATION_MS;
    if (!options.animate || draggingKnobs.has(key) || duration <= 0) {
      if (anim.frame !== null) cancelAnimationFrame(anim.frame);
      anim.frame = null;
      anim.angle = anim.target = target;
      drawKnobAt(knob, target, value);
      return;
    }
    const t = now();
    if (anim.frame !== null && t - anim.targetAt < 30 && Math.abs(anim.target - target) < 0.01) return;
    if (anim.frame === null && Math.abs(anim.angle - target) < 0.001) {
      drawKnobAt(knob, target, value);
      return;
    }
    if (anim.frame !== null) cancelAnimationFrame(anim.frame);
    const a = /** @type {NonNullable<typeof anim>} */ (anim);
    a.target = target;
    a.targetAt = t;
    animate(a, a.angle, target, t, duration, (angle) => {
      a.angle = angle;
      drawKnobAt(knob, angle, value);
    });
  }

  /** @param {{animate?: boolean, durationMs?: number}} [options] */
  function renderAllKnobs(options = { animate: true }) {
    for (const key of GAIN_KEYS) renderKnob(key, options);
  }

  /** @param {string} key */
  function linkedKeys(key) {
    const partner = get(GAIN_PARTNER, key);
    return model.displayLinkOn(get(GAIN_LINK, key)) ? [key, partner] : [key];
  }

  function markDirty() {
    menus.markDirty();
  }

  /**
   * @param {string} controlKey
   * @param {number} value
   * @param {{reset?: boolean, animate?: boolean}} [options]
   */
  async function bridgeCommitLinkedKnobChange(controlKey, value, options = {}) {
    if (!GAIN_KEYS.includes(controlKey) || isFrozenKey(controlKey)) {
      renderAllKnobs({ animate: false });
      return;
    }
    const keys = linkedKeys(controlKey);
    const gains = /** @type {Record<string, number>} */ (state.gains);
    const delta = clampDb(value) - clampDb(gains[controlKey]);
    if (!options.reset && Math.abs(delta) < 1e-6) return;
    if (options.reset && keys.every((k) => Math.abs(gains[k]) < 1e-6)) return;
    const announce = () => {
      const v = gains[controlKey];
      bridgeAnnounce(get(BRIDGE_KNOB_LABELS, controlKey) + " " + formatSignedDb(v) + " dB");
    };
    const render = { animate: Boolean(options.animate), durationMs: VALUE_ANIMATION_MS };
    if (options.reset) {
      await queue.runAfterStableInteraction("stable-action:knobReset", async () => {
        await queue.beginNewUndoTransaction("Reset " + get(BRIDGE_PARAM_UNDO_NAMES, paramOf(controlKey)));
        for (const k of keys) gains[k] = 0;
        renderAllKnobs(render);
        markDirty();
        announce();
        await Promise.all(keys.map((k) => queue.resetParamToZero(paramOf(k), { render })));
        historyButtons.refresh();
      });
      return;
    }
    await Promise.all(keys.map((k) => queue.beginGesture(paramOf(k))));
    const writes = keys.map((k) => {
      gains[k] = clampDb(gains[k] + delta);
      return queue.setParam(paramOf(k), gains[k], { render });
    });
    renderAllKnobs(render);
    markDirty();
    announce();
    await Promise.all(writes);
    await Promise.all(keys.map((k) => queue.endGesture(paramOf(k))));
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
        : bridgeCommitLinkedKnobChange(controlKey, 0, { reset: true, animate: true });
    logged(Promise.resolve(done), "resetParameterToZero");
    return true;
  }

  /** @type {null | (() => void)} */
  let endCurrentKnobDrag = null;

  /** @param {HTMLElement} knob */
  function attachKnob(knob) {
    const key = /** @type {string} */ (knob.dataset.key);
    knob.addEventListener("mousedown", (event) => {
      if (bridgeHandleCtrlPrimaryReset(event, key)) return;
      if (event.button !== 0) return;
      if (isFrozenKey(key)) {
        renderAllKnobs({ animate: false });
        return;
      }
      startKnobDrag(key, knob, event.clientY);
      event.preventDefault();
    });
    knob.addEventListener(
      "touchstart",
      (event) => {
        if (isFrozenKey(key) || event.touches.length !== 1) return;
        startKnobDrag(key, knob, event.touches[0].clientY);
        event.preventDefault();
      },
      { passive: false },
    );
    knob.addEventListener(
      "wheel",
      (event) => {
        if (isFrozenKey(key) || Math.abs(event.deltaY) < 0.01) return;
        event.preventDefault();
        const gains = /** @type {Record<string, number>} */ (state.gains);
        const next = wheelStep(gains[key], event.deltaY);
        logged(bridgeCommitLinkedKnobChange(key, next, { animate: false }), "knobWheel");
      },
      { passive: false },
    );
    knob.addEventListener("dblclick", () => {
      if (isFrozenKey(key)) return;
      const label = knobValues.get(key);
      if (label) valueEditor.start(label, key);
    });
  }

  /** @param {string} key @param {HTMLElement} knob @param {number} startY */
  function startKnobDrag(key, knob, startY) {
    if (endCurrentKnobDrag) endCurrentKnobDrag();
    const focused = document.activeElement;
    if (isTextField(focused)) /** @type {HTMLElement} */ (focused).blur();
    hostKeys.setInputFocus(false);
    knob.setAttribute("tabindex", "-1");
    knob.focus({ preventScroll: true });
    const keys = linkedKeys(key);
    const gains = /** @type {Record<string, number>} */ (state.gains);
    for (const k of keys) renderKnob(k, { animate: false });
    const startValue = gains[key];
    const partner = get(GAIN_PARTNER, key);
    const partnerOffset = gains[partner] - startValue;
    const linked = keys.length === 2;
    const id = gestureId("knob");
    const params = keys.map(paramOf);
    let ended = false;
    bodyDragDepth++;
    for (const p of params) queue.dragGestures.set(p, id);
    for (const k of keys) draggingKnobs.add(k);
    knob.classList.add("active", "dragging");
    const partnerKnob = linked ? knobs.get(partner) : null;
    partnerKnob?.classList.add("active-partner");
    for (const p of params) logged(queue.beginGesture(p), "beginGesture");
    rapidKnobLog("js.knob.gesture_start", params[0], startValue, { gestureId: id, controlKey: key, linked });

    /** @param {number} y @param {boolean} shift */
    const move = (y, shift) => {
      const dy = startY - y;
      const ratio = KNOB_DRAG_DB_PER_PX * (shift || hostKeys.isShiftHeld() ? 0.1 : 1);
      const v = clampDb(startValue + dy * ratio);
      gains[key] = v;
      queue.setParamDuringDrag(paramOf(key), v);
      rapidKnobLog("js.knob.mousemove", paramOf(key), v, { gestureId: id, controlKey: key, dy, ratio });
      if (linked) {
        const pv = clampDb(v + partnerOffset);
        gains[partner] = pv;
        queue.setParamDuringDrag(paramOf(partner), pv);
        rapidKnobLog("js.knob.mousemove_partner", paramOf(partner), pv, { gestureId: id, controlKey: partner });
      }
      markDirty();
      renderAllKnobs({ animate: false });
    };
    const finish = () => {
      if (ended) return;
      ended = true;
      bodyDragDepth = Math.max(0, bodyDragDepth - 1);
      queue.unregisterFinisher(finisher);
      knob.classList.remove("active", "dragging");
      partnerKnob?.classList.remove("active-partner");
      for (const k of keys) draggingKnobs.delete(k);
      const flushes = params.map((p) =>
        queue.flushDragParam(p, "gesture-end").then(() => queue.endGesture(p).catch(() => null)),
      );
      for (const p of params) queue.dragGestures.delete(p);
      rapidKnobLog("js.knob.gesture_end", params[0], gains[key], { gestureId: id, controlKey: key });
      window.removeEventListener("mousemove", onMouseMove, true);
      window.removeEventListener("mouseup", onUp, true);
      document.documentElement.removeEventListener("mouseleave", onUp);
      window.removeEventListener("touchmove", onTouchMove, true);
      window.removeEventListener("touchend", onUp, true);
      window.removeEventListener("touchcancel", onUp, true);
      if (endCurrentKnobDrag === finish) endCurrentKnobDrag = null;
      return Promise.all(flushes);
    };
    const finisher = () => finish();
    /** @param {MouseEvent} e */
    const onMouseMove = (e) => {
      if ((e.buttons & 1) === 0) {
        finish();
        return;
      }
      move(e.clientY, e.shiftKey);
    };
    /** @param {TouchEvent} e */
    const onTouchMove = (e) => {
      if (e.touches.length > 0) move(e.touches[0].clientY, false);
      e.preventDefault();
    };
    const onUp = () => {
      finish();
    };
    queue.registerFinisher(finisher);
    endCurrentKnobDrag = finish;
    window.addEventListener("mousemove", onMouseMove, true);
    window.addEventListener("mouseup", onUp, true);
    document.documentElement.addEventListener("mouseleave", onUp);
    window.addEventListener("touchmove", onTouchMove, { capture: true, passive: false });
    window.addEventListener("touchend", onUp, true);
    window.addEventListener("touchcancel", onUp, true);
  }

  /** @param {HTMLElement} label */
  function attachValueLabel(label) {
    const key = /** @type {string} */ (label.dataset.key);
    let swallowClick = false;
    label.addEventListener("mousedown", (e) => {
      if (bridgeHandleCtrlPrimaryReset(e, key)) {
        swallowClick = true;
        window.addEventListener("mouseup", () => setTimeout(() => (swallowClick = false), 0), {
          once: true,
          capture: true,
        });
      }
    });
    label.addEventListener("click", (e) => {
      if (swallowClick) {
        e.preventDefault();
        e.stopPropagation();
        return;
      }
      if (!label.classList.contains("editing")) valueEditor.start(label, key);
    });
    label.addEventListener(
      "wheel",
      (e) => {
        if (label.classList.contains("editing") || isFrozenKey(key) || Math.abs(e.deltaY) < 0.01) return;
        e.preventDefault();
        const gains = /** @type {Record<string, number>} */ (state.gains);
        const next = wheelStep(gains[key], e.deltaY);
        logged(bridgeCommitLinkedKnobChange(key, next, { animate: false }), "valueWheel");
      },
      { passive: false },
    );
  }

  // ---- Redraw -----------------------------------------------------------------------------------------------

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
    renderAllKnobs(options);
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
      renderAllKnobs({ animate: false });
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

  // ---- Start ------------------------------------------------------------------------------------------------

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
    renderAllKnobs({ animate: false });
    removeTabStops();
    for (const knob of knobs.values()) attachKnob(knob);
    switches.attach();
    trims.attach();
    menus.attachAppMenu();
    for (const label of knobValues.values()) attachValueLabel(label);
    historyButtons.attach();
    menus.attachPresetHeader();
    switches.renderAb();
    renderAllKnobs({ animate: false });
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

  void BRNNCK_DESIGN_WIDTH;
  void BRNNCK_DESIGN_HEIGHT;
  void trimCentre;
  void bodyDragDepth;
}
