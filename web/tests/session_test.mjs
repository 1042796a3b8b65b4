// A seeded random session on the page through real key presses and clicks:
// typing (refused and garbage text included), Calculate, Memory and Restore
// by button, key and menu, Save As and Open.  The same actions run on the
// native build's calculator (web_replay); after every action the boxes
// shown, the 26 field texts and the saved bytes must be equal.
//   node session_test.mjs --site DIR --replay TOOL [--actions N] [--seed S] [--file]
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Random, check, fail, launch, openPage, option, replay, serve, siteDir } from './support.mjs';

const kInputs = [1, 2, 3, 4, 7, 8, 9, 13, 14, 20];
const kTypical = { 1: [-30, 45], 2: [0, 100], 3: [0, 20], 4: [600, 1100], 7: [0, 1], 8: [0, 0.01],
                   9: [0, 1], 13: [0, 1100], 14: [150, 500], 20: [-150, 250] };
// Edges of the number grammar and of the checks, and air temperatures at and
// beyond the pole of the saturation vapour pressure.
const kEdgeTexts = ['+NAN', '-NAN', '1e999', '-1e999', '1e-999', '', '-', '+', '.', '-.', '１２',
  '３.５', '1２', 'abc', '12abc', '  12', '1.5.3', '0x10', 'inf', 'NAN', '1E-1', '1e2', '12e', '.5',
  '5.', '-0', '0', '100', '100.0000001', '1.01', '-240', '-237.3', '-237.4', '-243', '-273.15',
  '1e308', '-1e308', '1e-320', '150', '-5', '1,5', '0.126', '15.37'];
const kGarbage = '0123456789+-.eEINFAN ,１２';

function textFor(random, edit) {
  if (random.percent(65)) {
    const [lo, hi] = kTypical[edit];
    return (lo + (hi - lo) * random.next()).toFixed(random.below(5));
  }
  if (random.percent(70)) return random.pick(kEdgeTexts);
  let text = '';
  for (let n = random.below(6); n > 0; --n) text += random.pick([...kGarbage]);
  return text;
}

/// Damages a result file as a user's editor might: a line cut, a comma lost.
function damaged(random, bytes) {
  const lines = Buffer.from(bytes, 'hex').toString('latin1').split('\r\n');
  if (random.percent(50)) lines.length = random.below(lines.length);
  else lines[random.below(10)] = 'no comma';
  return Buffer.from(lines.join('\r\n'), 'latin1').toString('hex');
}

function makeActions(random, count) {
  const actions = [];
  const saved = [];
  for (let i = 0; i < count; ++i) {
    const r = random.below(100);
    if (r < 55) {
      const edit = random.pick(kInputs);
      actions.push({ kind: 'type', edit, text: textFor(random, edit) });
    } else if (r < 72) {
      actions.push({ kind: 'calculate', via: random.pick(['button', 'key', 'menu']) });
    } else if (r < 80) {
      actions.push({ kind: 'memorise', via: random.pick(['button', 'key', 'menu']) });
    } else if (r < 88) {
      actions.push({ kind: 'restore', via: random.pick(['button', 'key', 'menu']) });
    } else if (r < 94) {
      actions.push({ kind: 'save', via: random.percent(10) ? 'menu' : 'api' });
      saved.push(actions.length - 1);
    } else if (saved.length > 0) {
      actions.push({ kind: 'open', from: random.pick(saved), damage: random.percent(30),
                     via: random.percent(10) ? 'menu' : 'api', seed: random.below(1 << 30) });
    }
  }
  return actions;
}

/// The replay's lines of an action: typing gives one edit per key.
function replayLines(action, savedBytes) {
  if (action.kind === 'type') {
    if (action.text === '') return [`type\t${action.edit}\t`];
    const chars = [...action.text];
    return chars.map((_, n) => `type\t${action.edit}\t${chars.slice(0, n + 1).join('')}`);
  }
  if (action.kind === 'open') return [`open\t${action.bytes}\t${action.name}`];
  return [action.kind];
}

async function closeBoxes(page, boxes) {
  for (;;) {
    const box = await page.evaluate(() => {
      const dialog = document.querySelector('[role="alertdialog"]');
      return dialog && [dialog.querySelector('.caption').textContent,
                        dialog.querySelector('.message').textContent];
    });
    if (!box) return;
    boxes.push(box);
    await page.click('[role="alertdialog"] [data-command="ok"]');
  }
}

const kKeys = { calculate: 'Enter', memorise: 'm', restore: 'r' };
const kMenuItems = { calculate: 'menu-calculate', memorise: 'menu-memory', restore: 'menu-restore' };
const kButtons = { calculate: 'calculate', memorise: 'memory', restore: 'restore' };

