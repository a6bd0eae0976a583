// A scripted native side for looking at the page: answers the native calls with plausible results, then plays the
// scene named in the query string (?scene=...) so a screenshot shows it.
(function () {
  const listeners = new Map();
  const params = new URLSearchParams(location.search);
  const scene = params.get("scene") || "alone";
  let revision = 0;
  const presetList = {
    items: [
      { sec: "factory", name: "Init", index: 0 },
      { sec: "factory", name: "Drive the Chain +6", index: 1 },
      { sec: "factory", name: "Mid-Side +3 dB Compensation", index: 2 },
      { sec: "factory", name: "Side Push +4", index: 3 },
      { sec: "factory", name: "M/S First", index: 4 },
      { sec: "factory", name: "Local Tilt +3", index: 5 },
      { sec: "user", name: "Vocal bus <b>wide</b>", index: 6 },
    ],
    currentIndex: 1,
    currentName: "Drive the Chain +6",
    dirty: scene !== "alone",
  };
  const answers = {
    getPresetState: () => presetList,
    brnnckGetHistoryState: () => ({
      canUndo: true,
      canRedo: false,
      undoDesc: "Gain In L",
      redoDesc: "",
    }),
    getUiScaleInfo: () => ({
      currentScale: Number(params.get("ui") || 1),
      savedScale: 1,
      minScale: 0.8,
      maxScale: 2,
    }),
    menuGetAboutInfo: () => ({
      version: "1.0.0",
      buildFingerprint: "a1b2c3d <script>x<\/script>",
    }),
    brnnckRequestGroupOccupancy: () =>
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").map((g, i) => ({
        group: g,
        peerCount: i === 1 ? 2 : i === 2 ? 1 : i === 7 ? 7 : i === 0 ? 2 : 0,
      })),
    setParameterValue: (id, v) => ({
      ok: true,
      parameterId: id,
      value: id.startsWith("gain") || id.endsWith("rim") || id === "trim" ? v * 48 - 24 : v,
    }),
    brnnckSetKeyboardCapture: () => true,
  };
  function emitToPage(id, payload) {
    for (const fn of listeners.get(id) || []) fn(payload);
  }
  window.__JUCE__ = {
    backend: {
      addEventListener(id, fn) {
        if (!listeners.has(id)) listeners.set(id, []);
        listeners.get(id).push(fn);
      },
      emitEvent(id, payload) {
        if (id !== "__juce__invoke") return;
        const answer = answers[payload.name];
        const result = answer ? answer(...payload.params) : { ok: true };
        if (params.get("log")) console.log("native " + payload.name + " " + JSON.stringify(payload.params));
        setTimeout(
          () =>
            emitToPage("__juce__complete", {
              promiseId: payload.resultId,
              result,
            }),
          1,
        );
      },
    },
  };
  function fullState(extra) {
    return Object.assign(
      {
        stateRevision: ++revision,
        source: "apvts",
        gains: {
          iL: 6,
          iR: 6,
          iM: 0,
          iS: 3.5,
          oL: -6,
          oR: -6,
          oM: 0,
          oS: -3.5,
        },
        links: { inLR: true, outLR: true, inMS: false, outMS: false },
        ungroup: { stereo: false, ms: false },
        bypass: { stereo: false, ms: false, global: false },
        connection: {
          state: "paired",
          group: "A",
          role: "in",
          message: "Connected",
        },
        ab: { activeSlot: "A" },
        preset: presetList,
        trimIn: 2.5,
        trimOut: -2.5,
        swap: false,
      },
      extra,
    );
  }
  function meterFrame(t) {
    const wob = (a) => a * (0.9 + 0.1 * Math.sin(t / 300));
    const side = (p, r) => ({
      peakL: wob(p),
      peakR: wob(p * 0.8),
      rmsL: wob(r),
      rmsR: wob(r * 0.85),
      lufsL: 0,
      lufsR: 0,
      readoutPeakL: p,
      readoutPeakR: p * 0.8,
      readoutRmsL: r,
      readoutRmsR: r * 0.85,
      readoutCounter: 1 + Math.floor(t / 100),
      maxPeakL: p * 1.1,
      maxPeakR: p * 0.9,
      maxRmsL: r * 1.05,
      maxRmsR: r * 0.9,
      maxRmsSum: r,
      maxGeneration: 1,
      maxAcknowledged: true,
    });
    return {
      input: side(0.5, 0.2),
      output: side(1.05, 0.35),
      paired: true,
      inputStale: false,
      outputStale: false,
      rawPairChanged: true,
      resetEpoch: 1,
      meterEpochsValid: true,
      meterFullEpoch: 1,
      inputMaxEpoch: 1,
      outputMaxEpoch: 1,
      inputCounter: 1 + Math.floor(t / 16),
      outputCounter: 1 + Math.floor(t / 16),
    };
  }
  const click = (sel) => document.querySelector(sel)?.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  window.addEventListener("load", () => {
    setTimeout(() => {
      if (scene === "alone") {
        window.brnnckOnFullStateChanged(
          fullState({
            connection: { state: "solo", group: null, role: "unassigned" },
            gains: { iL: 0, iR: 0, iM: 0, iS: 0, oL: 0, oR: 0, oM: 0, oS: 0 },
            trimIn: 0,
            trimOut: 0,
            preset: Object.assign({}, presetList, {
              currentIndex: 0,
              currentName: "",
              dirty: false,
            }),
          }),
        );
        return;
      }
      const extra = {};
      if (scene === "swapped") extra.swap = true;
      if (scene === "bypassed") extra.bypass = { stereo: true, ms: false, global: true };
      if (scene === "frozen") extra.connection = { state: "recovering", group: "A", role: "in" };
      if (scene === "dimmed") extra.connection = { state: "solo", group: null, role: "in" };
      if (scene === "ungrouped") extra.ungroup = { stereo: true, ms: false };
      window.brnnckOnFullStateChanged(fullState(extra));
      const start = performance.now();
      setInterval(() => emitToPage("brnnckMeters", meterFrame(performance.now() - start)), 16);
      if (params.get("update"))
        window.brnnckOnUpdateState({
          status: "updateAvailable",
          latestVersion: "1.2.0",
          installedVersion: "1.0.0",
        });
      setTimeout(() => {
        if (scene === "appmenu" || scene === "groupmenu") click("#menu-btn");
        if (scene === "presetmenu" || scene === "browser") click("#preset-name");
        if (scene === "about") {
          click("#menu-btn");
          setTimeout(() => click('#app-menu [data-action="about"]'), 100);
        }
      }, 100);
      setTimeout(() => {
        if (scene === "groupmenu") click('#app-menu [data-action="group"]');
        if (scene === "browser") click('#preset-menu [data-action="browser"]');
      }, 300);
      if (scene === "drag") {
        setTimeout(() => {
          const knob = document.querySelector('.knob[data-key="iL"]');
          const r = knob.getBoundingClientRect();
          const at = (type, y, buttons) =>
            (type === "mousedown" ? knob : window).dispatchEvent(
              new MouseEvent(type, { bubbles: true, clientX: r.left + 20, clientY: y, button: 0, buttons }),
            );
          at("mousedown", r.top + 20, 1);
          for (let i = 1; i <= 10; i++) at("mousemove", r.top + 20 - i * 10, 1);
          at("mouseup", r.top - 80, 0);
        }, 400);
        setTimeout(() => click("#swap-switch"), 900);
      }
      setTimeout(() => {
        if (scene === "editor") document.querySelector('.knob-value[data-key="iS"]').click();
      }, 200);
    }, 200);
  });
})();
