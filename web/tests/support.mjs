// What the web edition's tests share: Chromium through puppeteer-core, a
// local static server for the site, the native replay, and a seeded random.
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';

export const kChromium = process.env.CHROMIUM || '/usr/bin/chromium';
export const kSkip = 77;

export function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

export function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

export function check(condition, message) {
  if (!condition) fail(message);
}

export async function puppeteer() {
  if (!existsSync(kChromium)) {
    console.log(`SKIP: no Chromium at ${kChromium} (apt-get install chromium)`);
    process.exit(kSkip);
  }
  const here = new URL('..', import.meta.url).pathname;
  const module = join(here, 'node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js');
  check(existsSync(module), 'puppeteer-core is not installed: run scripts/web --build');
  return (await import(module)).default;
}

export async function launch() {
  const driver = await puppeteer();
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-extensions'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await driver.launch({ executablePath: kChromium, args, protocolTimeout: 300000 });
  browser.on('disconnected', () => { if (!browser.closing) fail('Chromium ended during the test'); });
  const close = browser.close.bind(browser);
  browser.close = () => { browser.closing = true; return close(); };
  return browser;
}

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.txt': 'text/plain' };

/// Serves `root` on 127.0.0.1 at a free port; resolves to { url, close }.
export function serve(root) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(root, path.endsWith('/') ? `${path}index.html` : path);
    if (!file.startsWith(root) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': kTypes[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => server.close(),
  })));
}

export function siteDir() {
  const site = option('site');
  check(site && existsSync(join(site, 'index.html')), `no site at ${site}: run scripts/web --build`);
  return site;
}

/// Opens the page and waits until the engine is ready; console errors and
/// uncaught exceptions are collected in `page.problems`.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  page.problems = [];
  page.on('console', (m) => { if (m.type() === 'error') page.problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
  await page.setViewport({ width: 900, height: 900 });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 120000 });
  return page;
}

/// Runs the native replay on `lines`; one parsed JSON result per line.
export function replay(lines) {
  const tool = option('replay');
  check(tool && existsSync(tool), `no replay tool at ${tool}`);
  const run = spawnSync(tool, [], { input: lines.map((l) => `${l}\n`).join(''), maxBuffer: 1 << 30 });
  check(run.status === 0, `replay failed: ${run.stderr}`);
  return run.stdout.toString('utf8').trim().split('\n').map((l) => JSON.parse(l));
}

/// xorshift64*: the same sequence for a seed on every machine.
export class Random {
  constructor(seed) { this.state = BigInt(seed) || 1n; }
  next() {
    let x = this.state;
    x ^= x >> 12n; x ^= (x << 25n) & 0xffffffffffffffffn; x ^= x >> 27n;
    this.state = x;
    return Number(((x * 0x2545f4914f6cdd1dn) & 0xffffffffffffffffn) >> 11n) / 2 ** 53;
  }
  below(n) { return Math.floor(this.next() * n); }
  pick(items) { return items[this.below(items.length)]; }
  percent(p) { return this.next() * 100 < p; }
}

export { spawn };
