// The tests' SVG path peer, on svg-pathdata: a second reading of SVG path data.
//   node svg-path-peer.mjs <JSON array of path strings>
// prints, for each string, null when svg-pathdata refuses it, else its commands made absolute with
// H, V, S and T spelled out as L, C and Q, each arc as {arc: …, cubics: […]} (svg-pathdata's own
// conversion to cubic curves; none for an arc that ends where it starts), and every point rounded
// to 1e-9. Data with a number that isn't finite counts as refused.
import { SVGPathData, SVGPathDataTransformer } from 'svg-pathdata';

const T = SVGPathData;
const r = (v) => Math.round(v * 1e9) / 1e9;

function read(data) {
  let path;
  try {
    // H and V become lines; closes and curves whose points lie on a line stay as they are.
    path = new SVGPathData(data).toAbs().transform(SVGPathDataTransformer.NORMALIZE_HVZ(false, true, true, false)).normalizeST();
  } catch {
    return null;
  }
  if (path.commands.length === 0) return null;
  const numbers = ['x', 'y', 'x1', 'y1', 'x2', 'y2', 'rX', 'rY', 'xRot'];
  if (path.commands.some((c) => numbers.some((k) => k in c && !Number.isFinite(c[k])))) return null;
  const out = [];
  let start = { x: 0, y: 0 };
  let at = { x: 0, y: 0 };
  for (const c of path.commands) {
    switch (c.type) {
      case T.MOVE_TO:
        out.push({ kind: 'move', x: r(c.x), y: r(c.y) });
        start = at = { x: c.x, y: c.y };
        break;
      case T.LINE_TO:
        out.push({ kind: 'line', x: r(c.x), y: r(c.y) });
        at = { x: c.x, y: c.y };
        break;
      case T.CURVE_TO:
        out.push({ kind: 'cubic', x1: r(c.x1), y1: r(c.y1), x2: r(c.x2), y2: r(c.y2), x: r(c.x), y: r(c.y) });
        at = { x: c.x, y: c.y };
        break;
      case T.QUAD_TO:
        out.push({ kind: 'quad', x1: r(c.x1), y1: r(c.y1), x: r(c.x), y: r(c.y) });
        at = { x: c.x, y: c.y };
        break;
      case T.ARC: {
        // An arc ending where it starts draws nothing (svg-pathdata's conversion fails on it).
        const alone = c.x === at.x && c.y === at.y ? new SVGPathData([{ type: T.MOVE_TO, relative: false, x: 0, y: 0 }])
          : new SVGPathData([{ type: T.MOVE_TO, relative: false, x: at.x, y: at.y }, c]).aToC();
        const cubics = alone.commands.slice(1).map((k) =>
          k.type === T.CURVE_TO
            ? { kind: 'cubic', x1: r(k.x1), y1: r(k.y1), x2: r(k.x2), y2: r(k.y2), x: r(k.x), y: r(k.y) }
            : { kind: 'line', x: r(k.x), y: r(k.y) });
        out.push({ kind: 'arc', x: r(c.x), y: r(c.y), large: !!c.lArcFlag, sweep: !!c.sweepFlag, cubics });
        at = { x: c.x, y: c.y };
        break;
      }
      case T.CLOSE_PATH:
        out.push({ kind: 'close' });
        at = start;
        break;
      default:
        return null;
    }
  }
  return out;
}

const paths = JSON.parse(process.argv[2]);
process.stdout.write(JSON.stringify(paths.map(read)));
