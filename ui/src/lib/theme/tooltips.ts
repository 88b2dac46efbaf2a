// Tooltips for every element with data-tip: one box at the page's top level, 5 px below its
// element (left-aligned, or right-aligned with data-tip-end), above it where the window ends
// below, and always kept inside the window. Drawn outside every panel, it is never cut off by
// one, and a hidden tooltip takes no room in any layout.

const DELAY_MS = 200;
const GAP = 5;
const MARGIN = 4;

export interface TipPlace {
  left: number;
  top: number;
  above: boolean;
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Where a tip of `width` x `height` goes for an element at `anchor` in a window of
 * `windowWidth` x `windowHeight`; `gap` and `margin` in the same units.
 */
export function placeTip(
  anchor: Box,
  width: number,
  height: number,
  end: boolean,
  windowWidth: number,
  windowHeight: number,
  gap: number,
  margin: number,
): TipPlace {
  const wanted = end ? anchor.right - width : anchor.left;
  const left = Math.max(margin, Math.min(wanted, windowWidth - margin - width));
  const below = anchor.bottom + gap;
  const above = below + height > windowHeight - margin && anchor.top - gap - height >= margin;
  return { left, top: above ? anchor.top - gap - height : below, above };
}

/** Shows tooltips for the whole document; gives back the function that stops it. */
export function installTooltips(doc: Document = document): () => void {
  const win = doc.defaultView;
  if (!win) return () => {};
  const tip = doc.createElement('div');
  tip.className = 'zq-tip';
  tip.setAttribute('role', 'tooltip');
  tip.setAttribute('aria-hidden', 'true');
  doc.body.append(tip);

  let owner: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Focus brings a tip only when the user moved it with Tab: a closing dialog hands the focus
  // back to its button, which is no reason to cover the next one with a tip.
  let tabbed = false;
  const key = (e: KeyboardEvent) => {
    tabbed = e.key === 'Tab';
  };
  const pointerDown = () => {
    tabbed = false;
    hide();
  };

  const hide = () => {
    clearTimeout(timer);
    owner = null;
    tip.classList.remove('shown');
    tip.dataset.for = '';
  };

  const show = (element: Element) => {
    if (!element.isConnected || !element.getAttribute('data-tip')) return hide();
    tip.textContent = element.getAttribute('data-tip');
    tip.classList.remove('shown', 'above');
    // Box coordinates and the box's own CSS pixels differ by the page-wide zoom in one engine
    // and not in another: measure how far 100 CSS pixels go.
    tip.style.left = '100px';
    tip.style.top = '0px';
    const unit = (tip.getBoundingClientRect().left - doc.documentElement.getBoundingClientRect().left) / 100 || 1;
    const page = doc.documentElement.getBoundingClientRect();
    const box = tip.getBoundingClientRect();
    const anchor = element.getBoundingClientRect();
    const place = placeTip(
      { left: anchor.left - page.left, top: anchor.top - page.top, right: anchor.right - page.left, bottom: anchor.bottom - page.top },
      box.width,
      box.height,
      element.hasAttribute('data-tip-end'),
      page.width,
      page.height,
      GAP * unit,
      MARGIN * unit,
    );
    tip.style.left = `${place.left / unit}px`;
    tip.style.top = `${place.top / unit}px`;
    tip.classList.toggle('above', place.above);
    tip.classList.add('shown');
  };

  const soon = (element: Element) => {
    if (element === owner) return;
    hide();
    owner = element;
    tip.dataset.for = element.getAttribute('data-tip') ?? '';
    timer = setTimeout(() => owner && show(owner), DELAY_MS);
  };

  const tipped = (target: EventTarget | null) => (target instanceof Element ? target.closest('[data-tip]') : null);

  const over = (e: PointerEvent) => {
    const element = tipped(e.target);
    if (element) soon(element);
    else if (owner && doc.activeElement !== owner) hide();
  };
  const out = (e: PointerEvent) => {
    if (!owner || tipped(e.relatedTarget) === owner) return;
    if (doc.activeElement === owner && owner.matches(':focus-visible')) return;
    hide();
  };
  const focusIn = (e: FocusEvent) => {
    const element = tipped(e.target);
    if (tabbed && element && element === e.target && element.matches(':focus-visible')) soon(element);
  };
  const focusOut = (e: FocusEvent) => {
    if (owner && e.target === owner) hide();
  };
  // A tip whose element changes its text, moves or goes away follows it.
  const observer = new MutationObserver(() => {
    if (!owner) return;
    if (!owner.isConnected || !owner.getAttribute('data-tip')) hide();
    else if (tip.classList.contains('shown') && tip.textContent !== owner.getAttribute('data-tip')) show(owner);
  });
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-tip'] });

  const listeners: [EventTarget, string, (e: never) => void, boolean][] = [
    [doc, 'pointerover', over, false],
    [doc, 'pointerout', out, false],
    [doc, 'pointerdown', pointerDown, true],
    [doc, 'keydown', key, true],
    [doc, 'focusin', focusIn, false],
    [doc, 'focusout', focusOut, false],
    [win, 'resize', hide, false],
    [win, 'blur', hide, false],
  ];
  for (const [target, type, handler, capture] of listeners) target.addEventListener(type, handler as EventListener, capture);
  return () => {
    hide();
    observer.disconnect();
    for (const [target, type, handler, capture] of listeners) target.removeEventListener(type, handler as EventListener, capture);
    tip.remove();
  };
}
