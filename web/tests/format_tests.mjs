import { test } from "node:test";
import assert from "node:assert/strict";
import {
  dprFromQuery,
  faceplateScale,
  formatSignedDb,
  knobFrame,
  knobFrameOffsets,
  parseEditorValue,
  trimCapTop,
  trimMarkUnderCap,
  wheelStep,
} from "../src/format.js";

test("the value editor takes plain decimals with at most two decimals", () => {
  const cases = [
    ["3", 3],
    ["+3.", 3],
    ["-12.25", -12.25],
    [" .5 ", 0.5],
    ["-.75", -0.75],
    ["30", 30],
    ["1.234", null],
    ["1e2", null],
    ["-", null],
    ["", null],
    [".", null],
    ["+-1", null],
    ["0x10", null],
    ["Infinity", null],
  ];
  for (const [text, expected] of cases)
    assert.equal(parseEditorValue(/** @type {string} */ (text)), expected, JSON.stringify(text));
});

test("signed text shows one decimal and never a negative zero", () => {
  assert.deepEqual([1.5, 0.04, -0.04, -3.21, 24, Number.NaN].map(formatSignedDb), [
    "+1.5",
    "0.0",
    "0.0",
    "-3.2",
    "+24.0",
    "0.0",
  ]);
});

test("knob values map onto the 127 atlas frames", () => {
  assert.deepEqual([0, 24, -24, 0.1, 99].map(knobFrame), [63, 126, 0, 63, 126]);
  assert.deepEqual(knobFrameOffsets(0), { frame: 63, x: -7 * 66 - 4, y: -7 * 66 - 4 });
  assert.deepEqual(knobFrameOffsets(24), { frame: 126, x: -6 * 66 - 4, y: -15 * 66 - 4 });
});

test("the trim cap runs from 31 px at +24 dB to 187 px at -24 dB and hides the mark it covers", () => {
  assert.deepEqual([24, -24, 0].map(trimCapTop), [31, 187, 109]);
  assert.equal(trimMarkUnderCap(0, 0), true);
  assert.equal(trimMarkUnderCap(6, 0), false);
  assert.equal(trimMarkUnderCap(6, 3), true);
});

test("a wheel notch moves a tenth of a dB on the tenth grid and stops at the range's ends", () => {
  const cases = [
    [0, -3, 0.1],
    [0, 3, -0.1],
    [0.2, -1, 0.3],
    [1.26, -1, 1.4],
    [-7.04, 1, -7.1],
    [23.96, -1, 24],
    [24, -1, 24],
    [-24, 1, -24],
  ];
  for (const [value, deltaY, expected] of cases)
    assert.equal(wheelStep(value, deltaY), expected, `${value} by ${deltaY}`);
});

test("the faceplate takes the balanced scale when it fits each edge within half a pixel, else the fit", () => {
  assert.equal(faceplateScale(1899, 549), 1.5);
  assert.equal(faceplateScale(1266, 500), 1);
  assert.equal(faceplateScale(1266, 366), 1);
  assert.ok(Math.abs(faceplateScale(2532, 732) - 2) < 1e-12);
  assert.equal(faceplateScale(10, 10), 0.1);
});

test("the start URL's dpr is taken only when it is a finite number above 0", () => {
  assert.equal(dprFromQuery("?dpr=1.50"), 1.5);
  assert.equal(dprFromQuery("?x=1&dpr=2.00"), 2);
  for (const q of ["", "?dpr=0", "?dpr=abc", "?dpr=", "?dpr=-1"]) assert.equal(dprFromQuery(q), null, q);
});
