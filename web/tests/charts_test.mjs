// The charts: the sweep drawn from the fields' inputs, the weather agency's
// download as a time series, a year of hourly rows computed in the worker
// while the page keeps answering and its progress bar moves, and the charts
// saved as PNG and SVG.
// Screenshots of both panels go to --shots, to be looked at.
//   node charts_test.mjs --site DIR --examples DIR --shots DIR
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { check, launch, openPage, option, serve, siteDir } from './support.mjs';

/// Pixels of the chart's canvas in `colour` (the series' stroke).
async function pixelsOf(page, selector, colour) {
  return page.$eval(selector, (box, rgb) => {
    const canvas = box.querySelector('canvas');
    if (!canvas) return 0;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - rgb[0]) < 8 && Math.abs(data[i + 1] - rgb[1]) < 8 &&
          Math.abs(data[i + 2] - rgb[2]) < 8 && data[i + 3] > 200) ++count;
    }
    return count;
  }, colour);
}

const kTs = [0xc0, 0x30, 0x20];
const kRn = [0x20, 0x20, 0x20];
const kH = [0xd0, 0x70, 0x00];
const kLE = [0x10, 0x60, 0xc0];
const kG = [0x20, 0x90, 0x40];

async function newDownload(downloads, before, suffix) {
  for (;;) {
    const file = readdirSync(downloads).find((f) => !before.has(f) && f.endsWith(suffix));
    if (file) return readFileSync(join(downloads, file));
    await new Promise((resolve) => setTimeout(resolve, 20));  // polls, no fixed wait
  }
}

/// One year of hourly rows in batch CSV, `years` times over.
function hourlyYear(years) {
  const lines = ['time,station,Ta,Rh,U,P,Sd,Ld'];
  const start = Date.UTC(2023, 0, 1);
  for (let h = 0; h < 8760 * years; ++h) {
    const t = new Date(start + h * 3600e3).toISOString().slice(0, 16);
    const day = Math.sin((2 * Math.PI * (h % 24 - 6)) / 24);
    const season = Math.sin((2 * Math.PI * (h / 24 - 100)) / 365);
    lines.push(`${t},ST0001,${(15 + 10 * season + 5 * day).toFixed(1)},${(70 - 15 * day).toFixed(1)},` +
               `${(2 + Math.abs(day)).toFixed(1)},1005.0,${Math.max(0, 800 * day).toFixed(1)},330.0`);
  }
  return `${lines.join('\n')}\n`;
}

/// The daily chart of the month: its series as the desktop's, and its bars
/// the day's energy of the hourly fluxes drawn above (each hour 3600 s).
async function checkDaily(page) {
  const { labels, title, days, bars, rows } = await page.evaluate(() => {
    const daily = document.getElementById('series-daily').valdentaChart;
    const flux = document.getElementById('series-flux').valdentaChart;
    return {
      labels: daily.series.slice(1).map((s) => s.label),
      title: daily.valdentaTitle,
      days: daily.data[0].length,
      bars: daily.data.slice(1, 4).map((values) => Array.from(values)),
      rows: [flux.data[0], flux.data[2], flux.data[3], flux.data[4]].map((values) => Array.from(values)),
    };
  });
  check(JSON.stringify(labels) === JSON.stringify(['顕熱 H', '潜熱 LE', '地中伝導熱 G', '蒸発量 Evap']),
        `daily series: ${labels}`);
  check(title.startsWith('日積算エネルギー(顕熱・潜熱・地中伝導熱の積み上げ)と日蒸発量'), `daily title: ${title}`);
  const [time, ...fluxes] = rows;
  // A row's time ends its hour: the hour ending at 24:00 is its day's last, as in --daily.
  const dayOf = time.map((t) => Math.floor((t - 1) / 86400));
  const firstDay = dayOf[0];
  const dayCount = dayOf[dayOf.length - 1] - firstDay + 1;
  check(days === dayCount && days >= 31, `daily chart of ${days} days, the rows span ${dayCount}`);
  ['H', 'LE', 'G'].forEach((name, k) => {
    const expected = new Array(dayCount).fill(0);
    dayOf.forEach((day, i) => { expected[day - firstDay] += fluxes[k][i] * 3600 / 1e6; });
    const worst = Math.max(...expected.map((e, d) => Math.abs(bars[k][d] - e) / Math.max(1, Math.abs(e))));
    check(worst < 1e-9, `daily ${name} differs from the hourly fluxes by ${worst}`);
  });
  for (const [colour, name] of [[kH, 'H'], [kLE, 'LE'], [kG, 'G']]) {
    check(await pixelsOf(page, '#series-daily', colour) > 200, `the daily chart has no ${name} bars`);
  }
  return days;
}

async function openSeries(page, path) {
  const [chooser] = await Promise.all([
    page.waitForFileChooser(),
    page.click('[data-command="series-open"]'),
  ]);
  await chooser.accept([path]);
}

