// A night at the telescope on the built daemon and the paced simulator: an
// imaging client (eight members every second, a slew every few minutes), a
// guider (a pulse on each axis every 2 s, on cards whose pulses the driver
// times), a planetarium (the position every 0.5 s) and the hand pad open in
// chromium; the mount flips at the meridian and parks at dawn; the serial
// adapter is unplugged and plugged back twice, and 0.1 % of the reply bytes
// are corrupted. Judged by the simulator's true angles.
//
//   node bench/night_soak.mjs [--hours H] [--speed K] [--out FILE]
//
// --hours: the length of the simulated night (8); --speed: how much faster
// than real time the clients and the night's events run (1: a real night;
// the sky itself always turns at its own pace, and each slew, pulse and
// reading takes its real time on the wire). Prints the figures below and
// exits with status 1 when a target is missed: a wrong success, a lost
// pulse, a wrong position, RSS growth of 1 MB or more per simulated hour
// after the warm-up (or, on a night shorter than 2 hours, 1 MB in all), open
// files not back to their start count, logs beyond their caps. RSS by hour
// is printed with its parts: anonymous memory (heap, stacks) and the pages
// of the program and its libraries mapped in so far.
import fs from "node:fs";
import path from "node:path";
import {openBrowser, openHandPad} from "../tests/web/lib/browser.mjs";
import {Mount, sleep, waitFor} from "../tests/web/lib/mount.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const HOURS = Number(option("--hours", "8"));
const SPEED = Number(option("--speed", "1"));
const OUT = option("--out", "");
if (!(HOURS > 0) || !(SPEED >= 1)) {
  console.error("usage: night_soak.mjs [--hours H > 0] [--speed K >= 1] [--out FILE]");
  process.exit(2);
}
const NIGHT_S = HOURS * 3600;              // simulated seconds
const SLEW_EVERY_S = Math.min(240, NIGHT_S / 10);
const PARK_AT_S = NIGHT_S - Math.min(300, NIGHT_S / 10);
const wallMs = (simS) => (simS * 1000) / SPEED;
const LATITUDE = 45;
const WRONG_ARCSEC = 30;                    // a reading farther than this from the truth is wrong
const STEPS = 360 * 25600;
const SIDEREAL_PER_SOLAR = 1.00273790935;

// ---- the truth: the sky position of the simulated mount from its angles ----
class SkyTruth {
  sync(raHours, decDeg, tubeWest, a) {
    this.ra0 = raHours;
    this.phi0 = tubeWest ? 180 - decDeg : decDeg;
    this.west0 = tubeWest;
    this.ref = a;
  }
  at(a) {
    const dt = (a.at - this.ref.at) / 1000;
    const dHa = ((a.ra - this.ref.ra) / STEPS) * 24;
    let phi = this.phi0 + ((a.dec - this.ref.dec) / STEPS) * 360;
    phi = (((phi + 90) % 360) + 360) % 360 - 90;
    const west = phi > 90;
    const dec = west ? 180 - phi : phi;
    const flip = (west ? 12 : 0) - (this.west0 ? 12 : 0);
    const ra = this.ra0 + (dt * SIDEREAL_PER_SOLAR) / 3600 - dHa - flip;
    return {ra: ((ra % 24) + 24) % 24, dec, west};
  }
}
function missArcsec(ra1, dec1, ra2, dec2) {
  const r = Math.PI / 180;
  const a1 = ra1 * 15 * r, a2 = ra2 * 15 * r, d1 = dec1 * r, d2 = dec2 * r;
  const h = Math.sin((d2 - d1) / 2) ** 2 + Math.cos(d1) * Math.cos(d2) * Math.sin((a2 - a1) / 2) ** 2;
  return (2 * Math.asin(Math.sqrt(Math.min(1, h)))) / r * 3600;
}

