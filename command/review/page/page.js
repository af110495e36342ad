// The review page: the state from the command, the timeline drawn on a
// canvas, the problems, the frame's pictures and the one-key corrections.
'use strict';

const token = document.body.dataset.token;
const MEASURED = 1, STRIPED = 2, USED_STRIPED = 4, KEPT = 8, FOLLOWS = 16, HAS_CADENCE = 32, OVERRIDDEN = 64;
const PHASE_COLOURS = ['#8e24aa', '#1e88e5', '#00897b', '#c0ca33', '#f4511e'];

let st = null;          // the state, as /api/state gives it
let cur = 0;            // the frame shown
let view = { start: 0, span: 500 };
let fitted = true;
let problemAt = -1;     // the problem last gone to
let stepStarted = 0;    // when the frame last changed, for the step's time
window.cadenzoStepMs = [];  // how long each step took to show its pictures

const $ = (id) => document.getElementById(id);

function api(path, params) {
  const q = new URLSearchParams(params || {});
  q.set('t', token);
  return 'api/' + path + '?' + q.toString();
}

async function call(path, params, method) {
  const res = await fetch(api(path, params), { method: method || 'GET', headers: { 'X-Cadenzo-Token': token } });
  if (!res.ok) throw new Error((await res.text()).trim() || res.statusText);
  return res.json();
}

function frames() { return st ? st.bits.length : 0; }
function clampFrame(f) { return Math.max(0, Math.min(frames() - 1, f | 0)); }

function timeOf(f) {
  const s = f * st.inputRate[1] / st.inputRate[0];
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = (s % 60).toFixed(2).padStart(5, '0');
  return (h > 0 ? h + ':' + String(m).padStart(2, '0') : String(m)) + ':' + sec;
}

function forcedOf(f) {
  for (const [frame, striped, kept] of st.forcedFrames) if (frame === f) return { striped, kept };
  return null;
}
function forcedPhaseOf(g) {
  for (const [group, phase] of st.forcedGroups) if (group === g) return phase;
  return -1;
}

// ------------------------------------------------------------ the state

async function loadState() {
  st = await call('state');
  $('title').textContent = 'cadenzo review: ' + st.input;
  const rate = st.outputRate[1] === 1 ? st.outputRate[0] : (st.outputRate[0] / st.outputRate[1]).toFixed(3);
  $('summary').textContent = frames() + ' frames, ' + st.width + 'x' + st.height + ', out at ' + rate +
      ' fps, ' + (st.tracked ? 'cadence tracked' : 'cadence of the filter') + ', threshold ' + st.threshold +
      ', ' + (st.topFieldFirst ? 'top' : 'bottom') + ' field first';
  const saved = $('saved');
  saved.textContent = st.unsaved ? 'not saved' : 'saved';
  saved.className = st.unsaved ? '' : 'clean';
  saved.title = st.savePath;
  $('overview').src = api('overview.svg', { v: st.version });
  drawProblems();
  drawTimeline();
  showFrame(cur, true);
}

// ------------------------------------------------------------ the timeline

function frameAtX(x, width) { return clampFrame(Math.floor(view.start + x / width * view.span)); }

function keepInView(f) {
  if (f < view.start || f >= view.start + view.span) view.start = f - view.span / 2;
  clampView();
}

function clampView() {
  const n = Math.max(1, frames());
  view.span = Math.max(Math.min(20, n), Math.min(n, view.span));
  view.start = Math.max(0, Math.min(n - view.span, view.start));
  $('scroll').value = n > view.span ? Math.round(view.start / (n - view.span) * 1000) : 0;
}

function problemFrames() {
  const marks = new Uint8Array(frames());
  for (const [, first, last] of st.problems) {
    for (let f = first; f <= last && f < marks.length; ++f) marks[f] = 1;
  }
  return marks;
}
let problemMarks = null;

