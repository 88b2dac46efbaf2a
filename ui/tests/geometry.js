// @ts-nocheck: a plain script run inside the page by two test runners, not part of the page.
// The page's geometry as the user sees it, measured inside the page: the same checks run in
// Chromium (tests/chromium.test.mjs) and in the program's own WebKitGTK window (tests/app).
// Loading this file defines globalThis.trovixGeometry; each check gives back
// { problems: [text...], figures: {...} }, and no problems when the page is right.
//
// Every length is compared in getBoundingClientRect's units, whatever they are in the engine
// (WebKitGTK gives them before the page-wide zoom, Chromium after it); drawing units come from
// the SVG's own geometry (getBBox, isPointInFill), which no engine zooms.
globalThis.trovixGeometry = (() => {
  const rect = (el) => el.getBoundingClientRect();
  const page = () => rect(document.documentElement);
  const drawing = () => document.querySelector('[aria-label="Controller"] svg.drawing');
  // The stick knobs, each in its own box over the drawing.
  const knobElements = () => [...document.querySelectorAll('[aria-label="Controller"] [data-knob]')];
  const viewBox = (svg) => svg.viewBox.baseVal;
  const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;
  const round = (v) => Math.round(v * 1000) / 1000;
  const shown = (el) => {
    if (!el || el.getClientRects().length === 0) return false;
    for (let e = el; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) return false;
    }
    return true;
  };
  // Screen units per drawing unit, and the drawing's origin on screen.
  const drawingScale = (svg) => {
    const box = rect(svg);
    const vb = viewBox(svg);
    return { s: box.width / vb.width, left: box.left, top: box.top, vb };
  };
  // elementFromPoint's units: those of getBoundingClientRect in Chromium, window pixels in
  // WebKitGTK. Found on the status rail's last button, which nothing covers and which is far
  // enough from the window's corner for the two to differ.
  let hitScale = null;
  const calibrate = () => {
    const probe = document.querySelector('nav.status button:last-of-type');
    const r = rect(probe);
    for (const k of [1, innerWidth / page().width]) {
      const hit = document.elementFromPoint((r.left + r.width / 2) * k, (r.top + r.height / 2) * k);
      if (hit && probe.contains(hit)) return (hitScale = k);
    }
    hitScale = null;
    return null;
  };
  const hitAt = (x, y) => document.elementFromPoint(x * hitScale, y * hitScale);
  const hitCalibration = () => (calibrate() === null ? 'elementFromPoint finds no element where getBoundingClientRect puts it' : null);
  // The engine notice, a refused edit and the note toast, as shown now.
  const bannerBoxes = () => [...document.querySelectorAll('.banners > *')].filter(shown).map(rect);
  const inside = (p, b) => p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  // Where the banners over the space left of the dock end: the free area starts below them.
  const freeTop = (freeRight) => Math.max(0, ...bannerBoxes().filter((b) => b.left < freeRight && b.right > 0).map((b) => b.bottom));

  /** The selected zone sits in the middle of the free area (between banners and footer), at the expected zoom. */
  function focus({ zone, base, freeVbRef, tolerance = 3 }) {
    const problems = [];
    const svg = drawing();
    const el = svg.querySelector(`[data-zone="${zone}"]`);
    const dock = document.querySelector('[data-dock]');
    const dockW = dock ? rect(dock).width : 0;
    const W = page().width;
    const H = page().height;
    const { s, vb } = drawingScale(svg);
    const r = rect(el);
    const centre = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    const top = freeTop(W - dockW);
    const footer = document.querySelector('footer');
    const bottom = shown(footer) ? rect(footer).top : H;
    const want = { x: (W - dockW) / 2, y: (top + bottom) / 2 };
    const F = ((W - dockW) / rect(svg).width) * vb.width;
    const zoomWanted = base * Math.min(1.25, Math.max(0.7, F / freeVbRef));
    const zoom = r.width / (el.getBBox().width * s);
    if (!near(centre.x, want.x, tolerance) || !near(centre.y, want.y, tolerance))
      problems.push(`${zone} centred at (${round(centre.x)}, ${round(centre.y)}), not at the free area's middle (${round(want.x)}, ${round(want.y)})`);
    if (!near(zoom, zoomWanted, 0.02)) problems.push(`${zone} zoomed ${round(zoom)}, not ${round(zoomWanted)}`);
    return { problems, figures: { centre, want, zoom: round(zoom), zoomWanted: round(zoomWanted), W, H, dockW, top, bottom } };
  }

  /**
   * Nothing the user works lies under the banners: not the selected zone's centre, and no control
   * of the open editor, each scrolled into view as the user would, and each on top where it shows.
   */
  function clearOfBanners({ zone } = {}) {
    const calibration = hitCalibration();
    if (calibration) return { problems: [calibration], figures: {} };
    const problems = [];
    const banners = bannerBoxes();
    const figures = { banners: banners.map((b) => [round(b.left), round(b.top), round(b.right), round(b.bottom)]) };
    if (zone) {
      const r = rect(drawing().querySelector(`[data-zone="${zone}"]`));
      const centre = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      figures.centre = [round(centre.x), round(centre.y)];
      if (banners.some((b) => inside(centre, b))) problems.push(`the centre of ${zone} lies under a banner`);
    }
    const dock = document.querySelector('[data-dock]');
    if (!dock) return { problems, figures };
    const scrolled = [...dock.querySelectorAll('*')].filter((el) => el.scrollHeight > el.clientHeight).map((el) => [el, el.scrollTop]);
    const controls = [...dock.querySelectorAll('button, input, select, [role="button"]')].filter(shown);
    figures.controls = controls.length;
    for (const el of controls) {
      el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = rect(el);
      const name = el.getAttribute('aria-label') || el.textContent.trim() || el.tagName;
      if (banners.some((b) => overlap(r, b))) problems.push(`${name} of the editor lies under a banner`);
      const hit = hitAt(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !el.contains(hit)) problems.push(`${name} of the editor is covered by ${hit?.tagName} ${hit?.className?.baseVal ?? hit?.className}`);
    }
    for (const [el, top] of scrolled) el.scrollTop = top;
    return { problems, figures };
  }

  /**
   * The drawing keeps at least `least` of the width it would have without the banners: the frame
   * would then fit the window by its own height alone (above the footer's 47 px).
   */
  function drawingRoom({ least = 0.5 } = {}) {
    const frame = document.querySelector('.frame');
    const room = document.querySelector('.notice-room');
    const scale = new DOMMatrix(getComputedStyle(frame).transform).a;
    const unit = rect(frame).width / (frame.offsetWidth * scale);
    const P = page();
    const height = frame.offsetHeight - (room ? room.offsetHeight : 0);
    const without = Math.min(P.width / unit / frame.offsetWidth, (P.height / unit - 47) / height);
    const kept = scale / without;
    const figures = { scale: round(scale), without: round(without), kept: round(kept), drawing: round(rect(drawing()).width) };
    return { problems: kept + 1e-6 < least ? [`the drawing keeps ${round(kept * 100)} % of its width beside the banners`] : [], figures };
  }

  /**
   * How far each stick knob is from its stick's rest point where the drawing shows it now (under
   * the focus zoom too), in drawing units: 0, 0 for a knob at rest in its well; `unit` is how
   * many screen units a drawing unit takes there (layout rounds boxes to a fraction of a pixel).
   */
  function knobs() {
    const svg = drawing();
    const { s, left, top, vb } = drawingScale(svg);
    const m = svg.querySelector('.scene').transform.baseVal.consolidate()?.matrix ?? { a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 };
    const figures = {};
    for (const knob of knobElements()) {
      const cap = knob.querySelector('.cap');
      const r = rect(cap);
      const [x, y] = [cap.cx.baseVal.value, cap.cy.baseVal.value];
      const rest = { x: left + (m.a * x + m.c * y + m.e - vb.x) * s, y: top + (m.b * x + m.d * y + m.f - vb.y) * s };
      figures[knob.dataset.knob] = {
        dx: round((r.left + r.width / 2 - rest.x) / (s * m.a)),
        dy: round((r.top + r.height / 2 - rest.y) / (s * m.d)),
        unit: round(s * m.a),
      };
    }
    return { problems: [], figures };
  }

  /**
   * Every zone takes the pointer wherever it is drawn on top (the zones are drawn in the art's
   * order), and that part is at least `least` of its area. Run with the scene at rest.
   */
  function hitAreas({ step = 2, least = 0.35 } = {}) {
    const problems = [];
    const calibration = hitCalibration();
    if (calibration) return { problems: [calibration], figures: {} };
    const svg = drawing();
    const { s, left, top } = drawingScale(svg);
    const zones = [...svg.querySelectorAll('[data-zone]')].filter((z) => !z.classList.contains('unavailable'));
    const knobCaps = knobElements().map((knob) => knob.querySelector('.cap'));
    const figures = {};
    const point = svg.createSVGPoint();
    const inside = (el, x, y) => {
      point.x = x;
      point.y = y;
      return el.isPointInFill(point);
    };
    // The drawing's points inside `shape` on a grid of `step`, each with what the pointer hits there.
    const pointsIn = function* (shape) {
      const box = shape.getBBox();
      const vb = svg.viewBox.baseVal;
      for (let y = box.y + step / 2; y < box.y + box.height; y += step)
        for (let x = box.x + step / 2; x < box.x + box.width; x += step)
          if (inside(shape, x, y)) yield { x, y, hit: () => hitAt(left + (x - vb.x) * s, top + (y - vb.y) * s) };
    };
    zones.forEach((zone, i) => {
      const later = [...zones.slice(i + 1), ...knobCaps];
      let area = 0;
      let own = 0;
      let hits = 0;
      for (const { x, y, hit } of pointsIn(zone)) {
        area++;
        if (later.some((other) => inside(other, x, y) || other.isPointInStroke(point))) continue;
        own++;
        if (hit() === zone) hits++;
      }
      const id = zone.dataset.zone;
      figures[id] = { area, own, hits };
      if (area === 0) problems.push(`${id} has no area`);
      else if (own / area < least) problems.push(`${id}: only ${Math.round((100 * own) / area)} % of it is drawn on top`);
      // Points on the zone's rim may fall to a neighbour's stroke; the rest must hit the zone.
      if (own > 0 && hits / own < 0.9) problems.push(`${id}: ${Math.round((100 * hits) / own)} % of where it shows takes the pointer`);
    });
    // Each knob, drawn over every zone, takes the pointer wherever its cap is.
    for (const cap of knobCaps) {
      const knob = cap.closest('[data-knob]');
      let area = 0;
      let hits = 0;
      for (const { hit } of pointsIn(cap)) {
        area++;
        if (knob.contains(hit())) hits++;
      }
      figures[knob.dataset.knob] = { area, hits };
      if (area === 0 || hits / area < 0.98) problems.push(`knob ${knob.dataset.knob}: ${Math.round((100 * hits) / area)} % of its cap takes the pointer`);
    }
    figures.hitScale = hitScale;
    return { problems, figures };
  }

  /** Boxes that must not overlap, given as pairs of selectors; an absent or hidden one is skipped. */
  function apart(pairs) {
    const problems = [];
    const figures = {};
    for (const [a, b] of pairs) {
      const ea = [...document.querySelectorAll(a)].filter(shown);
      const eb = [...document.querySelectorAll(b)].filter(shown);
      for (const x of ea)
        for (const y of eb) {
          const p = rect(x);
          const q = rect(y);
          const w = Math.min(p.right, q.right) - Math.max(p.left, q.left);
          const h = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
          figures[`${a} | ${b}`] = { w: round(w), h: round(h) };
          if (w > 0.5 && h > 0.5) problems.push(`${a} and ${b} overlap by ${round(w)} x ${round(h)}`);
        }
    }
    return { problems, figures };
  }

  /** Elements that must lie whole inside the window and on top (nothing covers their middle). */
  function onTop(selectors) {
    const calibration = hitCalibration();
    if (calibration) return { problems: [calibration], figures: {} };
    const problems = [];
    const P = page();
    for (const selector of selectors)
      for (const el of document.querySelectorAll(selector)) {
        if (!shown(el)) continue;
        const r = rect(el);
        if (r.left < -0.5 || r.top < -0.5 || r.right > P.width + 0.5 || r.bottom > P.height + 0.5)
          problems.push(`${selector} reaches outside the window: ${round(r.left)}, ${round(r.top)} to ${round(r.right)}, ${round(r.bottom)}`);
        // A box that lets the pointer through (a status line) is hit-tested as if it did not.
        const before = el.style.pointerEvents;
        el.style.pointerEvents = 'auto';
        for (const [fx, fy] of [[0.08, 0.5], [0.5, 0.5], [0.92, 0.5]]) {
          const hit = hitAt(r.left + r.width * fx, r.top + r.height * fy);
          if (!hit || !el.contains(hit)) {
            problems.push(`${selector} is covered at ${fx * 100} % of its width by ${hit?.tagName} ${hit?.className?.baseVal ?? hit?.className}`);
            break;
          }
        }
        el.style.pointerEvents = before;
      }
    return { problems, figures: {} };
  }

  /** Nothing in the dock scrolls sideways. */
  function noSideways() {
    const problems = [];
    const figures = {};
    const dock = document.querySelector('[data-dock]');
    if (!dock) return { problems: ['no dock'], figures };
    for (const el of [dock, ...dock.querySelectorAll('*')]) {
      const x = getComputedStyle(el).overflowX;
      if ((x === 'auto' || x === 'scroll') && el.scrollWidth > el.clientWidth + 1) {
        problems.push(`${el.className} scrolls sideways: ${el.scrollWidth} in ${el.clientWidth}`);
        figures[el.className] = [el.scrollWidth, el.clientWidth];
      }
    }
    return { problems, figures };
  }

  /** Every reachable element with a tooltip shows it whole inside the window. */
  async function tooltips(within = 'body') {
    const problems = [];
    const figures = {};
    const P = page();
    const tip = () => document.querySelector('.zq-tip');
    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const calibration = hitCalibration();
    if (calibration) return { problems: [calibration], figures: {} };
    for (const el of document.querySelector(within).querySelectorAll('[data-tip]')) {
      if (!shown(el)) continue;
      const r = rect(el);
      const hit = hitAt(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !el.contains(hit)) continue; // under something else: not reachable, not shown
      el.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
      for (let i = 0; i < 50 && !tip()?.classList.contains('shown'); i++) await wait(20);
      await wait(120); // its slide into place
      const t = tip();
      const text = el.getAttribute('data-tip');
      if (!t?.classList.contains('shown') || t.textContent !== text) problems.push(`no tooltip for ${text}`);
      else {
        const b = rect(t);
        figures[text] = [round(b.left), round(b.top), round(b.right), round(b.bottom)];
        if (b.left < -0.5 || b.top < -0.5 || b.right > P.width + 0.5 || b.bottom > P.height + 0.5)
          problems.push(`the tooltip "${text}" reaches outside the window: ${figures[text]} in ${round(P.width)} x ${round(P.height)}`);
      }
      el.dispatchEvent(new PointerEvent('pointerout', { bubbles: true }));
      document.body.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    }
    return { problems, figures };
  }

  return { focus, clearOfBanners, drawingRoom, knobs, hitAreas, apart, onTop, noSideways, tooltips };
})();
