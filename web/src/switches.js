// The faceplate's switches: the links, the channel-group switches, the stage and chain bypasses, the chain-order swap
// and the A/B toggle. Each press is one undo step, taken once the controls are at rest.

import { $, $$, setAttr, setText, toggleClass } from "./dom.js";

/**
 * @param {{invoke: (name: string, ...args: any[]) => Promise<any>,
 *   queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>,
 *   logged: (p: Promise<unknown>, label: string) => Promise<unknown>,
 *   isFrozenKey: (key: string) => boolean, paramOf: (key: string) => string,
 *   announce: (message: string) => void, markDirty: () => void, refreshHistory: () => Promise<unknown>,
 *   faceplate: HTMLElement, resetMeterPairCounters: () => void}} ctx
 */
export function createSwitches(ctx) {
  const { invoke, queue, model, logged, faceplate } = ctx;
  const state = model.state;

  const linkButtons = new Map($$(".switch.link").map((b) => [/** @type {string} */ (b.dataset.link), b]));
  const ungroupButtons = new Map($$(".switch.ungroup").map((b) => [/** @type {string} */ (b.dataset.ungroup), b]));
  const stageBypassButtons = new Map(
    $$(".switch.bypass-stage").map((b) => [/** @type {string} */ (b.dataset.bypass), b]),
  );
  const swapButton = $("#swap-switch");
  const centrePlate = $("#centre-plate");

  function bridgeRenderLinks() {
    for (const [key, button] of linkButtons) {
      const on = model.displayLinkOn(key);
      toggleClass(button, "on", on);
      setAttr(button, "aria-pressed", String(on));
      /** @type {HTMLButtonElement} */ (button).disabled = ctx.isFrozenKey(key);
      setAttr(
        button,
        "aria-label",
        (key.startsWith("in") ? "Input " : "Output ") + (key.endsWith("LR") ? "L/R" : "M/S") + " link",
      );
    }
  }

  function bridgeRenderUngroups() {
    const valid = model.hasValidPair();
    for (const [stage, button] of ungroupButtons) {
      const split = state.ungroup[/** @type {"stereo" | "ms"} */ (stage)];
      const mode = !valid ? "SEARCHING" : split ? "LOCAL" : "SYNCED";
      const name = !valid ? "SEARCHING" : (stage === "stereo" ? "L/R" : "M/S") + " channels " + mode;
      /** @type {HTMLButtonElement} */ (button).disabled = !valid;
      toggleClass(button, "waiting", !valid);
      toggleClass(button, "split", valid && split);
      toggleClass(button, "synced", valid && !split);
      setAttr(button, "aria-pressed", String(valid && !split));
      setAttr(button, "aria-label", name);
      setAttr(button, "title", name);
      setText(button.querySelector(".switch-caption"), mode);
    }
  }

  function bridgeRenderBypasses() {
    for (const [stage, button] of stageBypassButtons) {
      const on = state.bypass[/** @type {"stereo" | "ms"} */ (stage)];
      toggleClass(button, "on", on);
      setAttr(button, "aria-pressed", String(on));
      setAttr(button, "aria-label", stage === "stereo" ? "Bypass L/R stage" : "Bypass M/S stage");
      toggleClass($(".stage-" + stage), "bypassed", on);
    }
    const global = state.bypass.global;
    if (faceplate.classList.contains("gbypassed") !== global) {
      faceplate.classList.toggle("gbypassed", global);
      ctx.resetMeterPairCounters();
      ctx.announce(global ? "Plugin bypassed" : "Plugin active");
    }
  }

  let silentSwapDraws = 0;
  /** @param {{animate?: boolean}} [options] */
  function bridgeRenderSwap(options = { animate: true }) {
    const swapped = state.swap;
    if (!options.animate && centrePlate.classList.contains("swapped") !== swapped) {
      const draw = ++silentSwapDraws;
      centrePlate.classList.add("swap-no-anim");
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          if (draw === silentSwapDraws) centrePlate.classList.remove("swap-no-anim");
        }),
      );
    }
    toggleClass(centrePlate, "swapped", swapped);
    toggleClass(swapButton, "active", swapped);
    setAttr(swapButton, "aria-pressed", String(swapped));
    const label = swapped
      ? "M/S is left, L/R is right. Swap chain order"
      : "L/R is left, M/S is right. Swap chain order";
    setAttr(swapButton, "aria-label", label);
    setAttr(swapButton, "title", label);
    setText(swapButton.querySelector(".swap-a"), swapped ? "M/S" : "L/R");
    setText(swapButton.querySelector(".swap-b"), swapped ? "L/R" : "M/S");
  }

  const abToggle = $("#ab-toggle");
  function bridgeRenderAb() {
    const slot = state.ab.activeSlot;
    for (const letter of $$(".ab-letter", abToggle)) toggleClass(letter, "lit", letter.dataset.slot === slot);
    const label = slot === "A" ? "Snap A active. Switch to Snap B" : "Snap B active. Switch to Snap A";
    setAttr(abToggle, "title", label);
    setAttr(abToggle, "aria-label", label);
  }

  /**
   * @param {string} reason
   * @param {string} undoName
   * @param {() => void} change
   * @param {string} parameterId
   * @param {unknown} value
   * @param {boolean} withGesture
   */
  function discreteWrite(reason, undoName, change, parameterId, value, withGesture) {
    return logged(
      queue.runAfterStableInteraction(reason, async () => {
        await queue.beginNewUndoTransaction(undoName);
        change();
        ctx.markDirty();
        if (withGesture) logged(queue.beginGesture(parameterId), "beginGesture");
        const write = queue.setParam(parameterId, typeof value === "function" ? value() : value);
        if (withGesture) logged(queue.endGesture(parameterId), "endGesture");
        await write.catch(() => null);
        ctx.refreshHistory();
      }),
      reason,
    );
  }

  function attachSwitches() {
    for (const [key, button] of linkButtons) {
      button.addEventListener("click", () => {
        if (ctx.isFrozenKey(key)) {
          bridgeRenderLinks();
          return;
        }
        const on = model.displayLinkOn(key);
        const links = /** @type {Record<string, boolean>} */ (state.links);
        discreteWrite(
          on ? "stable-action:unlink" : "stable-action:link",
          "Link " + key,
          () => {
            model.syncSharedLinkState(key, !on);
            bridgeRenderLinks();
          },
          ctx.paramOf(key),
          () => links[key],
          true,
        );
      });
    }
    for (const [stage, button] of ungroupButtons) {
      button.addEventListener("click", () => {
        if (!model.hasValidPair()) {
          bridgeRenderUngroups();
          return;
        }
        const s = /** @type {"stereo" | "ms"} */ (stage);
        const split = state.ungroup[s];
        discreteWrite(
          split ? "stable-action:link" : "stable-action:unlink",
          s === "stereo" ? "Ungroup Stereo" : "Ungroup M/S",
          () => {
            state.ungroup[s] = !split;
            model.reconcileGroupedLinkFamilies();
            bridgeRenderUngroups();
            bridgeRenderLinks();
          },
          s === "stereo" ? "stereoUngroup" : "midSideUngroup",
          () => state.ungroup[s],
          false,
        );
      });
    }
    for (const [stage, button] of stageBypassButtons) {
      button.addEventListener("click", () => {
        const s = /** @type {"stereo" | "ms"} */ (stage);
        discreteWrite(
          s === "stereo" ? "stable-action:stereoBypass" : "stable-action:msBypass",
          s === "stereo" ? "Bypass Stereo" : "Bypass M/S",
          () => {
            state.bypass[s] = !state.bypass[s];
            bridgeRenderBypasses();
          },
          s === "stereo" ? "bypassStereoChain" : "bypassMidSideChain",
          () => state.bypass[s],
          true,
        );
      });
    }
    swapButton.addEventListener("click", () => {
      discreteWrite(
        "stable-action:swap",
        "Swap Channels",
        () => {
          state.swap = !state.swap;
          bridgeRenderSwap({ animate: true });
        },
        "swapChannels",
        () => state.swap,
        true,
      );
    });
    abToggle.addEventListener("click", () => {
      const slot = state.ab.activeSlot === "A" ? "B" : "A";
      logged(
        queue.runAfterStableInteraction("stable-action:abSwitch", async () => {
          await queue.beginNewUndoTransaction("Switch to Snap " + slot);
          model.armAnimation("ab");
          await bridgePerformAbAction("slot", slot);
          ctx.refreshHistory();
        }),
        "performAbAction",
      );
    });
  }

  /** @param {string} action @param {string} slot */
  async function bridgePerformAbAction(action, slot) {
    const result = await invoke("performAbAction", action, slot);
    if (result && typeof result === "object" && result.ab && typeof result.ab === "object") {
      state.ab.activeSlot = result.ab.activeSlot === "B" ? "B" : "A";
    }
    bridgeRenderAb();
    return result;
  }

  return {
    renderLinks: bridgeRenderLinks,
    renderUngroups: bridgeRenderUngroups,
    renderBypasses: bridgeRenderBypasses,
    renderSwap: bridgeRenderSwap,
    renderAb: bridgeRenderAb,
    attach: attachSwitches,
  };
}