function drawTimeline() {
  if (!st) return;
  const canvas = $('timeline');
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth, height = canvas.clientHeight;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.fillStyle = '#fff';
  g.fillRect(0, 0, width, height);
  clampView();
  problemMarks = problemFrames();
  const n = frames();
  const perPx = view.span / width;
  const barTop = 4, barH = 64, markTop = 72, markH = 14, phaseTop = 90, phaseH = 10, bandTop = 104, bandH = 8,
        probTop = 116, probH = 8, axisTop = 136;
  const sq = (v) => v < 0 ? 0 : Math.sqrt(Math.min(v, 4095) / 4095) * barH;
  // Columns: one frame each, or the frames under one pixel taken together.
  const columns = perPx <= 1 ? Math.ceil(view.span) : width;
  for (let c = 0; c < columns; ++c) {
    const f0 = perPx <= 1 ? Math.floor(view.start) + c : Math.floor(view.start + c * perPx);
    const f1 = perPx <= 1 ? f0 + 1 : Math.max(f0 + 1, Math.floor(view.start + (c + 1) * perPx));
    if (f0 >= n) break;
    const x0 = (f0 - view.start) / perPx, x1 = Math.min(width, (Math.min(f1, n) - view.start) / perPx);
    const w = Math.max(1, x1 - x0);
    let self = -1, prev = -1, kept = 0, striped = 0, noCadence = 0, problem = 0, forced = 0;
    for (let f = f0; f < f1 && f < n; ++f) {
      self = Math.max(self, st.self[f]);
      prev = Math.max(prev, st.prev[f]);
      const b = st.bits[f];
      if (b & KEPT) ++kept;
      if (b & USED_STRIPED) ++striped;
      if (!(b & HAS_CADENCE)) ++noCadence;
      if (b & OVERRIDDEN) ++forced;
      problem |= problemMarks[f];
    }
    const count = Math.min(f1, n) - f0;
    if (w >= 3) {
      const half = Math.max(1, (w - 1) / 2);
      g.fillStyle = '#2f6fd0';
      g.fillRect(x0, barTop + barH - sq(self), half, sq(self));
      g.fillStyle = '#f08c2a';
      g.fillRect(x0 + half, barTop + barH - sq(prev), half, sq(prev));
    } else {
      g.fillStyle = '#f08c2a';
      g.fillRect(x0, barTop + barH - sq(prev), w, sq(prev));
      g.fillStyle = '#2f6fd0';
      g.fillRect(x0, barTop + barH - sq(self), w, Math.min(sq(self), sq(prev) > sq(self) ? sq(self) : sq(self)) * 0.5);
    }
    // Kept (green) or dropped (grey); striped frames hatched.
    const keptShare = kept / count;
    g.fillStyle = keptShare === 1 ? '#3a9a48' : keptShare === 0 ? '#dddddd' : '#8bc34a';
    g.fillRect(x0 + (w >= 3 ? 0.5 : 0), markTop, w - (w >= 3 ? 1 : 0), markH);
    if (striped > 0 && w >= 3) {
      g.fillStyle = 'rgba(255,255,255,0.85)';
      for (let y = markTop; y < markTop + markH; y += 4) g.fillRect(x0 + 0.5, y, w - 1, 2);
    }
    if (forced > 0) {
      g.fillStyle = '#c62828';
      g.fillRect(x0, markTop + markH - 3, w, 3);
    }
    g.fillStyle = noCadence * 2 > count ? '#90a4ae' : '#81c784';
    g.fillRect(x0, bandTop, w, bandH);
    if (problem) {
      g.fillStyle = '#d32f2f';
      g.fillRect(x0, probTop, Math.max(w, 2), probH);
    }
  }
  // Each group's phase, where groups are wide enough to see.
  const groupPx = 5 / perPx;
  const g0 = Math.floor(view.start / 5), g1 = Math.ceil((view.start + view.span) / 5);
  for (let k = g0; k < g1 && k < st.phases.length; ++k) {
    const x = (k * 5 - view.start) / perPx;
    const phase = st.phases[k];
    if (phase < 0) continue;
    const before = k > 0 ? st.phases[k - 1] : phase;
    if (groupPx >= 2) {
      g.fillStyle = PHASE_COLOURS[phase];
      g.fillRect(x, phaseTop, Math.max(1, groupPx - (groupPx > 4 ? 1 : 0)), phaseH);
      if (forcedPhaseOf(k) >= 0) {
        g.strokeStyle = '#c62828';
        g.strokeRect(x + 0.5, phaseTop + 0.5, groupPx - 1, phaseH - 1);
      }
      if (groupPx >= 14) {
        g.fillStyle = '#fff';
        g.font = '9px sans-serif';
        g.fillText(String(phase), x + 2, phaseTop + 8);
      }
    }
    if (before >= 0 && before !== phase) {
      g.fillStyle = '#ef6c00';
      g.fillRect(x - 1, barTop, 2, probTop - barTop);
    }
  }
  // The axis: frame numbers at a round step.
  const steps = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000];
  const step = steps.find((s) => s / perPx >= 90) || 500000;
  g.fillStyle = '#555';
  g.font = '10px sans-serif';
  for (let f = Math.ceil(view.start / step) * step; f < view.start + view.span; f += step) {
    const x = (f - view.start) / perPx;
    g.fillRect(x, axisTop - 4, 1, 4);
    g.fillText(f + ' (' + timeOf(f) + ')', x + 2, axisTop + 9);
  }
  // The frame shown.
  const cx = (cur + 0.5 - view.start) / perPx;
  g.fillStyle = 'rgba(21,101,192,0.9)';
  g.fillRect(cx - 1, 0, 2, axisTop);
}

