// Text widths by character: the labels of a layer share few characters, and measuring each of 20 000 labels
// whole takes the engine ~0.4 s. A label's width is taken as the sum of its characters' advances (kerning
// left out: it changes a label's width by a pixel at most).

export function textMeasurer(ctx) {
  const bmp = new Float64Array(65536).fill(-1); // by UTF-16 unit, outside the surrogates
  const astral = new Map(); // characters beyond it (emoji), by their pair
  return (text) => {
    let w = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const ch = text.slice(i, i + 2);
        let a = astral.get(ch);
        if (a === undefined) astral.set(ch, (a = ctx.measureText(ch).width));
        w += a;
        i++;
        continue;
      }
      let a = bmp[c];
      if (a < 0) a = bmp[c] = ctx.measureText(text[i]).width;
      w += a;
    }
    return w;
  };
}