// ---- the tally ----
const tally = new Map();  // class -> {served, refused: Map(number -> count)}
const problems = [];      // wrong successes, lost pulses, wrong positions
const note = (what) => {
  if (problems.length < 50) problems.push(what);
  else if (problems.length === 50) problems.push("(more not shown)");
};
// Within the targets but worth a look (a slew that lands farther off than
// the others do): printed, and the daemon's files kept.
const LOOK_ARCSEC = 2;
const remarks = [];
const reasons = new Map();  // "class number: message head" -> count
function count(cls, errorNumber, message = "") {
  if (!tally.has(cls)) tally.set(cls, {served: 0, refused: new Map()});
  const t = tally.get(cls);
  if (errorNumber === 0) return ++t.served;
  t.refused.set(errorNumber, (t.refused.get(errorNumber) ?? 0) + 1);
  const key = `${cls} ${errorNumber}: ${message.replace(/[0-9.,-]+/g, "#").slice(0, 110)}`;
  reasons.set(key, (reasons.get(key) ?? 0) + 1);
}

const m = await Mount.start({
  simArgs: ["--old-firmware"],
  settings: [
    "Monture_Allemande = true", "Retournement_Autorise = true", "Delai_Decision = 0",
    `Latitude = ${(LATITUDE * Math.PI) / 180}`, "Longitude = 0.0", "LogEnabled = true", "TraceEnabled = true",
  ],
});
const stateDir = path.join(m.dir, "state", "vorkii");
const pid = m.daemon.pid;

// One Alpaca call, counted under `cls`: {n: ErrorNumber, v: Value, message,
// dead: asked after the adapter was pulled out and answered before it was
// plugged back}.
let unplugged = false;  // between an unplug and the replug
let reconnecting = false;  // from the replug until the position after it has been judged
const deadSpans = [];   // [from, to] in performance.now() ms
const inDeadSpan = (from, to) => deadSpans.some(([a, b]) => from > a && to < b);
async function call(cls, method, member, form = {}) {
  const url = `${m.url}api/v1/telescope/0/${member}`;
  const startedAt = performance.now();
  let r;
  try {
    r = method === "GET"
      ? await fetch(`${url}?ClientID=1&${new URLSearchParams(form)}`)
      : await fetch(url, {method: "PUT", headers: {"Content-Type": "application/x-www-form-urlencoded"},
                          body: new URLSearchParams({ClientID: "1", ...form}).toString()});
  } catch (e) {
    count(cls, -1);
    note(`${member}: no answer (${e.cause?.message ?? e.message})`);
    return {n: -1};
  }
  if (r.status !== 200) {
    count(cls, r.status);
    note(`${member}: HTTP ${r.status} ${await r.text()}`);
    return {n: r.status};
  }
  const j = await r.json();
  count(cls, j.ErrorNumber, j.ErrorMessage);
  return {n: j.ErrorNumber, v: j.Value, message: j.ErrorMessage, dead: inDeadSpan(startedAt, performance.now())};
}
const value = async (member) => {
  const r = await call("setup", "GET", member);
  if (r.n !== 0) throw new Error(`${member}: ${r.n} ${r.message}`);
  return r.v;
};
const act = async (member, form = {}) => {
  const r = await call("setup", "PUT", member, form);
  if (r.n !== 0) throw new Error(`${member}: ${r.n} ${r.message}`);
  return r.v;
};