// ------------------------------------------------------------ problems

function drawProblems() {
  const list = $('problems');
  list.textContent = '';
  $('problem-count').textContent = '(' + st.problems.length + ')';
  const shown = Math.min(st.problems.length, 3000);
  for (let i = 0; i < shown; ++i) {
    const [kind, first, last, what] = st.problems[i];
    const li = document.createElement('li');
    li.dataset.index = i;
    li.dataset.frame = first;
    const k = document.createElement('span');
    k.className = 'kind ' + kind;
    k.textContent = kind;
    li.append(k, ' ' + what);
    li.title = 'frames ' + first + (last > first ? '-' + last : '');
    li.addEventListener('click', () => goProblem(i));
    list.append(li);
  }
  if (st.problems.length > shown) {
    const li = document.createElement('li');
    li.textContent = (st.problems.length - shown) + ' more: n and p go through them all';
    list.append(li);
  }
  markProblem();
}

function markProblem() {
  for (const li of $('problems').children) {
    li.classList.toggle('current', Number(li.dataset.index) === problemAt);
  }
  const here = $('problems').querySelector('li.current');
  if (here) here.scrollIntoView({ block: 'nearest' });
}

function goProblem(i) {
  if (!st.problems.length) return;
  problemAt = Math.max(0, Math.min(st.problems.length - 1, i));
  markProblem();
  go(st.problems[problemAt][1]);
}

function nextProblem(direction) {
  if (!st.problems.length) return;
  // From the frame shown: the first problem past it, or before it.
  let i;
  if (direction > 0) {
    i = st.problems.findIndex((p) => p[1] > cur);
    if (i < 0) i = st.problems.length - 1;
  } else {
    i = -1;
    for (let k = st.problems.length - 1; k >= 0; --k) if (st.problems[k][1] < cur) { i = k; break; }
    if (i < 0) i = 0;
  }
  goProblem(i);
}

// ------------------------------------------------------------ the frame

function picture(img, frame, kind, shrink, fmt) {
  return new Promise((resolve) => {
    img.onload = () => { img.classList.remove('none'); resolve(true); };
    img.onerror = () => { img.classList.add('none'); resolve(false); };
    img.src = api('picture', { frame, kind, fmt: fmt || 'png', shrink: shrink || 1, v: st.version });
  });
}

function statusText(f) {
  const b = st.bits[f];
  const group = Math.floor(f / 5);
  const forced = forcedOf(f);
  const phase = st.phases[group];
  const forcedPhase = forcedPhaseOf(group);
  const parts = [];
  parts.push('frame ' + f + ' of ' + frames() + ' (' + timeOf(f) + ')');
  parts.push(b & MEASURED ? 'selfFit ' + st.self[f] + ', prevFit ' + st.prev[f] + ', measured ' +
      (b & STRIPED ? 'striped' : 'whole') : 'not measured');
  let used = 'used ' + (b & USED_STRIPED ? 'striped' : 'whole') + (b & FOLLOWS ? ' (the cadence\'s)' : '');
  if (forced && forced.striped >= 0) used += ' [forced]';
  parts.push(used);
  let out = b & KEPT ? 'kept' : 'dropped';
  if (forced && forced.kept >= 0) out += ' [forced]';
  parts.push(out);
  parts.push('group ' + group + ': phase ' + (phase >= 0 ? phase : 'none') + (forcedPhase >= 0 ? ' [forced]' : '') +
      (b & HAS_CADENCE ? '' : ', no cadence'));
  if (st.comb[f] >= 0) parts.push('comb ' + st.comb[f] + (st.comb[f] >= st.combedAt ? ' COMBED' : ''));
  return parts.join(' · ');
}

