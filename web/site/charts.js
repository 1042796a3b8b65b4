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

export function drawSeries(temperatureBox, fluxBox, result) {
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
  return [temperatures, fluxes];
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
