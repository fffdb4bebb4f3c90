'use strict';
// The web panel: draws every panel from the state the server pushes, and
// sends presses, requests and recordings back through the HTTP API. The
// server owns the truth; this page only ever shows the latest state.

const maxTraceLines = 2000;
let latest = null;
let receivedAt = 0;
const sheets = new Map(); // panel id -> <link> of its style sheet
const drawn = new Map(); // panel id -> { signature, buttons: Map, values: Map }

const byId = (id) => document.getElementById(id);

// ---- How the page talks to the server ----
// The token comes in the URL's fragment, which the browser never sends. It
// is kept in this tab's session storage (per origin, so per server's port)
// and sent in a header on every request; no cookie carries it, as a cookie
// would go to every port of the host.
const tokenKey = 'vesk-token';

function takeToken() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const given = fragment.get('token');
  if (given) {
    sessionStorage.setItem(tokenKey, given);
    // Out of the address bar, the history and anything copied from it.
    history.replaceState(null, '', location.pathname + location.search);
  }
  return sessionStorage.getItem(tokenKey) || '';
}

const token = takeToken();

function call(path, options) {
  const headers = Object.assign({}, (options && options.headers) || {},
    { Authorization: 'Bearer ' + token });
  return fetch(path, Object.assign({}, options, { headers, cache: 'no-store' }));
}

async function post(path, body) {
  const res = await call(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body || {}),
  });
  let answer = {};
  try { answer = await res.json(); } catch (e) { answer = { error: res.statusText }; }
  // A 503 while the plug-in is down reports the plug-in down: it goes
  // once the plug-in is back, not a while after.
  if (!res.ok) notice(answer.error || ('HTTP ' + res.status),
    res.status === 503 ? 'whileDown' : '');
  return { ok: res.ok, status: res.status, body: answer };
}

// A style sheet fetched with the token, handed to a <link> as a blob, since
// a <link> cannot send a header.
async function fetchStyleSheet(path) {
  const res = await call(path);
  if (!res.ok) return null;
  return URL.createObjectURL(new Blob([await res.text()], { type: 'text/css' }));
}

// Server-sent events read from a fetch stream, which can send the header an
// EventSource cannot; each event goes to the handler named after it.
async function readEvents(handlers, onDown) {
  for (;;) {
    try {
      const res = await call('/events');
      if (!res.ok) {
        let why = 'HTTP ' + res.status;
        try { why = (await res.json()).error || why; } catch (e) { /* not JSON */ }
        onDown(why);
      } else {
        const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
        let buffer = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffer += value;
          for (let end; (end = buffer.indexOf('\n\n')) >= 0;) {
            const block = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            let name = 'message';
            const data = [];
            for (const line of block.split('\n')) {
              if (line.startsWith('event: ')) name = line.slice(7);
              else if (line.startsWith('data: ')) data.push(line.slice(6));
            }
            if (data.length && handlers[name]) handlers[name](data.join('\n'));
          }
        }
        onDown('');
      }
    } catch (e) {
      onDown('');
    }
    // The server sends the whole state again on the next stream.
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}
// ---- end of how the page talks ----

// The header's indicator: whether the page hears the server, and then what
// the plug-in is: live, down, or restarting.
const link = { connected: false, why: 'connecting\u2026', restarting: false };

function drawLink() {
  const box = byId('link');
  let text, cls;
  if (!link.connected) {
    text = link.why;
    cls = 'down';
  } else if (link.restarting) {
    text = 'restarting';
    cls = 'restarting';
  } else if (latest && !latest.alive) {
    text = 'down';
    cls = 'down';
  } else {
    text = 'live';
    cls = 'live';
  }
  box.textContent = text;
  box.className = 'link ' + cls;
}

function setLink(connected, why) {
  link.connected = connected;
  link.why = why;
  drawLink();
}

// kind 'whileDown': what it says holds only while the plug-in is down.
function notice(text, kind) {
  const box = byId('notice');
  box.textContent = text;
  box.hidden = false;
  box.dataset.kind = kind || '';
  clearTimeout(notice.timer);
  notice.timer = setTimeout(() => { box.hidden = true; }, 4000);
}