let shownVersion = -1, shownFrame = -1;
async function showFrame(f, force) {
  if (!st) return;
  f = clampFrame(f);
  if (!force && f === shownFrame && shownVersion === st.version) return;
  cur = f;
  shownFrame = f;
  shownVersion = st.version;
  $('goto').value = f;
  $('status').textContent = statusText(f);
  $('status').dataset.frame = f;
  $('status').dataset.used = st.bits[f] & USED_STRIPED ? 'striped' : 'whole';
  $('status').dataset.kept = st.bits[f] & KEPT ? 'kept' : 'dropped';
  $('cap-output').textContent = st.bits[f] & KEPT ? 'output' : 'output: dropped, not written';
  keepInView(f);
  drawTimeline();
  const started = stepStarted || performance.now();
  stepStarted = 0;
  // Fitted: JPEG, quick to make and to show; full size: PNG, every sample.
  const fmt = fitted ? 'jpg' : 'png';
  const loads = [picture($('pic-input'), f, 'input', 1, fmt), picture($('pic-output'), f, 'output', 1, fmt),
                 picture($('pic-top'), f, 'top', 1, fmt), picture($('pic-bottom'), f, 'bottom', 1, fmt)];
  await Promise.all(loads);
  if (f !== cur) return;
  window.cadenzoStepMs.push(performance.now() - started);
  $('pictures').dataset.frame = f;
  $('pictures').dataset.version = st.version;
  drawNeighbours(f);
  // The next steps' pictures, made while this one is looked at; a group
  // further, the output only, so that the command filters the stretch
  // after this one before a step reaches it.
  const ahead = [[f + 1, ['input', 'output', 'top', 'bottom']], [f - 1, ['input', 'output', 'top', 'bottom']],
                 [f + 6, ['output']], [f - 6, ['output']]];
  for (const [n, kinds] of ahead) {
    if (n < 0 || n >= frames()) continue;
    for (const kind of kinds) {
      const img = new Image();
      img.src = api('picture', { frame: n, kind, fmt, shrink: 1, v: st.version });
    }
  }
}

function drawNeighbours(f) {
  const box = $('neighbours');
  box.textContent = '';
  for (let d = -2; d <= 2; ++d) {
    const n = f + d;
    const fig = document.createElement('figure');
    if (n < 0 || n >= frames()) {
      box.append(fig);
      continue;
    }
    if (d === 0) fig.className = 'here';
    const input = document.createElement('img');
    const output = document.createElement('img');
    const cap = document.createElement('figcaption');
    cap.textContent = n + ': ' + (st.bits[n] & USED_STRIPED ? 'striped' : 'whole') + ', ' +
        (st.bits[n] & KEPT ? 'kept' : 'dropped');
    fig.append(input, output, cap);
    fig.addEventListener('click', () => go(n));
    box.append(fig);
    picture(input, n, 'input', 4, 'jpg');
    picture(output, n, 'output', 4, 'jpg');
  }
}

function go(f) {
  stepStarted = performance.now();
  showFrame(f);
}

// ------------------------------------------------------------ corrections

async function edit(key) {
  try {
    await call('edit', { key, frame: cur }, 'POST');
    await loadState();
  } catch (e) {
    say(e.message);
  }
}

async function save() {
  try {
    await call('save', {}, 'POST');
    await loadState();
    say('saved to ' + st.savePath);
  } catch (e) {
    say('not saved: ' + e.message);
  }
}

function say(text) {
  const saved = $('saved');
  saved.textContent = text;
}

async function quit() {
  if (st && st.unsaved && !window.confirm('The corrections are not saved. Stop anyway?')) return;
  try { await call('quit', {}, 'POST'); } catch (e) { /* the server has gone */ }
  document.body.classList.add('stopped');
  say('stopped');
}

// ------------------------------------------------------------ input