// ---- process figures ----
// The resident memory in kB and its parts, read at one instant: anonymous
// (heap, stacks) and mapped files (the program and its libraries).
function memoryKB() {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return {rss: field("VmRSS"), anon: field("RssAnon"), file: field("RssFile")};
}
const openFiles = () => fs.readdirSync(`/proc/${pid}/fd`).length;
// What the open files are, by kind ("socket" ×5, "anon_inode:[eventfd]" ×2, …).
function fileKinds() {
  const kinds = new Map();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    let target = "?";
    try {
      target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`).replace(/:\[\d+\]$/, "").replace(/\/dev\/pts\/\d+/, "pty");
    } catch {}
    kinds.set(target, (kinds.get(target) ?? 0) + 1);
  }
  return [...kinds].map(([k, n]) => `${k} ×${n}`).sort().join(", ");
}
function switches() {
  let n = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const s = fs.readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
    n += Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(s)[1]) + Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(s)[1]);
  }
  return n;
}
function logSizes() {
  const out = {};
  const walk = (dir) => {
    for (const f of fs.existsSync(dir) ? fs.readdirSync(dir) : []) {
      const p = path.join(dir, f);
      if (fs.statSync(p).isDirectory()) walk(p);
      else out[path.relative(stateDir, p)] = fs.statSync(p).size;
    }
  };
  walk(stateDir);
  return out;
}

// ---- the night ----
const t0 = performance.now();
const simNow = () => ((performance.now() - t0) / 1000) * SPEED;  // simulated seconds since dusk
let running = true;
let slewing = false;     // the imaging client's slew (or the park) under way: readings not judged
let lastSlewEnd = 0;
const truth = new SkyTruth();


await m.control("corrupt 0.001");
await act("connected", {Connected: "true"});
if (await value("atpark")) await act("unpark");
// Dusk: the mount east of the meridian, as the night's first target.
const lst0 = await value("siderealtime");
await act("synctocoordinates", {RightAscension: String(((lst0 - 3 + 24) % 24).toFixed(6)), Declination: "30"});
truth.sync((lst0 - 3 + 24) % 24, 30, (await value("sideofpier")) === 1, await m.angles());
const sidesSeen = new Set([await value("sideofpier")]);

await sleep(6000);  // the set-up's idle connections have closed: the start, before any client
const start = {...memoryKB(), files: openFiles(), kinds: fileKinds(), at: simNow()};
const rssByHour = [start];
// Growth is judged after a warm-up (the first hour, or a quarter of a
// shorter night): buffers, pools and the page's history reach their size.
const WARM_S = Math.min(3600, NIGHT_S / 4);
let warm = null;

const context = await openBrowser({viewport: {width: 900, height: 900}});
const page = await openHandPad(context, m.url);
const consoleErrors = [];
page.on("console", (msg) => msg.type() === "error" && consoleErrors.push(msg.text()));

// The position served, read between two readings of the truth: its miss is
// the nearer of the two (Infinity when it was refused), `at` how far apart
// they were.
async function judgedPosition() {
  const before = await m.angles();
  const ra = await call("position", "GET", "rightascension");
  const dec = await call("position", "GET", "declination");
  const after = await m.angles();
  const t1 = truth.at(before), t2 = truth.at(after);
  const miss = ra.n === 0 && dec.n === 0
    ? Math.min(missArcsec(ra.v, dec.v, t1.ra, t1.dec), missArcsec(ra.v, dec.v, t2.ra, t2.dec)) : Infinity;
  const spanMs = after.at - before.at;
  const details = `served RA ${ra.v} h, Dec ${dec.v}°; truth before RA ${t1.ra} h, Dec ${t1.dec}°, ` +
                  `after RA ${t2.ra} h, Dec ${t2.dec}°; ${spanMs.toFixed(0)} ms between the two truths`;
  return {ra, dec, miss, spanMs, details};
}

// The planetarium: the position every 0.5 s, each reading judged by the
// truth read just before and just after it (not while a slew runs).
const misses = [];
async function planetarium() {
  while (running) {
    const next = performance.now() + wallMs(0.5);
    const judge = !slewing && !unplugged && simNow() - lastSlewEnd > 2 * SPEED;
    const p = judge ? await judgedPosition()
                    : {ra: await call("position", "GET", "rightascension"), dec: await call("position", "GET", "declination")};
    if ((p.ra.dead && p.ra.n === 0) || (p.dec.dead && p.dec.n === 0)) note(`a position read succeeded with the adapter unplugged (t=${simNow().toFixed(0)} s)`);
    if (judge && p.miss !== Infinity && !slewing && p.spanMs < 1000) {
      misses.push(p.miss);
      if (p.miss > WRONG_ARCSEC)
        note(`wrong position at t=${simNow().toFixed(0)} s (${new Date().toISOString()}): off by ${p.miss.toFixed(1)}″; ${p.details}`);
    }
    await sleep(Math.max(0, next - performance.now()));
  }
}

// The guider: a pulse on each axis every 2 s (not while slewing, as guiders
// do), durations 50..400 ms. The pulses served, per axis, in order.
const pulsesServed = [[], []];
async function guider() {
  let k = 0;
  while (running) {
    const next = performance.now() + wallMs(2);
    if (!slewing) {
      for (const axis of [0, 1]) {
        const duration = 50 + ((k * 37 + axis * 91) % 350);
        const direction = axis === 0 ? 2 + (k % 2) : k % 2;
        const r = await call("pulse", "PUT", "pulseguide", {Direction: String(direction), Duration: String(duration)});
        if (r.dead && r.n === 0) note(`a pulse was accepted with the adapter unplugged (t=${simNow().toFixed(0)} s)`);
        if (r.n === 0) pulsesServed[axis].push(duration);
        await waitFor(async () => (await call("state", "GET", "ispulseguiding")).v !== true, 5000, "pulse end")
          .catch(() => note(`a pulse did not end (t=${simNow().toFixed(0)} s)`));
      }
      ++k;
    }
    await sleep(Math.max(0, next - performance.now()));
  }
}

// The imaging client: eight members every second; a slew every 4 minutes to
// a target whose hour angle walks from -3 h to +3 h over the night (the
// meridian flip comes when a target crosses it); reconnects when the link
// was lost; parks at dawn.
const IMAGING_MEMBERS = ["rightascension", "declination", "altitude", "azimuth", "slewing", "tracking", "sideofpier", "utcdate"];
const classOf = (member) =>
  ["rightascension", "declination", "altitude", "azimuth"].includes(member) ? "position"
  : member === "slewing" ? "slewing" : "state";
const slewLandings = [];
async function imaging() {
  let nextSlew = SLEW_EVERY_S;
  let k = 0;
  while (running) {
    const next = performance.now() + wallMs(1);
    for (const member of IMAGING_MEMBERS) {
      const r = await call(classOf(member), "GET", member);
      if (r.dead && r.n === 0 && classOf(member) !== "state") note(`${member} succeeded with the adapter unplugged`);
    }
    if (!unplugged && !reconnecting && simNow() >= nextSlew && simNow() < PARK_AT_S - 60) {
      nextSlew += SLEW_EVERY_S;
      const ha = -3 + (6 * simNow()) / NIGHT_S;
      const dec = 20 + 30 * (k++ % 2);
      const lst = (await call("state", "GET", "siderealtime")).v;
      const ra = (((lst - ha) % 24) + 24) % 24;
      slewing = true;
      const r = await call("slew", "PUT", "slewtocoordinatesasync", {RightAscension: ra.toFixed(6), Declination: String(dec)});
      if (r.n === 0) {
        await waitFor(async () => (await call("slewing", "GET", "slewing")).v === false, 180000, "slew end").catch(() => note("a slew did not end"));
        const a = await m.angles();
        const t = truth.at(a);
        const miss = missArcsec(ra, dec, t.ra, t.dec);
        slewLandings.push(miss);
        if (miss > WRONG_ARCSEC) note(`slew landed ${miss.toFixed(1)}″ off its target at t=${simNow().toFixed(0)} s`);
        else if (miss > LOOK_ARCSEC && remarks.length < 20)
          remarks.push(`slew landed ${miss.toFixed(1)}″ off at t=${simNow().toFixed(0)} s (wall ${new Date().toISOString()}): ` +
                       `RA ${((((t.ra - ra + 36) % 24) - 12) * 54000 * Math.cos(dec * Math.PI / 180)).toFixed(1)}″ on the sky, ` +
                       `Dec ${((t.dec - dec) * 3600).toFixed(1)}″, target hour angle ${ha.toFixed(2)} h, dec ${dec}°, ` +
                       `tube ${t.west ? "west" : "east"}`);
        sidesSeen.add((await call("state", "GET", "sideofpier")).v);
      }
      lastSlewEnd = simNow();
      slewing = false;
    }
    await sleep(Math.max(0, next - performance.now()));
  }
}

// The adapter, pulled out at a third and two thirds of the night for 20
// simulated seconds (at least 3 s): every member that needs the controller
// fails and Connected turns false; once it is back, the imaging client
// connects again and the position is within 30″ of the truth.
const reconnections = [];
async function adapter() {
  for (const at of [NIGHT_S / 3, (2 * NIGHT_S) / 3]) {
    while (running && simNow() < at) await sleep(200);
    if (!running) return;
    await m.control("unplug");
    unplugged = true;
    const lostAt = performance.now();
    const span = [lostAt, Infinity];
    deadSpans.push(span);
    await waitFor(async () => (await call("state", "GET", "connected")).v === false, 30000, "Connected false")
      .catch(() => note("Connected did not turn false after the unplug"));
    const detectMs = performance.now() - lostAt;
    await sleep(Math.max(3000, wallMs(20)));
    span[1] = performance.now();
    await m.control("replug");
    // The imaging client's next slew waits until the position after the
    // reconnection has been judged: a mount that slews meanwhile is not
    // where a reading found it.
    reconnecting = true;
    unplugged = false;
    const r = await call("connect", "PUT", "connected", {Connected: "true"});
    if (r.n !== 0) note(`reconnection refused: ${r.n} ${r.message}`);
    const p = await judgedPosition();
    reconnecting = false;
    reconnections.push({detectMs, miss: p.miss});
    if (!(p.miss <= WRONG_ARCSEC))
      note(`after reconnection the position is off by ${p.miss.toFixed(1)}″ (t=${simNow().toFixed(0)} s, ${new Date().toISOString()}): ` +
           `${p.details}; a slew ${slewing ? "under way" : "not under way"}`);
  }
}

const hourly = (async () => {
  while (running && simNow() < WARM_S) await sleep(500);
  warm = {...memoryKB(), at: simNow()};
  for (let h = 1; h <= Math.floor(HOURS); ++h) {
    while (running && simNow() < h * 3600) await sleep(500);
    if (!running) return;
    rssByHour.push(memoryKB());
  }
})();

// The wire: each driver-timed pulse is a correction start ('Q' or 'D') to a
// card, ended by the next 'S' or stop (0xF0) to the same card; its length
// against the one asked for. A start whose end never came (the adapter
// pulled out) counts as sent, with no length.
const pulseOnWire = [[], []];
const pulseStarts = [0, 0];
const openPulse = [null, null];
// The line's bytes come in the pieces the pseudo-terminal gave: a frame's
// address may end one piece and its command begin the next.
let carriedAddress = -1;
async function takeWire() {
  const text = await m.control("wiretake", {whole: true});
  for (const line of text.split("\n")) {
    const f = line.split(" ");
    if (f[1] !== ">") continue;
    const t = Number(f[0]);
    const bytes = f.slice(2).map((h) => parseInt(h, 16));
    if (carriedAddress >= 0) bytes.unshift(carriedAddress);
    carriedAddress = bytes.length && (bytes.at(-1) === 0xe0 || bytes.at(-1) === 0xe1) ? bytes.at(-1) : -1;
    for (let i = 0; i + 1 < bytes.length; ++i) {
      const axis = bytes[i] === 0xe0 ? 0 : bytes[i] === 0xe1 ? 1 : -1;
      if (axis < 0) continue;
      const c = bytes[i + 1];
      if (c === 0x51 || c === 0x44) {  // Q, D
        if (openPulse[axis] !== null) pulseOnWire[axis].push(null);
        openPulse[axis] = t;
        ++pulseStarts[axis];
      } else if ((c === 0x53 || c === 0xf0) && openPulse[axis] !== null) {  // S, stop
        pulseOnWire[axis].push(t - openPulse[axis]);
        openPulse[axis] = null;
      }
    }
  }
}
const wire = (async () => {
  while (running) {
    await sleep(5000);
    await takeWire();
  }
})();

const clients = [planetarium(), guider(), imaging(), adapter()];
while (simNow() < PARK_AT_S) await sleep(1000);

// Dawn: the imaging client parks the mount.
slewing = true;
const park = await call("park", "PUT", "park");
if (park.n !== 0) note(`park refused: ${park.n} ${park.message}`);
await waitFor(async () => (await call("state", "GET", "atpark")).v === true, 240000, "AtPark").catch(() => note("the park did not end"));
running = false;
await Promise.all([...clients, hourly, wire]);
await takeWire();

// ---- the figures ----
// At rest, parked, the page still open: wake-ups of every thread over 10 s
// (once the clients' idle connections have closed).
await sleep(6000);
const s1 = switches();
await sleep(10000);
const idleWakeups = (switches() - s1) / 10;
const end = {...memoryKB(), files: openFiles(), kinds: fileKinds(), at: simNow()};
const logs = logSizes();
await page.close();
await context.close();
await sleep(2000);
const filesPageClosed = openFiles();
const kindsPageClosed = fileKinds();
// A night that noted a problem keeps its logs (the daemon's trace and debug
// files) for the diagnosis.
const keptDir = problems.length || remarks.length ? m.dir : "";
await m.stop({keep: Boolean(keptDir)});

const pct = (xs, p) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const pulseErrorsMs = [];
let lostPulses = 0;
for (const axis of [0, 1]) {
  const asked = pulsesServed[axis], seen = pulseOnWire[axis];
  if (pulseStarts[axis] < asked.length) lostPulses += asked.length - pulseStarts[axis];
  // Paired in order while the counts agree (a lost pulse shifts the rest).
  if (pulseStarts[axis] === asked.length)
    for (let i = 0; i < Math.min(asked.length, seen.length); ++i)
      if (seen[i] !== null) pulseErrorsMs.push(seen[i] * 1000 - asked[i]);
}
if (lostPulses) note(`${lostPulses} pulses accepted but never seen on the wire`);
const base = warm ?? start;
const growthPerHourKB = (end.rss - base.rss) / Math.max(1e-9, (end.at - base.at) / 3600);
const afterWarmKB = end.rss - base.rss;
const traceBytes = Object.entries(logs).filter(([f]) => !f.includes("Debug")).reduce((a, [, b]) => a + b, 0);
const debugBytes = Object.entries(logs).filter(([f]) => f.includes("Debug")).reduce((a, [, b]) => a + b, 0);
const traceCap = 8 * 8192 * 1024, debugCap = 2 * 8192 * 1024;  // TraceLogFiles × TraceLogMaxKB; the debug file and its copy
const wrongSuccesses = problems.filter((p) => /succeeded|accepted with/.test(p)).length;

const lines = [];
const say = (s) => lines.push(s);
say(`night: ${HOURS} h simulated at ${SPEED}x (${((performance.now() - t0) / 60000).toFixed(1)} min of wall time), ` +
    `German mount, latitude ${LATITUDE}°, driver-timed pulses, 0.1 % of reply bytes corrupted, adapter unplugged twice`);
say("requests (served / refused by error number):");
for (const [cls, t] of [...tally].sort()) {
  const refused = [...t.refused].map(([n, c]) => `${n}: ${c}`).join(", ") || "none";
  say(`  ${cls.padEnd(9)} ${String(t.served).padStart(8)} served   refused ${refused}`);
}
say(`pulses: ${pulsesServed[0].length + pulsesServed[1].length} accepted, ${pulseStarts[0] + pulseStarts[1]} started on the wire, ` +
    `${lostPulses} lost; length error p50 ${pct(pulseErrorsMs, 50).toFixed(1)} ms, p99 ${pct(pulseErrorsMs, 99).toFixed(1)} ms, ` +
    `max ${Math.max(...pulseErrorsMs.map(Math.abs)).toFixed(1)} ms`);
say(`positions judged: ${misses.length}, wrong (> ${WRONG_ARCSEC}″): ${misses.filter((x) => x > WRONG_ARCSEC).length}, ` +
    `p50 ${pct(misses, 50).toFixed(1)}″, p99 ${pct(misses, 99).toFixed(1)}″, max ${Math.max(...misses).toFixed(1)}″`);
say(`slews: ${slewLandings.length}, landing p50 ${pct(slewLandings, 50).toFixed(1)}″, max ${Math.max(...slewLandings).toFixed(1)}″; sides of pier seen: ${[...sidesSeen].join(", ")} ` +
    `(${sidesSeen.size > 1 ? "flipped" : "no flip"}); park: ${park.n === 0 ? "done" : "refused"}`);
say(`unplugs: ${reconnections.map((r) => `Connected false after ${(r.detectMs / 1000).toFixed(1)} s, position after reconnection ${r.miss.toFixed(1)}″ off`).join("; ")}`);
say(`RSS: ${(start.rss / 1024).toFixed(2)} MB at start, ${(base.rss / 1024).toFixed(2)} MB after ${(WARM_S / 60).toFixed(0)} simulated min, ` +
    `${(end.rss / 1024).toFixed(2)} MB at end: ${(afterWarmKB / 1024).toFixed(3)} MB since, ${(growthPerHourKB / 1024).toFixed(3)} MB per simulated hour; ` +
    `by hour, anonymous + mapped files: ${[...rssByHour, end].map((k) => `${(k.anon / 1024).toFixed(2)}+${(k.file / 1024).toFixed(2)}`).join(" ")} MB (the last at the end)`);
say(`open files: ${start.files} at start (connected, no client yet), ${end.files} at end with the page open, ` +
    `${filesPageClosed} once it closed`);
if (start.kinds !== kindsPageClosed) say(`  at start: ${start.kinds}\n  at end:   ${kindsPageClosed}`);
say(`logs: trace ${(traceBytes / 1048576).toFixed(1)} MB (cap ${(traceCap / 1048576).toFixed(0)} MB), ` +
    `debug ${(debugBytes / 1048576).toFixed(1)} MB (cap ${(debugCap / 1048576).toFixed(0)} MB); files: ${Object.keys(logs).length}`);
say(`idle at the end (parked, page open): ${idleWakeups.toFixed(1)} wake-ups/s`);
say(`page console errors: ${consoleErrors.length}`);
const failed = [];
if (wrongSuccesses) failed.push("wrong successes");
if (lostPulses) failed.push("lost pulses");
if (misses.some((x) => x > WRONG_ARCSEC) || reconnections.some((r) => !(r.miss <= WRONG_ARCSEC))) failed.push("wrong positions");
// Growth per hour is judged on a night of hours; a short run, whose minutes
// after the warm-up would be multiplied into hours, by its growth alone.
if ((HOURS >= 2 && growthPerHourKB >= 1024) || afterWarmKB > 1024) failed.push("memory growth");
if (filesPageClosed !== start.files) failed.push("open files");
if (traceBytes > traceCap || debugBytes > debugCap) failed.push("log sizes");
if (consoleErrors.length) failed.push("page console errors");
say("refusals by message:");
for (const [k, c] of [...reasons].sort((a, b) => b[1] - a[1]).slice(0, 12)) say(`  ${String(c).padStart(7)}  ${k}`);
say(problems.length ? `problems:\n  ${problems.join("\n  ")}` : "problems: none");
if (remarks.length) say(`worth a look:\n  ${remarks.join("\n  ")}`);
if (keptDir) say(`the daemon's settings, trace and debug files are kept in ${keptDir}`);
say(failed.length ? `MISSED: ${failed.join(", ")}` : "all targets held");
console.log(lines.join("\n"));
if (OUT) fs.writeFileSync(OUT, lines.join("\n") + "\n");
process.exit(failed.length ? 1 : 0);