function endNotice(kind) {
  const box = byId('notice');
  if (box.hidden || box.dataset.kind !== kind) return;
  clearTimeout(notice.timer);
  box.hidden = true;
}

// A panel's style sheet is linked only when the state says it has one, so a
// panel without one costs no failed request.
function styleSheetFor(panel, loads) {
  let link = sheets.get(keyOf(panel));
  if (!panel.styleSheet) {
    if (link) {
      if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
      link.remove();
      sheets.delete(keyOf(panel));
    }
    return;
  }
  const href = '/api/panels/' + encodeURIComponent(panel.id) + '/style.css?load=' + loads;
  if (link && link.dataset.source === href) return;
  if (!link) {
    link = document.createElement('link');
    link.rel = 'stylesheet';
    document.head.appendChild(link);
    sheets.set(keyOf(panel), link);
  }
  link.dataset.source = href;
  fetchStyleSheet(href).then((blob) => {
    // A later load may have asked for a newer sheet meanwhile.
    if (!blob || link.dataset.source !== href) return;
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = blob;
  });
}

// An id that is not UTF-8 arrives shown, with its bytes in hex beside it:
// the bytes tell two such ids apart and go back with a press.
function keyOf(item) {
  return item.idBytes !== undefined ? 'x' + item.idBytes : 't' + item.id;
}

function pressBody(panel, c) {
  const body = {};
  if (panel.idBytes !== undefined) body.panelBytes = panel.idBytes; else body.panel = panel.id;
  if (c.idBytes !== undefined) body.controlBytes = c.idBytes; else body.control = c.id;
  return body;
}

// A panel is rebuilt only when its controls change; otherwise the same
// elements are updated, so nothing flickers and a click is never lost.
function signature(panel, loads) {
  return loads + '|' + panel.source + '|' + panel.controls.map((c) =>
    [keyOf(c), c.kind, c.label, c.row, c.column, c.for].join('\u0001')).join('\u0002');
}

function buildPanel(panel) {
  const box = document.createElement('section');
  box.className = 'panel';
  box.dataset.panel = panel.id;
  const title = document.createElement('h2');
  title.textContent = 'Panel ' + panel.id;
  const source = document.createElement('div');
  source.className = 'source';
  source.textContent = panel.source;
  const grid = document.createElement('div');
  grid.className = 'grid';
  const loose = document.createElement('div');
  loose.className = 'loose';
  box.append(title, source, grid, loose);

  const buttons = new Map();
  const values = new Map();
  const cells = new Map();
  // A control the panel file placed goes in the grid; the rest below it.
  const place = (cell, c) => {
    if (c.row && c.column) {
      cell.style.gridRow = String(c.row);
      cell.style.gridColumn = String(c.column);
      grid.append(cell);
    } else {
      loose.append(cell);
    }
  };
  const buttonCell = (c) => {
    const cell = document.createElement('div');
    cell.className = 'cell';
    const b = document.createElement('button');
    b.className = 'control';
    b.dataset.id = c.id;
    b.type = 'button';
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = c.label || c.id;
    const style = document.createElement('span');
    style.className = 'style-name';
    b.append(label, style);
    // A click dispatched by script reaches a disabled button too.
    b.addEventListener('click', () => {
      if (!b.disabled) post('/api/press', pressBody(panel, c));
    });
    cell.append(b);
    buttons.set(keyOf(c), b);
    cells.set(c.id, cell);
    return cell;
  };
  const valueCell = (c) => {
    const v = document.createElement('div');
    v.className = 'value';
    v.dataset.id = c.id;
    values.set(keyOf(c), v);
    const owner = c.for && cells.get(c.for);
    if (owner) { owner.append(v); return null; }
    // A value of its own: its label, with the value beside it, drawn as a
    // reading, not as something to press.
    const cell = document.createElement('div');
    cell.className = 'cell reading';
    const name = document.createElement('div');
    name.className = 'value-label';
    name.textContent = c.label || c.id;
    cell.append(name, v);
    return cell;
  };
  // Buttons first, so that a value drawn with its button finds it wherever
  // it sits in the file; then every cell in file order.
  const order = [];
  for (const c of panel.controls) if (c.kind === 'button') buttonCell(c);
  for (const c of panel.controls) {
    const cell = c.kind === 'button' ? cells.get(c.id) : valueCell(c);
    if (cell) order.push([cell, c]);
  }
  for (const [cell, c] of order) place(cell, c);
  if (!grid.childElementCount) grid.remove();
  if (!loose.childElementCount) loose.remove();
  return { box, buttons, values };
}

