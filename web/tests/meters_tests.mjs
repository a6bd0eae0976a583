import { test } from "node:test";
import assert from "node:assert/strict";
import {
  counterAdvanced,
  displayDb,
  linearToDb,
  readoutText,
  segmentLit,
  splitReadout,
  sumRms,
} from "../src/meters.js";

test("meter counters advance across the 32-bit wrap and never on 0 or a repeat", () => {
  const cases = [
    [1, 0xffffffff, true],
    [3, 5, false],
    [0, 5, false],
    [5, 5, false],
    [7, 0, true],
    [0x80000005, 5, false],
    [0x80000004, 5, true],
  ];
  for (const [next, prev, expected] of cases) assert.equal(counterAdvanced(next, prev), expected, `${prev} -> ${next}`);
});

test("levels convert to dB with silence as minus infinity and show within -60..+6", () => {
  assert.equal(linearToDb(1), 0);
  assert.equal(linearToDb(0), -Infinity);
  assert.equal(linearToDb(-1), -Infinity);
  assert.equal(linearToDb("0.5"), -Infinity);
  assert.equal(linearToDb(Infinity), Infinity);
  assert.deepEqual([-Infinity, Infinity, -80, 9, -3].map(displayDb), [-60, 6, -60, 6, -3]);
  assert.deepEqual([0.04, -0.04, 1.26, -Infinity, -12.34].map(readoutText), ["0.0", "0.0", "+1.3", "-60.0", "-12.3"]);
});

test("the RMS sum is the energy mean of the two channels", () => {
  assert.ok(Math.abs(sumRms(-6, -6) + 6) < 1e-9);
  assert.ok(Math.abs(sumRms(0, -Infinity) + 10 * Math.log10(2)) < 1e-9);
  assert.equal(sumRms(-Infinity, -Infinity), -Infinity);
});

test("readouts split so the figures align on the last integer digit", () => {
  assert.deepEqual(splitReadout("-12.3"), ["-1", "2", ".3"]);
  assert.deepEqual(splitReadout("+0.4"), ["+", "0", ".4"]);
  assert.equal(splitReadout("OVER"), null);
});

test("a segment lights from 0.05 dB below its threshold, never at the floor", () => {
  assert.equal(segmentLit(-3.04, -3), true);
  assert.equal(segmentLit(-3.06, -3), false);
  assert.equal(segmentLit(-60, -60), false);
  assert.equal(segmentLit(-59.9, -60), true);
});
