// The sweep and time-series charts with uPlot: the desktop charts' series,
// colours, axis titles and units.  uPlot draws 10^5-10^6 points on a canvas
// fast and is small (about 50 kB) and MIT-licensed; it is bundled into the
// site, never fetched.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';

const kStyles = {
  Ts: { label: '地表面温度 Ts', stroke: '#c03020', dash: [] },
  Ta: { label: '気温 Ta', stroke: '#2050b0', dash: [8, 4] },
  Rn: { label: '正味放射 Rn', stroke: '#202020', dash: [] },
  H: { label: '顕熱 H', stroke: '#d07000', dash: [8, 4] },
  LE: { label: '潜熱 LE', stroke: '#1060c0', dash: [2, 3] },
  G: { label: '地中伝導熱 G', stroke: '#209040', dash: [8, 3, 2, 3] },
  Evap: { label: '蒸発量 Evap', stroke: '#003090', dash: [] },
  Et0: { label: '基準蒸発散量 ET0 (FAO-56)', stroke: '#702090', dash: [8, 4] },
};
const kFluxTitle = '熱フラックス(W/m2)';

/// A failed point is a gap.
const gaps = (values) => Array.from(values, (v) => (Number.isFinite(v) ? v : null));

function size(container) {
  return { width: Math.max(container.clientWidth, 320), height: 300 };
}

function series(key, scale) {
  const style = kStyles[key];
  return { label: style.label, stroke: style.stroke, dash: style.dash, width: 2, scale, spanGaps: false };
}

function make(container, title, opts, data) {
  container.replaceChildren();
  const chart = new uPlot({ title, ...size(container), ...opts }, data, container);
  chart.valdentaTitle = title;
  container.valdentaChart = chart;  // for those who embed the page, and its tests
  return chart;
}

export function drawSweep(container, result) {
  return make(container, result.title, {
    scales: { x: { time: false }, temp: {}, flux: {} },
    axes: [
      { label: result.xTitle },
      { scale: 'temp', label: '地表面温度(℃)' },
      { scale: 'flux', label: kFluxTitle, side: 1, grid: { show: false } },
    ],
    series: [{ label: result.xTitle }, series('Ts', 'temp'), series('H', 'flux'),
             series('LE', 'flux'), series('Rn', 'flux')],
  }, [Array.from(result.x), gaps(result.Ts), gaps(result.H), gaps(result.LE), gaps(result.Rn)]);
}

/// The times are wall-clock seconds as written in the file: shown as they are.
const wallClock = (seconds) => uPlot.tzDate(new Date(seconds * 1000), 'Etc/UTC');

/// A fill of `colour` in the hatching of the desktop's bars: solid, diagonal
/// lines or a grid.
function hatch(ctx, colour, kind) {
  if (kind === 'solid') return colour;
  const tile = document.createElement('canvas');
  tile.width = tile.height = 8;
  const t = tile.getContext('2d');
  t.strokeStyle = colour;
  t.lineWidth = 1.5;
  t.beginPath();
  if (kind === 'diagonal') {
    t.moveTo(0, 8); t.lineTo(8, 0); t.moveTo(-4, 4); t.lineTo(4, -4); t.moveTo(4, 12); t.lineTo(12, 4);
  } else {
    t.moveTo(0, 4); t.lineTo(8, 4); t.moveTo(4, 0); t.lineTo(4, 8);
  }
  t.stroke();
  return ctx.createPattern(tile, 'repeat');
}

/// Where each part of the stacked bars starts and ends: as the desktop's
/// stacked bars, positive parts go up from zero and negative ones down.
function stacks(parts) {
  const up = new Array(parts[0].length).fill(0);
  const down = new Array(parts[0].length).fill(0);
  return parts.map((values) => Array.from(values, (v, i) => {
    const base = v >= 0 ? up : down;
    const from = base[i];
    base[i] += v;
    return [from, base[i]];
  }));
}

const kBarWidth = 0.8;  // of a day

/// uPlot paths for part `k` of the stacked bars: one rectangle per day.
const barPaths = (stack) => (u, seriesIdx, idx0, idx1) => {
  const path = new Path2D();
  const scale = u.series[seriesIdx].scale;
  for (let i = idx0; i <= idx1; ++i) {
    const left = u.valToPos(i - kBarWidth / 2, 'x', true);
    const right = u.valToPos(i + kBarWidth / 2, 'x', true);
    const top = u.valToPos(stack[i][1], scale, true);
    const bottom = u.valToPos(stack[i][0], scale, true);
    path.rect(left, Math.min(top, bottom), right - left, Math.abs(bottom - top));
  }
  return { stroke: path, fill: path };
};

const dateOf = (day) => new Date(day * 86400e3);
const range = (lo, hi) => uPlot.rangeNum(lo, hi, 0.1, true);