document.addEventListener('keydown', (e) => {
  if (!st) return;
  if ((e.ctrlKey || e.metaKey) && (e.key === 's' || e.key === 'S')) {
    e.preventDefault();
    save();
    return;
  }
  if (e.target === $('goto')) {
    if (e.key === 'Enter') {
      const f = parseInt($('goto').value, 10);
      if (!Number.isNaN(f)) go(f);
      $('goto').blur();
      e.preventDefault();
    } else if (e.key === 'Escape') {
      $('goto').blur();
    }
    return;
  }
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  const step = e.shiftKey ? 5 : 1;
  switch (e.key) {
    case 'ArrowRight': go(cur + step); break;
    case 'ArrowLeft': go(cur - step); break;
    case 'Home': go(0); break;
    case 'End': go(frames() - 1); break;
    case 'n': nextProblem(1); break;
    case 'p': nextProblem(-1); break;
    case 's': case 'd': case 'u': case '1': case '2': case '3': case '4': case '5': edit(e.key); break;
    case 'f': toggleFit(); break;
    case 'g': $('goto').focus(); $('goto').select(); break;
    default: return;
  }
  e.preventDefault();
});

function toggleFit() {
  fitted = !fitted;
  $('pictures').className = fitted ? 'fitted' : 'full';
  $('fit').textContent = fitted ? 'full size' : 'fitted';
  showFrame(cur, true);
}

$('fit').addEventListener('click', toggleFit);
$('save').addEventListener('click', save);
$('quit').addEventListener('click', quit);
$('zoom-in').addEventListener('click', () => zoom(0.5, view.start + view.span / 2));
$('zoom-out').addEventListener('click', () => zoom(2, view.start + view.span / 2));
$('zoom-all').addEventListener('click', () => { view.start = 0; view.span = frames(); drawTimeline(); });
$('scroll').addEventListener('input', () => {
  view.start = Number($('scroll').value) / 1000 * Math.max(0, frames() - view.span);
  drawTimeline();
});

function zoom(factor, around) {
  const share = (around - view.start) / view.span;
  view.span *= factor;
  clampView();
  view.start = around - share * view.span;
  drawTimeline();
}

const timeline = $('timeline');
let drag = null;
timeline.addEventListener('wheel', (e) => {
  e.preventDefault();
  const rect = timeline.getBoundingClientRect();
  if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
    view.start += (e.shiftKey ? e.deltaY : e.deltaX) / rect.width * view.span;
    drawTimeline();
  } else {
    zoom(e.deltaY > 0 ? 1.25 : 0.8, view.start + (e.clientX - rect.left) / rect.width * view.span);
  }
}, { passive: false });
timeline.addEventListener('mousedown', (e) => { drag = { x: e.clientX, start: view.start, moved: false }; });
window.addEventListener('mousemove', (e) => {
  if (!drag) return;
  const dx = e.clientX - drag.x;
  if (Math.abs(dx) > 3) drag.moved = true;
  if (drag.moved) {
    view.start = drag.start - dx / timeline.clientWidth * view.span;
    drawTimeline();
  }
});
window.addEventListener('mouseup', (e) => {
  if (drag && !drag.moved && e.target === timeline) {
    const rect = timeline.getBoundingClientRect();
    go(frameAtX(e.clientX - rect.left, rect.width));
  }
  drag = null;
});
$('overview').addEventListener('click', (e) => {
  const o = st && st.overview;
  if (!o) return;
  const img = $('overview');
  const scale = o.width / img.clientWidth;
  const x = (e.clientX - img.getBoundingClientRect().left) * scale;
  const y = (e.clientY - img.getBoundingClientRect().top) * scale;
  const row = Math.floor((y - o.top) / o.rowHeight);
  if (row < 0 || x < o.left || x > o.left + o.rowWidth) return;
  go(row * o.rowFrames + Math.floor((x - o.left) / o.rowWidth * o.rowFrames));
});
window.addEventListener('resize', drawTimeline);

// Two pages on one run see the same state: each looks for a change.
setInterval(async () => {
  if (!st || document.body.classList.contains('stopped')) return;
  try {
    const v = await call('version');
    if (v.version !== st.version) await loadState();
  } catch (e) { /* the server may have stopped */ }
}, 1000);

loadState().then(() => {
  view.span = Math.min(frames(), 500);
  drawTimeline();
  window.cadenzoReadyMs = performance.now();  // since the page was asked for
  document.body.dataset.ready = '1';
}).catch((e) => say(e.message));
