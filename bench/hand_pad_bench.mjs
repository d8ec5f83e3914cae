// The hand pad in Debian's chromium on the built daemon and the paced
// simulator: the page's weight against 100 KB, the time from GET / to the
// first drawn position against the page's own load, the latency from a
// simulator motion to the page's update against one coordinate tick + 50 ms
// (and against a client polling Alpaca), and the time a held direction takes
// to stop once its page goes. Ratios against references measured in the
// same run; nothing is asserted.
import {openBrowser, openHandPad} from "../tests/web/lib/browser.mjs";
import {Mount, sleep, waitFor} from "../tests/web/lib/mount.mjs";

const TICK_MS = 2000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const max = (xs) => Math.max(...xs);
const ratio = (what, value, unit, reference, refValue) =>
  console.log(`${what.padEnd(44)} ${value.toFixed(1).padStart(9)} ${unit} | reference ${reference.padEnd(40)} ` +
              `${refValue.toFixed(1).padStart(9)} ${unit} | ratio ${(value / refValue).toFixed(2)}`);

const m = await Mount.start({settings: ["Latitude = 0.7853981633974483", "Longitude = 0.0"]});
const context = await openBrowser({viewport: {width: 900, height: 900}});
try {
  // Page weight: the page and every file it loads.
  let bytes = 0;
  for (const path of ["", "vorkii.css", "vorkii.js", "hand_pad.js"])
    bytes += (await (await fetch(m.url + path)).arrayBuffer()).byteLength;
  ratio("page weight (all files)", bytes / 1024, "KB", "the 100 KB budget", 100);

  await m.put("connected", {Connected: "true"});
  await m.put("tracking", {Tracking: "false"});  // the axes stand still unless moved
  await sleep(2500);  // the coordinate timer has filled the labels

  // GET / to the first drawn position, against the page's DOMContentLoaded.
  const firstPosition = [], loaded = [];
  const page = await context.newPage();
  for (let i = 0; i < 10; ++i) {
    await page.goto(m.url);
    const t = await page.evaluate(() => new Promise((resolve) => {
      const label = document.querySelector('main [data-c="LabelRA"]');
      const done = () => /\d/.test(label.textContent) && !document.querySelector("main").hidden;
      const report = () => resolve({
        drawn: performance.now(),
        dcl: performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd,
      });
      if (done()) return report();
      new MutationObserver(() => done() && report()).observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
    }));
    firstPosition.push(t.drawn);
    loaded.push(t.dcl);
  }
  ratio("GET / to first drawn position (median)", median(firstPosition), "ms", "GET / to DOMContentLoaded (median)", median(loaded));

  // A simulator motion to the page's update: the declination axis starts
  // (judged by its true angle); the page's DEC label changes at the next
  // reading. A client polling Alpaca every 100 ms for comparison.
  await page.goto(m.url);
  await page.click('main [data-c="ButtonExtensionDroite"]');
  await page.evaluate(() => {
    window.decChanges = [];
    const label = document.querySelector('main [data-c="LabelDEC"]');
    new MutationObserver(() => window.decChanges.push(Date.now())).observe(label, {childList: true, characterData: true, subtree: true});
  });
  const rate = (await m.get("axisrates", "&Axis=1"))[2].Maximum;
  const toPage = [], toClient = [];
  for (let i = 0; i < Number(process.env.TRIALS || 8); ++i) {
    await sleep(300 + Math.random() * TICK_MS);  // anywhere in the tick
    const before = await m.angles();
    const startDec = await m.get("declination");
    await m.put("moveaxis", {Axis: "1", Rate: String(i % 2 ? -rate : rate)});
    await waitFor(async () => Math.abs((await m.angles()).dec - before.dec) > 100, 5000, "the axis moving");
    const moved = Date.now();
    let clientSaw = null;
    const pageSaw = await waitFor(async () => {
      if (clientSaw === null && (await m.get("declination")) !== startDec) clientSaw = Date.now();
      const changes = await page.evaluate(() => window.decChanges);
      return changes.find((t) => t > moved);
    }, 10000, "the page's update");
    await waitFor(async () => clientSaw !== null || ((await m.get("declination")) !== startDec && (clientSaw = Date.now())),
                  5000, "the client's update");
    toPage.push(pageSaw - moved);
    toClient.push(clientSaw - moved);
    await m.put("moveaxis", {Axis: "1", Rate: "0"});
  }
  ratio("simulator motion to page update (max of 8)", max(toPage), "ms", "one coordinate tick + 50 ms", TICK_MS + 50);
  ratio("simulator motion to page update (median)", median(toPage), "ms", "an Alpaca client polling at 100 ms", median(toClient));

  // A held direction once its page goes: closed, and silent (no renewals).
  const stops = {closed: [], silent: []};
  for (let i = 0; i < 6; ++i) {
    const way = i % 2 ? "silent" : "closed";
    const p = await openHandPad(context, m.url);
    const box = await p.locator('main [data-c="ButtonWest"]').boundingBox();
    await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await p.mouse.down();
    let a = await m.angles();
    await waitFor(async () => {
      const b = await m.angles();
      const moving = Math.abs(b.ra - a.ra) > 50;
      a = b;
      return moving;
    }, 5000, "the hold moving the axis");
    const start = performance.now();
    if (way === "closed") await p.close();
    else await p.route("**/ui/hold", (route) => route.abort());
    let last = await m.angles();
    for (;;) {
      await sleep(20);
      const now = await m.angles();
      if (now.ra === last.ra) break;
      if (now.at - start > 10000) throw new Error(`the axis still moves ${way}`);
      last = now;
    }
    stops[way].push(last.at - start);
    if (!p.isClosed()) {
      await p.mouse.up();
      await p.close();
    }
    await sleep(500);
  }
  ratio("held direction to standstill, page closed (max)", max(stops.closed), "ms", "the 1 s bound", 1000);
  ratio("held direction to standstill, page silent (max)", max(stops.silent), "ms", "the 1 s bound", 1000);
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  await context.close();
  await m.stop();
}