/// The daily sums: H, LE and G stacked in MJ/m2, Evap and ET0 as lines in mm
/// on the right, the dates under the bars (every n-th beyond twelve days).
function drawDaily(box, daily, where) {
  const days = Array.from(daily.day);
  const parts = [daily.H, daily.LE, daily.G];
  const stack = stacks(parts);
  const lows = stack.flatMap((part) => part.map(([from, to]) => Math.min(from, to)));
  const highs = stack.flatMap((part) => part.map(([from, to]) => Math.max(from, to)));
  const every = Math.max(1, Math.ceil(days.length / 12));
  const years = [dateOf(days[0]).getUTCFullYear(), dateOf(days[days.length - 1]).getUTCFullYear()];
  const bar = (key, kind, k) => ({
    label: kStyles[key].label,
    scale: 'mj',
    stroke: kStyles[key].stroke,
    fill: (u) => hatch(u.ctx, kStyles[key].stroke, kind),
    width: 1,
    paths: barPaths(stack[k]),
    points: { show: false },
  });
  const lines = [series('Evap', 'mm')];
  const data = [days.map((_, i) => i), ...parts.map((v) => Array.from(v)), gaps(daily.evap)];
  if (daily.hasEt0) {
    lines.push(series('Et0', 'mm'));
    data.push(gaps(daily.et0));
  }
  const chart = make(box, `日積算エネルギー(顕熱・潜熱・地中伝導熱の積み上げ)と日蒸発量${where}`, {
    scales: {
      x: { time: false, range: () => [-0.5, days.length - 0.5] },
      mj: { range: () => range(Math.min(0, ...lows), Math.max(0, ...highs)) },
      mm: { range: (u, lo, hi) => range(Math.min(0, lo ?? 0), Math.max(0, hi ?? 0)) },
    },
    legend: { markers: { fill: (u, i) => u.series[i].stroke() } },
    axes: [
      {
        label: years[0] === years[1] ? `日付 (${years[0]}年)` : `日付 (${years[0]}～${years[1]}年)`,
        splits: () => days.map((_, i) => i).filter((i) => i % every === 0),
        values: (u, splits) => splits.map((i) => {
          const date = dateOf(days[i]);
          return `${date.getUTCMonth() + 1}/${date.getUTCDate()}`;
        }),
        grid: { show: false },
      },
      { scale: 'mj', label: '日積算(MJ/m2)' },
      { scale: 'mm', label: '日蒸発量(mm)', side: 1, grid: { show: false } },
    ],
    series: [{ label: '日付' }, bar('H', 'solid', 0), bar('LE', 'diagonal', 1), bar('G', 'grid', 2),
             ...lines],
  }, data);
  chart.valdentaStacks = stack;
  return chart;
}

export function drawSeries(temperatureBox, fluxBox, dailyBox, result) {
  const where = result.stations > 1 || result.station ? ` (${result.station})` : '';
  const time = Array.from(result.time);
  const timeAxis = { label: '時刻' };
  const temperatures = make(temperatureBox, `気温と地表面温度${where}`, {
    tzDate: wallClock,
    axes: [timeAxis, { label: '温度(℃)' }],
    series: [{ label: '時刻' }, series('Ta', 'y'), series('Ts', 'y')],
  }, [time, gaps(result.Ta), gaps(result.Ts)]);
  const fluxes = make(fluxBox, `熱収支の各項${where}`, {
    tzDate: wallClock,
    axes: [timeAxis, { label: kFluxTitle }],
    series: [{ label: '時刻' }, series('Rn', 'y'), series('H', 'y'), series('LE', 'y'), series('G', 'y')],
  }, [time, gaps(result.Rn), gaps(result.H), gaps(result.LE), gaps(result.G)]);
  if (result.daily.day.length === 0) {
    dailyBox.replaceChildren();
    return [temperatures, fluxes];
  }
  return [temperatures, fluxes, drawDaily(dailyBox, result.daily, where)];
}

/// The charts one below the other as a PNG, their titles and legends drawn in.
export async function chartPng(charts) {
  const ratio = window.devicePixelRatio || 1;
  const parts = charts.map((chart) => chart.ctx.canvas);
  const titleHeight = 28 * ratio;
  const legendHeight = 24 * ratio;
  const width = Math.max(...parts.map((c) => c.width));
  const height = parts.reduce((h, c) => h + c.height + titleHeight + legendHeight, 0);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, width, height);
  let top = 0;
  charts.forEach((chart, i) => {
    ctx.fillStyle = '#000';
    ctx.font = `${14 * ratio}px sans-serif`;
    ctx.textAlign = 'center';
    ctx.fillText(chart.valdentaTitle, width / 2, top + 20 * ratio);
    top += titleHeight;
    ctx.drawImage(parts[i], 0, top);
    top += parts[i].height;
    let left = 10 * ratio;
    ctx.textAlign = 'left';
    ctx.font = `${12 * ratio}px sans-serif`;
    chart.series.slice(1).forEach((s) => {
      ctx.fillStyle = s._stroke || s.stroke();
      ctx.fillRect(left, top + 8 * ratio, 16 * ratio, 3 * ratio);
      ctx.fillStyle = '#000';
      ctx.fillText(s.label, left + 20 * ratio, top + 14 * ratio);
      left += ctx.measureText(s.label).width + 40 * ratio;
    });
    top += legendHeight;
  });
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
}

