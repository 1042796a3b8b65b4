// The page as a static site, from a local server and from file://: it loads
// without a console error, has the window's 26 fields, buttons and Tab order,
// shows the math library's report and then the error box for an overflow,
// round-trips Save As and Open, keeps every field in a narrow window, and
// shows the About text.  Prints the time to ready and of Calculate.
//   node page_test.mjs --site DIR --replay TOOL
import { check, launch, openPage, replay, serve, siteDir } from './support.mjs';

const kInputs = [1, 2, 3, 4, 7, 8, 9, 13, 14, 20];

async function fieldTexts(page) {
  return page.$$eval('input[data-edit]', (inputs) =>
    inputs.sort((a, b) => a.dataset.edit - b.dataset.edit).map((i) => i.value));
}

async function checkPage(browser, url, label) {
  const started = Date.now();
  const page = await openPage(browser, url);
  const readyMillis = await page.evaluate(() => performance.now());
  const fields = await page.$$eval('input[data-edit]', (inputs) =>
    inputs.map((i) => [Number(i.dataset.edit), i.readOnly]));
  check(fields.length === 26, `${label}: ${fields.length} fields`);
  for (const [edit, readOnly] of fields) {
    check(readOnly === !kInputs.includes(edit), `${label}: field ${edit} read-only ${readOnly}`);
  }
  for (const command of ['calculate', 'memory', 'restore']) {
    check(await page.$(`button[data-command="${command}"]`), `${label}: no ${command} button`);
  }
  const [start] = replay(['restore']);
  check(JSON.stringify(await fieldTexts(page)) === JSON.stringify(start.texts),
        `${label}: start-up texts differ from the native calculator's`);

  // Tab order: the buttons, then the input fields top to bottom by group box.
  await page.focus('[data-command="calculate"]');
  const order = ['calculate'];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.dataset.edit ||
                                         document.activeElement.dataset.command));
  }
  check(order.join() === ['calculate', 'memory', 'restore', ...kInputs].join(),
        `${label}: Tab order ${order.join()}`);

  // An overflow of 10^x: the math library's report, then the error box.
  await page.click('[data-edit="1"]', { clickCount: 3 });
  await page.keyboard.type('-240');
  const calculateStarted = await page.evaluate(() => performance.now());
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  const native = replay(['type\t1\t-240', 'calculate'])[1].boxes;
  for (const [caption, message] of native) {
    const box = await page.waitForSelector('[role="alertdialog"]');
    const shown = await box.evaluate((d) => [d.querySelector('.caption').textContent,
                                              d.querySelector('.message').textContent]);
    check(shown[0] === caption && shown[1] === message,
          `${label}: box ${shown.join(': ')}, native ${caption}: ${message}`);
    await page.keyboard.press('Enter');  // the box's OK button has the focus
  }
  check(native.length === 2 && native[0][0] === 'valdenta', `${label}: the native boxes ${native}`);
  check(!(await page.$('[role="alertdialog"]')), `${label}: a box stays open`);

  // Calculate and refresh, timed in the page.
  await page.click('[data-edit="1"]', { clickCount: 3 });
  await page.keyboard.type('25');
  const calculateMillis = await page.evaluate(() => {
    const begin = performance.now();
    document.querySelector('[data-command="calculate"]').click();
    return performance.now() - begin;
  });
  void calculateStarted;

  // Save As and Open: the bytes go round unchanged through the reader.
  const saved = await page.evaluate(() => Array.from(window.valdenta.saveAsBytes()));
  const native2 = replay(['type\t1\t2', 'type\t1\t25', 'calculate', 'save']).at(-1);
  check(Buffer.from(saved).toString('hex') === native2.saved, `${label}: Save As bytes differ`);
  await page.click('[data-command="restore"]');
  await page.evaluate((bytes) => window.valdenta.openBytes(Uint8Array.from(bytes)), saved);
  check((await fieldTexts(page))[0] === '25.0', `${label}: Open did not restore Ta`);

  // About, as the window's.
  await page.click('[data-menu="help"] .menutitle');
  await page.click('[data-command="about"]');
  const about = await page.$eval('#about', (a) => !a.hidden && a.querySelector('.about').innerText);
  check(about === 'Valdenta\nVer. 0.1\n2003/09/12', `${label}: About says ${about}`);
  await page.keyboard.press('Enter');
  check(await page.$eval('#about', (a) => a.hidden), `${label}: About stays open`);

  // A tablet's narrow window: every field still shown, none cut off.
  await page.setViewport({ width: 400, height: 900 });
  const hidden = await page.$$eval('input[data-edit]', (inputs) => inputs.filter((i) => {
    const r = i.getBoundingClientRect();
    return r.width === 0 || r.right > window.innerWidth + 0.5 || r.left < 0;
  }).length);
  check(hidden === 0, `${label}: ${hidden} fields out of a 400 px window`);

  check(page.problems.length === 0, `${label}: ${page.problems.join('; ')}`);
  console.log(`${label}: ready after ${readyMillis.toFixed(0)} ms (page load to engine ready; ` +
              `${Date.now() - started} ms with the browser's start of the tab), ` +
              `Calculate and refresh ${calculateMillis.toFixed(2)} ms`);
  await page.close();
}

const browser = await launch();
const site = siteDir();
const server = await serve(site);
try {
  await checkPage(browser, server.url, 'http');
  await checkPage(browser, `file://${site}/index.html`, 'file');
} finally {
  await browser.close();
  server.close();
}