// live: the plug-in takes presses; a plug-in that is down takes none.
function updatePanel(view, panel, live) {
  for (const c of panel.controls) {
    if (c.kind === 'button') {
      const b = view.buttons.get(keyOf(c));
      b.disabled = !c.enabled || !live;
      if (c.style) b.dataset.style = c.style; else delete b.dataset.style;
      b.querySelector('.style-name').textContent = c.style || '';
      b.title = c.id + (c.style ? ' (' + c.style + ')' : '');
    } else {
      const v = view.values.get(keyOf(c));
      const shown = c.valueName !== undefined ? c.valueName : '';
      v.textContent = shown === '' ? '\u2013' : shown;
      v.title = (c.label || c.id) + ': value=' + (c.value !== undefined ? c.value : '(none)');
      v.dataset.value = c.value !== undefined ? c.value : '';
      v.classList.toggle('set', c.value !== undefined && c.value !== '0' && c.value !== '');
      v.classList.toggle('disabled', !c.enabled);
    }
  }
}

function drawPanels(state) {
  const host = byId('panels');
  const seen = new Set();
  for (const panel of state.panels) {
    const key = keyOf(panel);
    seen.add(key);
    styleSheetFor(panel, state.loads);
    const sig = signature(panel, state.loads);
    let view = drawn.get(key);
    if (!view || view.signature !== sig) {
      const built = buildPanel(panel);
      if (view) view.box.replaceWith(built.box); else host.append(built.box);
      view = Object.assign(built, { signature: sig });
      drawn.set(key, view);
    }
    updatePanel(view, panel, state.alive);
  }
  for (const [key, view] of drawn) {
    if (!seen.has(key)) { view.box.remove(); drawn.delete(key); }
  }
  for (const [key, link] of sheets) {
    if (!seen.has(key)) { link.remove(); sheets.delete(key); }
  }
}

function traceClass(line) {
  if (line.startsWith('>')) return 'call';
  if (line.includes('warning:')) return 'warn';
  if (line.includes('ERROR:') || line.includes('CRASH:') || line.startsWith('FAILED:')) return 'bad';
  return '';
}

function addTrace(lines, replace) {
  const pre = byId('trace');
  const follow = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  if (replace) pre.textContent = '';
  const chunk = document.createDocumentFragment();
  for (const line of lines) {
    const span = document.createElement('span');
    const cls = traceClass(line);
    if (cls) span.className = cls;
    span.textContent = line + '\n';
    chunk.append(span);
  }
  pre.append(chunk);
  while (pre.childNodes.length > maxTraceLines) pre.firstChild.remove();
  if (follow || replace) pre.scrollTop = pre.scrollHeight;
}

function drawTimers() {
  const list = byId('timers');
  list.textContent = '';
  if (!latest || !latest.timers.length) {
    const none = document.createElement('li');
    none.textContent = 'none running';
    list.append(none);
    return;
  }
  const passed = (performance.now() - receivedAt) * latest.speed;  // since the timers came
  for (const t of latest.timers) {
    const left = Math.max(0, t.dueInMs - passed);
    const item = document.createElement('li');
    item.dataset.timer = t.id;
    item.textContent = 'timer ' + t.id + ': every ' + (t.interval / 1000).toFixed(3) +
      ' s, next tick in ' + (left / 1000).toFixed(1) + ' s';
    const bar = document.createElement('div');
    bar.className = 'bar';
    bar.style.width = Math.min(100, (100 * left) / Math.max(1, t.interval)) + '%';
    item.append(bar);
    list.append(item);
  }
}