const browser = await launch();
const site = siteDir();
const server = await serve(site);
const shots = option('shots', mkdtempSync(join(tmpdir(), 'valdenta-shots-')));
mkdirSync(shots, { recursive: true });
const downloads = mkdtempSync(join(tmpdir(), 'valdenta-web-'));
try {
  const page = await openPage(browser, server.url);
  await page.setViewport({ width: 1000, height: 1400 });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

  // The window after Calculate with the built-in defaults (docs/web.png).
  await page.click('[data-command="calculate"]');
  await (await page.$('#window')).screenshot({ path: join(shots, 'web.png') });

  // The sweep of the wind speed, from the default inputs.
  await page.click('[data-menu="graph"] .menutitle');
  await page.click('[data-command="sweep"]');
  await page.click('[data-command="draw-sweep"]');
  await page.waitForSelector('#sweep-chart canvas');
  const sweepSummary = await page.$eval('#sweep-summary', (p) => p.textContent);
  check(sweepSummary === '41 点を計算しました。', `sweep summary: ${sweepSummary}`);
  check(await pixelsOf(page, '#sweep-chart', kTs) > 200, 'the sweep has no Ts line');
  check(await pixelsOf(page, '#sweep-chart', kRn) > 200, 'the sweep has no Rn line');
  const title = await page.$eval('#sweep-chart .u-title', (t) => t.textContent);
  check(title === '感度分析: 風速(m/s) を変えたとき', `sweep title: ${title}`);
  await (await page.$('#sweep-panel')).screenshot({ path: join(shots, 'web-sweep.png') });
  let before = new Set(readdirSync(downloads));
  await page.click('[data-command="sweep-png"]');
  const png = await newDownload(downloads, before, '.png');
  check(png.subarray(1, 4).toString() === 'PNG' && png.length > 5000, 'the sweep PNG');
  before = new Set(readdirSync(downloads));
  await page.click('[data-command="sweep-svg"]');
  const svg = (await newDownload(downloads, before, '.svg')).toString();
  check(svg.includes('<path d="M') && svg.includes('地表面温度 Ts'), 'the sweep SVG');

  // The agency's download: a month of hourly rows at one station.
  await page.click('[data-menu="graph"] .menutitle');
  await page.click('[data-command="series"]');
  await openSeries(page, join(option('examples'), 'jma-hourly-2024-08.csv'));
  await page.waitForFunction(() => /行を計算しました/.test(document.getElementById('series-status').textContent));
  const status = await page.$eval('#series-status', (p) => p.textContent);
  check(status.startsWith('744 行を計算しました。'), `series status: ${status}`);
  check(await pixelsOf(page, '#series-temperature', kTs) > 200, 'the series has no Ts line');
  check(await pixelsOf(page, '#series-flux', kRn) > 200, 'the series has no Rn line');
  const days = await checkDaily(page);
  before = new Set(readdirSync(downloads));
  await page.click('[data-command="series-svg"]');
  const seriesSvg = (await newDownload(downloads, before, '.svg')).toString();
  const bars = seriesSvg.match(/<rect [^>]*fill-opacity/g) || [];
  check(bars.length === 3 * days, `the series SVG has ${bars.length} bars for ${days} days`);
  await (await page.$('#series-panel')).screenshot({ path: join(shots, 'web-series.png') });

  // A year of hourly rows in the worker: the page answers while it computes.
  // A machine fast enough to finish before the page is asked gets more years.
  let answered = false;
  let yearMillis;
  for (let years = 1; !answered && years <= 64; years *= 4) {
    const path = join(downloads, `year-${years}.csv`);
    writeFileSync(path, hourlyYear(years));
    await openSeries(page, path);
    await page.waitForSelector('#series-panel[data-busy="1"]');
    answered = await page.evaluate(() => {
      const busy = document.getElementById('series-panel').dataset.busy === '1';
      document.querySelector('[data-command="restore"]').click();  // the main thread answers
      return busy && document.querySelector('[data-edit="5"]').value === '***';
    });
    await page.waitForFunction(() => document.getElementById('series-panel').dataset.busy === '');
    const text = await page.$eval('#series-status', (p) => p.textContent);
    check(text.startsWith(`${8760 * years} 行を計算しました。`), `series status: ${text}`);
    if (years === 1) yearMillis = await page.$eval('#series-panel', (p) => Number(p.dataset.millis));
    // The bar told how far the worker read, up to the whole file.
    const [value, max] = await page.$eval('#series-progress', (p) => [p.value, p.max]);
    check(max === statSync(path).size && value === max, `progress ${value} of ${max}`);
  }
  check(answered, 'the page never answered while the worker computed');
  check(await pixelsOf(page, '#series-flux', kRn) > 200, 'the year has no Rn line');
  check(page.problems.length === 0, page.problems.join('; '));
  console.log(`charts drawn; 8760 hourly rows computed in the worker and charted in ${yearMillis} ms; ` +
              `screenshots in ${shots}`);
} finally {
  await browser.close();
  server.close();
}