async function perform(page, action, downloads) {
  const boxes = [];
  let saved;
  if (action.kind === 'type') {
    await page.click(`[data-edit="${action.edit}"]`);
    await page.keyboard.down('Control');
    await page.keyboard.press('a');
    await page.keyboard.up('Control');
    if (action.text === '') {
      await page.keyboard.press('Backspace');
      await closeBoxes(page, boxes);
    }
    for (const char of action.text) {
      await page.keyboard.type(char);
      await closeBoxes(page, boxes);
    }
  } else if (action.kind === 'save') {
    if (action.via === 'menu') {
      // Each download into a folder of its own: Chromium reuses a file name.
      const folder = mkdtempSync(join(downloads, 'save-'));
      await page.cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
      await page.click('[data-menu="file"] .menutitle');
      await page.click('[data-command="save-as"]');
      let files;
      while ((files = readdirSync(folder)).length !== 1 || files[0].endsWith('.crdownload')) {
        await new Promise((resolve) => setTimeout(resolve, 20));  // polls for the file, no fixed wait
      }
      check(files[0] === 'valdenta.csv', `Save As downloaded ${files[0]}`);
      saved = readFileSync(join(folder, files[0])).toString('hex');
    } else {
      saved = await page.evaluate(() => Array.from(window.valdenta.saveAsBytes(),
        (b) => b.toString(16).padStart(2, '0')).join(''));
    }
  } else if (action.kind === 'open') {
    if (action.via === 'menu') {
      const path = join(downloads, action.name);
      writeFileSync(path, Buffer.from(action.bytes, 'hex'));
      const opens = await page.evaluate(() => Number(document.body.dataset.opens || 0));
      const [chooser] = await Promise.all([
        page.waitForFileChooser(),
        page.click('[data-menu="file"] .menutitle').then(() => page.click('[data-command="open"]')),
      ]);
      await chooser.accept([path]);
      await page.waitForFunction((n) => Number(document.body.dataset.opens) > n, {}, opens);
    } else {
      await page.evaluate((hex) => window.valdenta.openBytes(
        Uint8Array.from(hex.match(/../g) || [], (h) => parseInt(h, 16))), action.bytes);
    }
    await closeBoxes(page, boxes);
  } else if (action.via === 'button') {
    await page.click(`[data-command="${kButtons[action.kind]}"]`);
  } else if (action.via === 'key') {
    await page.keyboard.down('Control');
    await page.keyboard.press(kKeys[action.kind]);
    await page.keyboard.up('Control');
  } else {
    await page.click('[data-menu="edit"] .menutitle');
    await page.click(`[data-command="${kMenuItems[action.kind]}"]`);
  }
  if (action.kind !== 'type' && action.kind !== 'open') await closeBoxes(page, boxes);
  const texts = await page.$$eval('input[data-edit]', (inputs) =>
    inputs.sort((a, b) => a.dataset.edit - b.dataset.edit).map((i) => i.value));
  return { boxes, texts, saved };
}

const seed = Number(option('seed', '20030912'));
const count = Number(option('actions', '2000'));
const random = new Random(seed);
const actions = makeActions(random, count);

// Open actions take their bytes from the native save they refer to.
const lines = [];
const ends = [];
let results = [];
for (const [i, action] of actions.entries()) {
  if (action.kind === 'open') {
    results = replay(lines);
    const savedBytes = results[ends[action.from] - 1].saved;
    action.bytes = action.damage ? damaged(new Random(action.seed), savedBytes) : savedBytes;
    // window.valdenta.openBytes() names the file as Save As does.
    action.name = action.via === 'menu' ? `session-${i}.csv` : 'valdenta.csv';
  }
  lines.push(...replayLines(action));
  ends.push(lines.length);
}
results = replay(lines);
if (process.env.VALDENTA_WEB_TRACE) writeFileSync(process.env.VALDENTA_WEB_TRACE, lines.join('\n'));
const expected = actions.map((_, i) => {
  const group = results.slice(i ? ends[i - 1] : 0, ends[i]);
  return { boxes: group.flatMap((r) => r.boxes), texts: group.at(-1).texts, saved: group.at(-1).saved };
});

const browser = await launch();
const site = siteDir();
const server = await serve(site);
const downloads = mkdtempSync(join(tmpdir(), 'valdenta-web-'));
try {
  const page = await openPage(browser, option('file') !== undefined ? `file://${site}/index.html` : server.url);
  page.cdp = await page.createCDPSession();
  const seen = { boxes: 0, saves: 0, opens: 0, mathBoxes: 0 };
  for (const [i, action] of actions.entries()) {
    if (process.env.VALDENTA_WEB_TRACE) console.error(i, JSON.stringify(action).slice(0, 120));
    const got = await perform(page, action, downloads);
    const want = expected[i];
    const context = () => `seed ${seed}, action ${i}: ${JSON.stringify(action).slice(0, 200)}`;
    if (JSON.stringify(got.boxes) !== JSON.stringify(want.boxes)) {
      fail(`${context()}\n  boxes ${JSON.stringify(got.boxes)}\n  native ${JSON.stringify(want.boxes)}`);
    }
    if (JSON.stringify(got.texts) !== JSON.stringify(want.texts)) {
      fail(`${context()}\n  texts  ${got.texts.join('|')}\n  native ${want.texts.join('|')}`);
    }
    if (action.kind === 'save' && got.saved !== want.saved) {
      fail(`${context()}: saved bytes differ\n  ${got.saved}\n  ${want.saved}`);
    }
    seen.boxes += got.boxes.length;
    seen.mathBoxes += got.boxes.filter((b) => b[0] === 'valdenta').length;
    seen.saves += action.kind === 'save';
    seen.opens += action.kind === 'open';
  }
  check(page.problems.length === 0, `console errors: ${page.problems.join('; ')}`);
  console.log(`seed ${seed}: ${actions.length} actions (${lines.length} replay steps) equal to the ` +
              `native calculator; ${seen.boxes} boxes (${seen.mathBoxes} math reports), ` +
              `${seen.saves} saves, ${seen.opens} opens`);
} finally {
  await browser.close();
  server.close();
}
