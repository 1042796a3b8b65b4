// The page: the window's fields, buttons, menus and boxes.  Every action goes
// to the engine (the desktop's calculator in WebAssembly); the page only shows
// the texts and boxes that the engine returns.

import createEngine from 'valdenta-engine';
import { drawSweep, drawSeries, chartPng, chartSvg } from './charts.js';
import './style.css';

// The fields of each group box, top to bottom, as the window places them.
const kGroups = [[1, 2, 3, 4, 5, 6], [7, 8, 9, 10, 11, 12], [13, 14, 15, 16, 17],
                 [18, 19, 20, 21, 26]];
const kBalance = [[22, ''], [23, '＝'], [24, '＋'], [25, '＋']];
// Tab order of the window: the three buttons (tabindex 1-3), then these.
const kInputTabOrder = [1, 2, 3, 4, 7, 8, 9, 13, 14, 20];
const kSaveName = 'valdenta.csv';

let engine;
let calc;
const fields = [];  // [edit] -> <input>

// ---- boxes -------------------------------------------------------------

const boxQueue = [];
let boxOpen = null;

function showBoxes(boxes) {
  for (const box of boxes) boxQueue.push(box);
  if (!boxOpen) nextBox();
}

function nextBox() {
  const box = boxQueue.shift();
  if (!box) {
    boxOpen = null;
    return;
  }
  const returnFocus = boxOpen ? boxOpen.returnFocus : document.activeElement;
  const modal = document.createElement('div');
  modal.className = 'modal';
  const dialog = document.createElement('div');
  dialog.className = 'dialog error';
  dialog.setAttribute('role', 'alertdialog');
  dialog.setAttribute('aria-modal', 'true');
  const caption = document.createElement('h2');
  caption.className = 'caption';
  caption.id = 'box-caption';
  caption.textContent = box.caption;
  const message = document.createElement('p');
  message.className = 'message';
  message.id = 'box-message';
  message.textContent = box.message;
  const ok = document.createElement('button');
  ok.type = 'button';
  ok.dataset.command = 'ok';
  ok.textContent = 'OK';
  dialog.setAttribute('aria-labelledby', 'box-caption');
  dialog.setAttribute('aria-describedby', 'box-message');
  dialog.append(caption, message, ok);
  modal.append(dialog);
  document.body.append(modal);
  boxOpen = { modal, returnFocus };
  ok.addEventListener('click', () => {
    modal.remove();
    if (boxQueue.length > 0) {
      nextBox();
    } else {
      boxOpen = null;
      if (returnFocus && returnFocus.focus) returnFocus.focus();
    }
  });
  ok.focus();
}

// Keys stay in an open box, as in a modal one.
document.addEventListener('keydown', (event) => {
  const modal = boxOpen ? boxOpen.modal : document.querySelector('.modal:not([hidden])');
  if (!modal) return;
  const button = modal.querySelector('button');
  if (event.key === 'Escape') {
    event.preventDefault();
    button.click();
  } else if (event.key === 'Tab' || !modal.contains(document.activeElement)) {
    event.preventDefault();
    button.focus();
  }
}, true);

// ---- the calculator ----------------------------------------------------

/// Shows the engine's texts: only fields whose text differs are written, so
/// that the caret of the field being typed in stays where it is.
function refresh() {
  const texts = calc.texts();
  for (let edit = 1; edit <= 26; ++edit) {
    if (fields[edit].value !== texts[edit - 1]) fields[edit].value = texts[edit - 1];
  }
}

function run(action) {
  const boxes = action();
  refresh();
  showBoxes(boxes);
}

const commands = {
  calculate: () => run(() => calc.calculate()),
  memory: () => run(() => calc.memorise()),
  restore: () => run(() => calc.restore()),
  open: () => document.getElementById('open-file').click(),
  'save-as': () => download(calc.saveAsBytes(), kSaveName, 'text/csv'),
  about: () => showAbout(),
  sweep: () => showPanel('sweep-panel'),
  series: () => showPanel('series-panel'),
};
commands['menu-calculate'] = commands.calculate;
commands['menu-memory'] = commands.memory;
commands['menu-restore'] = commands.restore;

let opens = 0;