const faultTitles = {
  crash: 'The plug-in crashed',
  hang: 'The plug-in hung and was ended',
  lost: 'The plug-in\u2019s runner was lost',
  exception: 'The plug-in raised an exception',
};

function drawFault(fault) {
  byId('fault').hidden = !fault;
  byId('restart').classList.toggle('urgent', !!fault);
  if (!fault) return;
  byId('fault-title').textContent = faultTitles[fault.kind] || 'The plug-in failed';
  byId('fault-call').textContent = fault.call;
  // A runner that ended between calls failed in no call.
  byId('fault-during').hidden = !fault.call;
  byId('fault-cause').textContent = fault.cause;
}

function draw(state, lines, replace) {
  byId('module').textContent = state.module + '  (panels from ' + state.panelDirectory + ')' +
    (state.speed !== 1 ? '  clock \u00d7' + state.speed : '');
  drawFault(state.fault);
  const error = byId('error');
  const problem = state.error ||
    (state.alive || state.fault ? '' : 'The plug-in has no script object.');
  error.hidden = !problem;
  error.textContent = problem;
  document.body.classList.toggle('down', !state.alive);
  if (state.alive) endNotice('whileDown');
  drawLink();
  drawPanels(state);
  addTrace(lines, replace);
  drawTimers();
  const recording = state.recording;
  byId('record-start').disabled = !!recording;
  byId('record-stop').disabled = !recording;
  const status = byId('record-status');
  status.classList.toggle('bad', !recording && !!state.recordingCut);
  if (recording) status.textContent = 'recording to ' + recording;
  else if (state.recordingCut) status.textContent = 'the recording was cut short: ' +
    state.recordingCut;
  document.body.dataset.seq = state.seq;
}

// The page keeps the state as the last whole state it was sent, with every
// change since applied to it; the number of the next trace line tells a
// line it already has from a new one.
let traceNext = 0;

function applyWhole(state) {
  latest = state;
  receivedAt = performance.now();
  traceNext = state.traceFrom + state.trace.length;
  draw(latest, state.trace, true);
}

function applyChange(change) {
  if (!latest || change.seq <= latest.seq) return;
  for (const [name, value] of Object.entries(change)) {
    if (name !== 'controls' && name !== 'trace' && name !== 'traceFrom') latest[name] = value;
  }
  // Countdowns run from when their timers were last sent.
  if (change.timers) receivedAt = performance.now();
  for (const c of change.controls || []) latest.panels[c.panel].controls[c.index] = c.control;
  let lines = [];
  if (change.trace) {
    lines = change.trace.slice(Math.max(0, traceNext - change.traceFrom));
    traceNext = Math.max(traceNext, change.traceFrom + change.trace.length);
  }
  draw(latest, lines, false);
}

function connect() {
  readEvents({
    state: (data) => {
      applyWhole(JSON.parse(data));
      setLink(true, '');
    },
    change: (data) => applyChange(JSON.parse(data)),
  }, (why) => setLink(false, 'not connected: ' + (why || 'is vesk-host serve still running?')));
}

byId('request-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const r = await post('/api/request', { text: byId('request-text').value });
  if (r.ok) byId('request-reply').textContent =
    r.body.reply === null ? 'reply: null' : 'reply: ' + JSON.stringify(r.body.reply);
});

byId('record-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const file = byId('record-file').value.trim();
  if (!file) { notice('name the session file to record to, such as panel.session'); return; }
  await post('/api/record', { file, overwrite: byId('record-overwrite').checked });
});

byId('restart').addEventListener('click', async () => {
  const b = byId('restart');
  b.disabled = true;
  link.restarting = true;
  drawLink();
  try {
    const r = await post('/api/restart');
    if (r.ok) endNotice('whileDown');
  } finally {
    b.disabled = false;
    link.restarting = false;
    drawLink();
  }
});

byId('record-stop').addEventListener('click', async () => {
  const r = await post('/api/record/stop');
  if (r.ok) byId('record-status').textContent = 'recorded ' + r.body.recorded;
});

setInterval(drawTimers, 100);
connect();
