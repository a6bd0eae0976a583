// The page's one modal dialog, scaled with the faceplate and covering exactly its on-screen rectangle.

import { el, visibleSurface } from "./dom.js";

/**
 * @param {{getScale: () => number, getSurface: () => DOMRect, faceplate: HTMLElement, menuButton: HTMLElement,
 *   onOpenChange: () => void, removeTabStops: (scope: ParentNode) => void}} ctx
 */
export function createDialog(ctx) {
  /** @type {HTMLElement | null} */
  let backdrop = null;
  /** @type {HTMLElement | null} */
  let dialog = null;
  /** @type {HTMLElement | null} */
  let returnFocus = null;
  /** @type {string | null} */
  let previousAriaHidden = null;

  function ensure() {
    if (backdrop && dialog) return { backdrop, dialog };
    const d = el("div", { class: "modal", role: "dialog", "aria-modal": "true", tabindex: "-1" });
    const b = el("div", { class: "modal-backdrop", "aria-hidden": "true" }, [d]);
    b.addEventListener("click", (e) => {
      if (e.target === b) close();
    });
    document.addEventListener(
      "keydown",
      (e) => {
        if (e.key === "Escape" && isOpen()) {
          e.preventDefault();
          e.stopImmediatePropagation();
          close();
        }
      },
      true,
    );
    d.addEventListener("keydown", (e) => {
      const target = /** @type {HTMLElement} */ (e.target);
      if (
        (e.key === "Enter" || (e.key === " " && !e.ctrlKey && !e.altKey && !e.shiftKey)) &&
        target.tagName === "BUTTON"
      ) {
        e.preventDefault();
        if (!e.repeat && !(/** @type {HTMLButtonElement} */ (target).disabled)) target.click();
      } else if (e.key === "Tab") {
        e.preventDefault();
        const items = /** @type {HTMLElement[]} */ ([
          ...d.querySelectorAll("button:not(:disabled), input, select"),
        ]).filter((n) => n.offsetParent !== null);
        if (items.length === 0) {
          d.focus();
          return;
        }
        const i = items.indexOf(/** @type {HTMLElement} */ (document.activeElement));
        const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
        items[next].focus();
      }
    });
    document.body.append(b);
    backdrop = b;
    dialog = d;
    return { backdrop: b, dialog: d };
  }

  function isOpen() {
    return Boolean(backdrop?.classList.contains("open"));
  }

  /**
   * @param {string} title
   * @param {Array<[string, string]>} rows key and value texts
   * @param {Array<{label: string, action: () => void}>} actions
   * @param {HTMLElement | null} returnFocusTarget
   */
  function open(title, rows, actions, returnFocusTarget) {
    const { backdrop: b, dialog: d } = ensure();
    const active = /** @type {HTMLElement | null} */ (document.activeElement);
    returnFocus =
      returnFocusTarget && document.contains(returnFocusTarget)
        ? returnFocusTarget
        : active && active !== document.body
          ? active
          : ctx.menuButton;
    const closeButton = el("button", { type: "button", class: "modal-close", "aria-label": "Close" });
    closeButton.addEventListener("click", () => close());
    const head = el("div", { class: "modal-head" }, [el("div", { class: "modal-title", text: title }), closeButton]);
    const body = el(
      "div",
      { class: "modal-body" },
      rows.map(([key, value]) =>
        el("div", { class: "modal-row" }, [
          el("div", { class: "modal-key", text: key }),
          el("div", { class: "modal-value", text: value }),
        ]),
      ),
    );
    const children = [head, body];
    if (actions.length > 0) {
      children.push(
        el(
          "div",
          { class: "modal-actions" },
          actions.map((a) => {
            const button = el("button", { type: "button", class: "modal-action", text: a.label });
            button.addEventListener("click", a.action);
            return button;
          }),
        ),
      );
    }
    d.replaceChildren(...children);
    d.setAttribute("aria-label", title);
    ctx.removeTabStops(d);
    for (const n of d.querySelectorAll("button:not(:disabled), input, select")) n.setAttribute("tabindex", "0");
    b.classList.add("open");
    b.removeAttribute("aria-hidden");
    ctx.onOpenChange();
    previousAriaHidden = ctx.faceplate.getAttribute("aria-hidden");
    ctx.faceplate.setAttribute("inert", "");
    ctx.faceplate.setAttribute("aria-hidden", "true");
    rescale();
    d.focus({ preventScroll: true });
  }

  function close() {
    if (!backdrop || !isOpen()) return;
    backdrop.classList.remove("open");
    backdrop.setAttribute("aria-hidden", "true");
    ctx.onOpenChange();
    ctx.faceplate.removeAttribute("inert");
    if (previousAriaHidden === null) ctx.faceplate.removeAttribute("aria-hidden");
    else ctx.faceplate.setAttribute("aria-hidden", previousAriaHidden);
    const target = returnFocus;
    if (target && document.contains(target)) target.focus({ preventScroll: true });
  }

  function rescale() {
    if (!backdrop || !dialog || !isOpen()) return;
    const { left, top, right, bottom } = visibleSurface(ctx);
    const s = ctx.getScale();
    Object.assign(backdrop.style, {
      left: left + "px",
      top: top + "px",
      width: Math.max(0, right - left) + "px",
      height: Math.max(0, bottom - top) + "px",
    });
    dialog.style.transform = "scale(" + s + ")";
    dialog.style.maxWidth = (right - left - 24) / s + "px";
    dialog.style.maxHeight = (bottom - top - 24) / s + "px";
  }

  return { open, close, isOpen, rescale };
}