const escapeXml = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

/// One part of the stacked bars as SVG rectangles.
function svgBars(chart, s, stack) {
  const stroke = s._stroke || s.stroke();
  return stack.map(([from, to], i) => {
    const left = chart.valToPos(i - kBarWidth / 2, 'x');
    const right = chart.valToPos(i + kBarWidth / 2, 'x');
    const top = Math.min(chart.valToPos(from, s.scale), chart.valToPos(to, s.scale));
    const height = Math.abs(chart.valToPos(from, s.scale) - chart.valToPos(to, s.scale));
    return `<rect x="${left.toFixed(1)}" y="${top.toFixed(1)}" width="${(right - left).toFixed(1)}" ` +
           `height="${height.toFixed(1)}" fill="${stroke}" fill-opacity="0.6" stroke="${stroke}"/>`;
  }).join('');
}

/// The charts as SVG: each series a polyline (broken at gaps) in the chart's
/// own scales, with the plot frame, the axis labels and the legend.
export function chartSvg(charts) {
  const parts = [];
  let top = 0;
  let width = 0;
  for (const chart of charts) {
    const { left, top: plotTop, width: plotWidth, height: plotHeight } = chart.bbox;
    const ratio = window.devicePixelRatio || 1;
    const [x0, y0, w, h] = [left / ratio, plotTop / ratio, plotWidth / ratio, plotHeight / ratio];
    const chartWidth = chart.width;
    width = Math.max(width, chartWidth);
    parts.push(`<g transform="translate(0,${top})">`);
    parts.push(`<text x="${chartWidth / 2}" y="20" text-anchor="middle" font-size="14">${escapeXml(chart.valdentaTitle)}</text>`);
    parts.push(`<rect x="${x0}" y="${y0 + 28}" width="${w}" height="${h}" fill="none" stroke="#888"/>`);
    chart.series.slice(1).forEach((s, k) => {
      const xs = chart.data[0];
      const ys = chart.data[k + 1];
      const stack = chart.valdentaStacks && chart.valdentaStacks[k];
      if (stack) {
        parts.push(`<g transform="translate(${x0},${y0 + 28})">${svgBars(chart, s, stack)}</g>`);
        return;
      }
      let path = '';
      let pen = 'M';
      for (let i = 0; i < xs.length; ++i) {
        if (ys[i] == null) {
          pen = 'M';
          continue;
        }
        const px = chart.valToPos(xs[i], 'x');
        const py = chart.valToPos(ys[i], s.scale);
        path += `${pen}${px.toFixed(1)},${(py + 28).toFixed(1)}`;
        pen = 'L';
      }
      const stroke = s._stroke || s.stroke();
      const dash = s.dash && s.dash.length ? ` stroke-dasharray="${s.dash.join(' ')}"` : '';
      parts.push(`<g transform="translate(${x0},${y0})"><path d="${path}" fill="none" stroke="${stroke}" stroke-width="2"${dash}/></g>`);
    });
    chart.axes.forEach((axis, k) => {
      if (!axis.label) return;
      const horizontal = k === 0;
      const x = horizontal ? x0 + w / 2 : (axis.side === 1 ? x0 + w + 50 : 14);
      const y = horizontal ? y0 + h + 28 + 45 : y0 + 28 + h / 2;
      const rotate = horizontal ? '' : ` transform="rotate(-90 ${x} ${y})"`;
      parts.push(`<text x="${x}" y="${y}" text-anchor="middle" font-size="12"${rotate}>${escapeXml(axis.label)}</text>`);
    });
    let legendLeft = 10;
    const legendTop = y0 + h + 28 + 70;
    chart.series.slice(1).forEach((s) => {
      const stroke = s._stroke || s.stroke();
      parts.push(`<rect x="${legendLeft}" y="${legendTop - 6}" width="16" height="3" fill="${stroke}"/>`);
      parts.push(`<text x="${legendLeft + 20}" y="${legendTop}" font-size="12">${escapeXml(s.label)}</text>`);
      legendLeft += 20 + s.label.length * 12 + 20;
    });
    parts.push('</g>');
    top += legendTop + 20;
  }
  return `<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${top}" font-family="sans-serif">\n<rect width="100%" height="100%" fill="#fff"/>\n${parts.join('\n')}\n</svg>\n`;
}