function openBytes(bytes, name) {
  run(() => calc.openBytes(bytes, name));
  document.body.dataset.opens = String(++opens);  // for tests: this Open is done
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

async function readFile(file) {
  return new Uint8Array(await file.arrayBuffer());
}

// ---- building the window ----------------------------------------------

function makeField(edit, labels) {
  const input = document.createElement('input');
  input.type = 'text';
  input.dataset.edit = String(edit);
  input.id = `edit${edit}`;
  input.autocomplete = 'off';
  input.spellcheck = false;
  if (engine.isInputField(edit)) {
    input.tabIndex = 4 + kInputTabOrder.indexOf(edit);
    input.inputMode = 'decimal';
    input.addEventListener('input', () => run(() => calc.type(edit, input.value)));
  } else {
    input.readOnly = true;
    input.tabIndex = -1;
    input.className = 'output';
  }
  input.setAttribute('aria-label', labels[edit]);
  fields[edit] = input;
  return input;
}

function buildWindow() {
  const labels = engine.fieldLabels();
  kGroups.forEach((edits, i) => {
    const box = document.querySelector(`[data-group="${i + 1}"]`);
    for (const edit of edits) {
      const row = document.createElement('div');
      row.className = 'row';
      const label = document.createElement('label');
      label.htmlFor = `edit${edit}`;
      label.textContent = labels[edit];
      row.append(label, makeField(edit, labels));
      box.append(row);
    }
  });
  const balance = document.querySelector('[data-group="5"]');
  for (const [edit, symbol] of kBalance) {
    if (symbol) {
      const sign = document.createElement('span');
      sign.className = 'symbol';
      sign.textContent = symbol;
      balance.append(sign);
    }
    const cell = document.createElement('div');
    cell.className = 'cell';
    const label = document.createElement('label');
    label.htmlFor = `edit${edit}`;
    label.textContent = labels[edit];
    cell.append(makeField(edit, labels), label);
    balance.append(cell);
  }
}

// ---- menus -------------------------------------------------------------

function closeMenus() {
  for (const items of document.querySelectorAll('.menuitems')) items.hidden = true;
}

function setUpMenus() {
  for (const menu of document.querySelectorAll('.menu')) {
    const title = menu.querySelector('.menutitle');
    const items = menu.querySelector('.menuitems');
    title.addEventListener('click', (event) => {
      event.stopPropagation();
      const wasHidden = items.hidden;
      closeMenus();
      items.hidden = !wasHidden;
      if (!items.hidden) items.querySelector('button').focus();
    });
  }
  document.addEventListener('click', closeMenus);
}

// ---- keys --------------------------------------------------------------

const kMenuKeys = { f: 'file', e: 'edit', g: 'graph', h: 'help' };

function onKey(event) {
  if (boxOpen || document.querySelector('.modal:not([hidden])')) return;
  if (event.ctrlKey && !event.altKey && !event.shiftKey) {
    const key = event.key.toLowerCase();
    const command = { enter: 'calculate', m: 'memory', r: 'restore' }[key];
    if (command) {
      event.preventDefault();
      commands[command]();
    }
    return;
  }
  if (event.altKey && kMenuKeys[event.key.toLowerCase()]) {
    event.preventDefault();
    document.querySelector(`[data-menu="${kMenuKeys[event.key.toLowerCase()]}"] .menutitle`).click();
  } else if (event.key === 'Escape') {
    closeMenus();
  }
}

// ---- About ---------------------------------------------------------------

function showAbout() {
  const about = document.getElementById('about');
  const returnFocus = document.activeElement;
  about.hidden = false;
  const ok = about.querySelector('button');
  ok.onclick = () => {
    about.hidden = true;
    if (returnFocus && returnFocus.focus) returnFocus.focus();
  };
  ok.focus();
}

// ---- chart panels ----------------------------------------------------------

function showPanel(id) {
  const panel = document.getElementById(id);
  panel.hidden = false;
  panel.scrollIntoView({ block: 'nearest' });
  const first = panel.querySelector('select, input, button:not(.close)');
  if (first) first.focus();
}

let sweepResult = null;
let sweepChart = null;

function setUpSweep() {
  const select = document.getElementById('sweep-input');
  engine.inputTitles().forEach((title, i) => select.add(new Option(title, String(i))));
  const fillDefaults = () => {
    const [from, to, step] = engine.sweepDefaults(Number(select.value));
    document.getElementById('sweep-from').value = from;
    document.getElementById('sweep-to').value = to;
    document.getElementById('sweep-step').value = step;
  };
  select.addEventListener('change', fillDefaults);
  select.value = '2';  // wind speed, the usual first question
  fillDefaults();
  for (const id of ['sweep-from', 'sweep-to', 'sweep-step']) {
    document.getElementById(id).addEventListener('keydown', (event) => {
      if (event.key === 'Enter') commands['draw-sweep']();
    });
  }
  commands['draw-sweep'] = () => {
    const result = calc.sweep(Number(select.value), document.getElementById('sweep-from').value,
                              document.getElementById('sweep-to').value,
                              document.getElementById('sweep-step').value);
    const summary = document.getElementById('sweep-summary');
    if (result.problem) {
      summary.textContent = result.problem;
      return;
    }
    sweepResult = result;
    if (sweepChart) sweepChart.destroy();
    sweepChart = drawSweep(document.getElementById('sweep-chart'), result);
    summary.textContent = result.summary;
    for (const c of ['sweep-png', 'sweep-svg', 'sweep-csv']) {
      document.querySelector(`[data-command="${c}"]`).disabled = false;
    }
  };
  commands['sweep-png'] = async () => download(await chartPng([sweepChart]), 'sweep.png', 'image/png');
  commands['sweep-svg'] = () => download(chartSvg([sweepChart]), 'sweep.svg', 'image/svg+xml');
  commands['sweep-csv'] = () => download(sweepResult.csv, 'sweep.csv', 'text/csv');
  commands['close-sweep'] = () => { document.getElementById('sweep-panel').hidden = true; };
}

// The time series is computed in a worker, so that the page keeps answering;
// 中止 ends the worker.
let seriesWorker = null;
let seriesResult = null;
let seriesCharts = [];

function startSeriesWorker() {
  const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
  const worker = new Worker(url);
  URL.revokeObjectURL(url);
  return worker;
}

function setSeriesBusy(busy) {
  const progress = document.getElementById('series-progress');
  progress.hidden = !busy;
  if (busy) progress.removeAttribute('value');  // indeterminate until the worker tells
  document.querySelector('[data-command="series-cancel"]').hidden = !busy;
  document.getElementById('series-panel').dataset.busy = busy ? '1' : '';
}

function computeSeries(bytes, name) {
  if (seriesWorker) seriesWorker.terminate();
  const status = document.getElementById('series-status');
  document.getElementById('series-file-name').textContent = name;
  status.textContent = '計算しています...';
  setSeriesBusy(true);
  const started = performance.now();
  seriesWorker = startSeriesWorker();
  seriesWorker.onmessage = (event) => {
    if (event.data.progress) {
      const progress = document.getElementById('series-progress');
      const [read, total] = event.data.progress;
      progress.max = total;
      progress.value = read;
      return;
    }
    seriesWorker.terminate();
    seriesWorker = null;
    setSeriesBusy(false);
    const result = event.data;
    if (result.problem) {
      status.textContent = `${name} は batch の CSV としても気象庁のダウンロードとしても読めません: ${result.problem}`;
      return;
    }
    seriesResult = result;
    for (const chart of seriesCharts) chart.destroy();
    seriesCharts = drawSeries(document.getElementById('series-temperature'),
                              document.getElementById('series-flux'),
                              document.getElementById('series-daily'), result);
    let text = `${result.rows} 行を計算しました。`;
    if (result.failed > 0) text += `うち ${result.failed} 行は計算できませんでした。`;
    if (result.stations > 1) text += `${result.stations} 地点のうち、図は最初の地点 ${result.station} です。`;
    if (!result.hasTime) text += 'time 列がないため、時間の図は空です。';
    status.textContent = text;
    document.getElementById('series-panel').dataset.millis = String(Math.round(performance.now() - started));
    for (const c of ['series-png', 'series-svg', 'series-csv']) {
      document.querySelector(`[data-command="${c}"]`).disabled = false;
    }
  };
  seriesWorker.postMessage({ bytes, inputs: calc.inputs() });
}

function setUpSeries() {
  const fileInput = document.getElementById('series-file');
  commands['series-open'] = () => fileInput.click();
  fileInput.addEventListener('change', async () => {
    const file = fileInput.files[0];
    if (file) computeSeries(await readFile(file), file.name);
    fileInput.value = '';
  });
  commands['series-cancel'] = () => {
    if (seriesWorker) seriesWorker.terminate();
    seriesWorker = null;
    setSeriesBusy(false);
    document.getElementById('series-status').textContent = '中止しました。';
  };
  commands['series-png'] = async () => download(await chartPng(seriesCharts), 'series.png', 'image/png');
  commands['series-svg'] = () => download(chartSvg(seriesCharts), 'series.svg', 'image/svg+xml');
  commands['series-csv'] = () => download(seriesResult.csv, 'series.csv', 'text/csv');
  commands['close-series'] = () => { document.getElementById('series-panel').hidden = true; };
}

// ---- start -------------------------------------------------------------------

async function start() {
  engine = await createEngine();
  calc = new engine.Calculator();
  buildWindow();
  setUpMenus();
  setUpSweep();
  setUpSeries();
  document.addEventListener('click', (event) => {
    const target = event.target.closest('[data-command]');
    if (!target || target.dataset.command === 'ok' || target.dataset.command === 'about-ok') return;
    closeMenus();
    const command = commands[target.dataset.command];
    if (command) command();
  });
  document.addEventListener('keydown', onKey);
  document.getElementById('open-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) openBytes(await readFile(file), file.name);
    event.target.value = '';
  });
  // A file dropped on a chart panel goes to it; anywhere else it is opened.
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (!file) return;
    const bytes = await readFile(file);
    if (event.target.closest('#series-panel')) {
      computeSeries(bytes, file.name);
    } else {
      openBytes(bytes, file.name);
    }
  });
  refresh();
  window.valdenta = {
    saveAsBytes: () => calc.saveAsBytes(),
    openBytes: (bytes) => openBytes(bytes, kSaveName),
    texts: () => calc.texts(),
  };
  document.getElementById('loading').remove();
  document.querySelector('[data-command="calculate"]').focus();
  document.body.dataset.ready = '1';
  window.dispatchEvent(new Event('valdenta-ready'));
}

start();
