import { test } from "node:test";
import assert from "node:assert/strict";
import {
  applyPresetState,
  createPresetState,
  filterPresets,
  groupCellModel,
  guiSizeModel,
  normaliseUpdateState,
  parseOccupancy,
  placeMenu,
  presetDisplayName,
  updateMetaText,
} from "../src/menumodel.js";

test("the GUI size heading names an off-step scale and the steps follow the allowed range", () => {
  const odd = guiSizeModel({ currentScale: 1.13, minScale: 0.8, maxScale: 2 });
  assert.equal(odd.heading, "GUI Size: 113%");
  assert.equal(
    odd.steps.some((s) => s.active),
    false,
  );
  const narrow = guiSizeModel({ currentScale: 1.25, minScale: 1.0, maxScale: 1.5 });
  assert.equal(narrow.heading, "GUI Size:");
  assert.deepEqual(
    narrow.steps.map((s) => [s.label, s.active]),
    [
      ["100%", false],
      ["125%", true],
      ["150%", false],
    ],
  );
});

test("the update row's meta text follows the first matching state", () => {
  const cases = [
    [{ status: "checking" }, "", "Checking…"],
    [{ status: "updateAvailable", latestVersion: "1.2.3" }, "", "Available"],
    [{ status: "updateAvailable", latestVersion: "1.2" }, "", "Check"],
    [{ status: "error", errorCode: "NETWORK_ERROR" }, "", "Offline"],
    [{ status: "paused" }, "", "Unavailable"],
    [{ status: "idle", errorCode: "weird" }, "", "Check failed"],
    [{ status: "bogus" }, "", "Check failed"],
    [{ status: "upToDate" }, "", "Up to date"],
    [{ status: "idle" }, "", "Check"],
    [{ status: "checking" }, "openError", "OPEN PAGE FAILED"],
  ];
  for (const [payload, feedback, meta] of cases) {
    assert.equal(
      updateMetaText(normaliseUpdateState(payload), /** @type {string} */ (feedback)),
      meta,
      JSON.stringify(payload),
    );
  }
});

test("preset names display as the catalogue says: the factory Init as Default Preset, user names as they stand", () => {
  assert.equal(presetDisplayName({ section: "factory", name: "Init", index: 0 }), "Default Preset");
  assert.equal(presetDisplayName({ section: "user", name: "init", index: 6 }), "init");
  assert.equal(presetDisplayName({ section: "factory", name: "", index: 0 }), "Init");
});

test("the preset browser filters case-insensitively and groups factory before user entries", () => {
  const p = createPresetState();
  applyPresetState(p, {
    items: [
      ...p.items.map((e) => ({ sec: "factory", name: e.name, index: e.index })),
      { sec: "user", name: "Push Vox", index: 6 },
    ],
  });
  assert.deepEqual(
    filterPresets(p.items, "  PUSH ").map((g) => [g.heading, g.entries.map((e) => e.name)]),
    [
      ["Factory Presets:", ["Side Push +4"]],
      ["User Presets:", ["Push Vox"]],
    ],
  );
  assert.deepEqual(filterPresets(p.items, "zzz"), []);
});

test("a native preset state keeps only named entries and reports whether the catalogue changed", () => {
  const p = createPresetState();
  assert.equal(
    applyPresetState(p, {
      items: p.items.map((e) => ({ sec: "factory", name: e.name, index: e.index })),
      currentIndex: 2,
    }),
    false,
  );
  assert.equal(p.currentName, "Mid-Side +3 dB Compensation");
  const changed = applyPresetState(p, {
    items: [{ name: "A" }, { name: 5 }, null, { sec: "user", name: "B" }],
    currentName: "B",
    dirty: 1,
  });
  assert.equal(changed, true);
  assert.deepEqual(p.items, [
    { section: "factory", name: "A", index: 0 },
    { section: "user", name: "B", index: 3 },
  ]);
  assert.deepEqual([p.currentName, p.dirty, p.currentIndex], ["B", true, 0]);
});

test("group occupancy answers are read defensively, and a crowded group is a disabled conflict", () => {
  const occupancy = parseOccupancy({
    groups: [
      { group: "A", peerCount: 1 },
      { group: "bad", peerCount: 0.6 },
      { group: "C", peerCount: 7 },
    ],
  });
  assert.equal(occupancy.length, 26);
  assert.deepEqual(occupancy[1], { group: "B", peerCount: 1, hasWaiting: false });
  const c = groupCellModel(occupancy[2], { current: false, role: "in", loading: false });
  assert.deepEqual([c.cls, c.disabled, c.slot], ["conflict", true, ""]);
  assert.equal(c.title, "Group C — conflict");
  const a = groupCellModel(occupancy[0], { current: true, role: "out", loading: false });
  assert.deepEqual([a.cls, a.slot, a.label], ["half", "P2", "Group A, Plugin 2, selected, one peer waiting"]);
  assert.equal(groupCellModel(occupancy[3], { current: false, role: "in", loading: true }).disabled, true);
  assert.deepEqual(
    parseOccupancy("garbage").map((e) => e.peerCount),
    Array(26).fill(0),
  );
});

test("a side menu opens left of its parent near the right edge, and every menu stays inside the surface", () => {
  const surface = { left: 0, top: 0, right: 1266, bottom: 366, width: 1266, height: 366 };
  const parent = { left: 1030, top: 28, right: 1254, bottom: 280, width: 224, height: 252 };
  const anchor = { left: 1035, top: 150, right: 1249, bottom: 172, width: 214, height: 22 };
  const side = placeMenu(
    { surface, anchor, parent, menuWidth: 224, menuHeight: 190, scale: 1 },
    { placement: "side", gap: 0, padding: 6, offsetY: 0 },
  );
  assert.deepEqual(side, { x: 806, y: 150 });
  const button = { left: 1224, top: 0, right: 1252, bottom: 28, width: 28, height: 28 };
  const app = placeMenu(
    { surface, anchor: button, menuWidth: 448, menuHeight: 500, scale: 2 },
    { align: "right", gap: 0 },
  );
  assert.ok(app.x >= 0 && app.x + 448 <= 1266 && app.y >= 0, JSON.stringify(app));
});
