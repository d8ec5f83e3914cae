// A live mount for the browser tests: the built vorkii-sim (paced at 19200
// baud, real clock) with a control socket, and the built vorkii daemon bound
// to it through a settings file, as a person runs them. The truth is the
// simulator's axis angles.
import {spawn} from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const BIN = process.env.VORKII_BIN_DIR || path.resolve(import.meta.dirname, "../../../build/bin");

export const STEPS_PER_TURN = 360 * 25600;  // micro-steps per axis turn (reduction 360)

// Both cards with the simulator's default memory but fast slews (10 °/s, a
// short ramp), so that a park or a flip takes seconds.
function fastMountState() {
  const turn = 360 * 25600, sidereal = turn / 86164.0905, base = 625000;
  const lines = [];
  for (const ra of [true, false]) {
    const b = new Array(48).fill(0);
    const word = (i, v) => { b[i] = v & 0xff; b[i + 1] = (v >> 8) & 0xff; };
    const q = base / sidereal;
    word(0, Math.trunc(q));
    b[2] = Math.round((q - Math.trunc(q)) * 10);
    word(3, Math.round(base / ((ra ? 1.25 : 0.25) * sidereal)));
    word(5, Math.round(base / ((ra ? 0.75 : 0.25) * sidereal)));
    word(7, 8 * Math.round(base / (turn * 0.1 / 360)));
    word(9, 78);  // 32 × 625000 / 78 micro-steps/s: 10.016 °/s
    b[11] = 3;    // abrupt acceleration
    b[24] = b[25] = b[26] = 3;
    b[28] = 360 >> 8;
    b[29] = 360 & 0xff;
    lines.push(`card${ra ? 0 : 1} ${b.map((v) => v.toString(16).padStart(2, "0").toUpperCase()).join("")} 0`);
  }
  return lines.join("\n") + "\n";
}

function waitForOutput(child, marker, ms) {
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no "${marker}" within ${ms} ms: ${out}`)), ms);
    const onData = (d) => {
      out += d;
      if (out.includes(marker)) {
        clearTimeout(timer);
        resolve(out);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => reject(new Error(`exited with ${code}: ${out}`)));
  });
}

function stop(child, ms) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill("SIGKILL"), ms);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

export class Mount {
  // settings: extra lines of the settings file (TOML), e.g. "Monture_Allemande = true".
  // simArgs: more options of vorkii-sim, e.g. "--old-firmware".
  static async start({settings = [], fast = true, simArgs = []} = {}) {
    const m = new Mount();
    m.dir = fs.mkdtempSync(path.join(os.tmpdir(), "vorkii-web-"));
    const link = path.join(m.dir, "vork");
    m.controlPath = path.join(m.dir, "ctl");
    const state = path.join(m.dir, "sim.state");
    if (fast) fs.writeFileSync(state, fastMountState());
    const env = {...process.env, XDG_CONFIG_HOME: path.join(m.dir, "config"), XDG_STATE_HOME: path.join(m.dir, "state")};
    m.sim = spawn(path.join(BIN, "vorkii-sim"), ["--link", link, "--control", m.controlPath, "--state", state, ...simArgs],
                  {env});
    m.simOutput = "";
    m.sim.stdout.on("data", (d) => (m.simOutput += d));
    m.sim.stderr.on("data", (d) => (m.simOutput += d));
    m.sim.on("exit", (code, signal) => (m.simExit = `${code} ${signal}`));
    await waitForOutput(m.sim, "controller on", 10000);
    m.settingsFile = path.join(m.dir, "settings.toml");
    fs.writeFileSync(m.settingsFile,
                     ["Port = 1", "FindAutoPort = false", `COM1 = "${link}"`, ...settings].join("\n") + "\n");
    m.daemon = spawn(path.join(BIN, "vorkii"), ["--settings", m.settingsFile, "--listen", "127.0.0.1:0"], {env});
    m.daemonOutput = "";
    m.daemon.stdout.on("data", (d) => (m.daemonOutput += d));
    m.daemon.stderr.on("data", (d) => (m.daemonOutput += d));
    m.daemon.on("exit", (code, signal) => (m.daemonExit = `${code} ${signal}`));
    const out = await waitForOutput(m.daemon, "/api/v1/telescope/0/", 15000);
    m.port = Number(/http:\/\/127\.0\.0\.1:(\d+)\//.exec(out)[1]);
    m.url = `http://127.0.0.1:${m.port}/`;
    return m;
  }

  // keep: leave the settings, logs and simulator state in this.dir.
  async stop({keep = false} = {}) {
    if (this.daemon) await stop(this.daemon, 15000);
    if (this.sim) await stop(this.sim, 5000);
    if (!keep) fs.rmSync(this.dir, {recursive: true, force: true});
  }

  // An Alpaca member; a non-zero ErrorNumber raises with its message.
  async get(member, query = "") {
    return this.#value(await this.#fetch(`${this.url}api/v1/telescope/0/${member}?ClientID=7${query}`), member);
  }
  async put(member, form = {}) {
    const r = await this.#fetch(`${this.url}api/v1/telescope/0/${member}`, {
      method: "PUT",
      headers: {"Content-Type": "application/x-www-form-urlencoded"},
      body: new URLSearchParams(form).toString(),
    });
    return this.#value(r, member);
  }
  // A request that cannot reach the daemon says what became of it.
  async #fetch(url, options) {
    try {
      return await fetch(url, options);
    } catch (e) {
      throw new Error(`${e.message} (${e.cause?.message ?? "no cause"}): ${url}; ${this.#processes()}`);
    }
  }
  #processes() {
    return `simulator ${this.simExit ?? "running"}: ${this.simOutput}; daemon ${this.daemonExit ?? "running"}: ${this.daemonOutput}`;
  }
  async #value(r, member) {
    if (r.status !== 200) throw new Error(`${member}: HTTP ${r.status} ${await r.text()}`);
    const j = await r.json();
    if (j.ErrorNumber !== 0) {
      const e = new Error(`${member}: error ${j.ErrorNumber} ${j.ErrorMessage}`);
      e.number = j.ErrorNumber;
      throw e;
    }
    return j.Value;
  }

  // One command of the simulator's control socket; its answer line (`whole`:
  // every line, for wirelog and wiretake).
  control(command, {whole = false} = {}) {
    return new Promise((resolve, reject) => {
      const s = net.createConnection(this.controlPath);
      let out = "";
      s.on("connect", () => s.write(command + "\n"));
      s.on("data", (d) => {
        out += d;
        if (!whole && out.includes("\n")) s.end();
      });
      s.on("end", () => resolve(whole ? out : out.trim()));
      s.on("close", () => resolve(whole ? out : out.trim()));
      s.on("error", (e) => reject(new Error(`${e.message}; ${this.#processes()}`)));
    });
  }

  // The true mechanical angles, in micro-steps, and when they were read.
  async angles() {
    const line = await this.control("angles");
    const m = /ra_steps=(\S+) dec_steps=(\S+)/.exec(line);
    if (!m) throw new Error(`angles: ${line}`);
    return {ra: Number(m[1]), dec: Number(m[2]), at: performance.now()};
  }
}

// Polls `done` every 50 ms for at most `ms`.
export async function waitFor(done, ms, what = "condition") {
  const end = Date.now() + ms;
  for (;;) {
    const v = await done();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
