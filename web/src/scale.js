// Fits the faceplate to the window and follows the device pixel ratio the host names in the start URL, then the
// window's own as it moves between screens.

import { dprFromQuery, faceplateScale } from "./format.js";

/**
 * @param {{faceplate: HTMLElement, onRescale: () => void, redraw: () => void}} ctx `onRescale` runs after every fit;
 *   `redraw` runs one frame after the ratio changed or a fit was forced.
 */
export function createScaling(ctx) {
  const { faceplate } = ctx;
  let currentScale = 1;
  let hostDpr = dprFromQuery(location.search) ?? (window.devicePixelRatio || 1);
  /** @type {MediaQueryList | null} */
  let dprQuery = null;
  const onDprChange = () => brnnckRecomputeDpr(true);

  function brnnckAutoScale() {
    const s = faceplateScale(window.innerWidth, window.innerHeight);
    faceplate.style.left = "0px";
    faceplate.style.top = "0px";
    faceplate.style.transform = Math.abs(s - 1) < 0.0001 ? "" : "scale(" + s + ")";
    currentScale = s;
    ctx.onRescale();
  }

  /** @param {boolean} force */
  function brnnckRecomputeDpr(force) {
    const next = Math.max(1, window.devicePixelRatio || hostDpr);
    const changed = Math.abs(next - hostDpr) > 0.001;
    hostDpr = next;
    dprQuery?.removeEventListener("change", onDprChange);
    dprQuery = window.matchMedia("(resolution: " + next.toFixed(2) + "dppx)");
    dprQuery.addEventListener("change", onDprChange);
    brnnckAutoScale();
    if (changed || force) requestAnimationFrame(() => ctx.redraw());
  }

  return { autoScale: brnnckAutoScale, recomputeDpr: brnnckRecomputeDpr, scale: () => currentScale };
}
