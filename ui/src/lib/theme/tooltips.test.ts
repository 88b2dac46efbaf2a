import { describe, expect, it } from 'vitest';
import { placeTip } from './tooltips';

describe('tooltip placement in a 400 x 300 window', () => {
  const at = (left: number, top: number, width = 40, height = 20) => ({ left, top, right: left + width, bottom: top + height });
  it.each([
    ['below, left-aligned', at(100, 100), false, { left: 100, top: 125, above: false }],
    ['below, right-aligned', at(100, 100), true, { left: 40, top: 125, above: false }],
    ['kept inside on the right', at(350, 100), false, { left: 296, top: 125, above: false }],
    ['kept inside on the left', at(10, 100), true, { left: 4, top: 125, above: false }],
    ['above at the window foot', at(100, 270), false, { left: 100, top: 235, above: true }],
    ['below when there is no room above either', at(100, 20, 40, 260), false, { left: 100, top: 285, above: false }],
  ])('%s', (_, anchor, end, place) => {
    expect(placeTip(anchor, 100, 30, end, 400, 300, 5, 4)).toEqual(place);
  });
});
