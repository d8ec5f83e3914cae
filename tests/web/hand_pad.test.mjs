// The hand pad as a person uses it: Debian's chromium on the built daemon,
// the daemon on the paced simulator, motion judged by the simulator's true
// axis angles.
import assert from "node:assert/strict";
import {test} from "node:test";

import {openHandPad, withBrowser} from "./lib/browser.mjs";
import {Mount, STEPS_PER_TURN, sleep, waitFor} from "./lib/mount.mjs";

const SITE = ["Latitude = 0.7853981633974483", "Longitude = 0.0"];  // 45° N, Greenwich
const ctl = (name) => `main [data-c="${name}"]`;
const text = (page, name) => page.textContent(ctl(name));
const lamp = (page, name) => page.$eval(ctl(name), (el) => el.style.getPropertyValue("--led"));

// 45° N at the longitude where `raHours` is on the meridian now: what the
// sky map shows does not depend on the time of day the test runs.
function siteWithMeridianAt(raHours) {
  const days = Date.now() / 86400000 + 2440587.5 - 2451545.0;
  const gmstHours = 18.697374558 + 24.06570982441908 * days;
  const eastHours = ((((raHours - gmstHours) % 24) + 36) % 24) - 12;
  return [SITE[0], `Longitude = ${-eastHours * Math.PI / 12}`];  // stored east negative
}

async function started(t, settings, site = SITE) {
  const m = await Mount.start({settings: [...site, ...settings]});
  t.after(() => m.stop());
  return m;
}

async function connect(m, tracking) {
  await m.put("connected", {Connected: "true"});
  await m.put("tracking", {Tracking: String(tracking)});
}

// Steps per second of the right-ascension axis over `ms`.
async function raRate(m, ms) {
  const a = await m.angles();
  await sleep(ms);
  const b = await m.angles();
  return ((b.ra - a.ra) / (b.at - a.at)) * 1000;
}

// Waits until the right-ascension axis stands still; the time it took.
async function untilStill(m, limitMs = 5000) {
  const start = performance.now();
  let last = await m.angles();
  for (;;) {
    await sleep(100);
    const now = await m.angles();
    if (Math.abs(now.ra - last.ra) < 3) return now.at - start;
    if (now.at - start > limitMs) throw new Error("the axis still moves");
    last = now;
  }
}

// Presses a control with the mouse and keeps it pressed.
async function press(page, name) {
  await page.locator(ctl(name)).scrollIntoViewIfNeeded();
  const box = await page.locator(ctl(name)).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
}

// The sky position of the mount from its axis angles, relative to a sync:
// the RA axis angle grows westward (hour angle up) and tracking turns it
// with the sky. A fork mount: no flips.
function skyTruth(raHours, decDeg, ref) {
  return (a) => {
    const dt = (a.at - ref.at) / 1000;
    const dHa = ((a.ra - ref.ra) / STEPS_PER_TURN) * 24;
    const dec = decDeg + ((a.dec - ref.dec) / STEPS_PER_TURN) * 360;
    const ra = raHours + (dt * 1.00273790935) / 3600 - dHa;
    return {ra: ((ra % 24) + 24) % 24, dec};
  };
}

const WHITE_PIXELS = () => {
  const d = document.getElementById("Ecran").getContext("2d").getImageData(0, 0, 200, 200).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200) n++;
  return n;
};

test("the labels show the position in their formats, the map the track, the pane the trace", async (t) => {
  const m = await started(t, ["TraceEnabled = true"], siteWithMeridianAt(6.5));
  await withBrowser(t, {}, async (context) => {
    const page = await openHandPad(context, m.url);
    assert.match(await page.title(), /^V\d+\.\d+\.\d+$/);
    await page.click(ctl("ButtonExtensionDroite"));
    await page.click(ctl("ButtonExtensionBasse"));
    await page.waitForFunction((sel) => document.querySelector(sel).textContent === "▲", ctl("ButtonExtensionBasse"));
    const emptyMap = await page.evaluate(WHITE_PIXELS);
    await connect(m, true);
    await m.put("synctocoordinates", {RightAscension: "5.5", Declination: "-12.5"});
    await page.waitForFunction(() => document.querySelector('main [data-c="LabelDEC"]').textContent === "DEC:-12°-30m0.00s",
                               null, {timeout: 10000});
    // Tracking keeps the right ascension within a micro-step or two.
    assert.match(await text(page, "LabelRA"), /^RA: 5h(30m0\.0\d|29m59\.9\d)s$/);
    assert.match(await text(page, "LabelRA2000"), /^RA: 5h\d\dm-?\d+\.\d\ds$/);
    assert.match(await text(page, "LabelDEC2000"), /^DEC:-1\d°-\d\dm-?\d+\.\d\ds$/);
    assert.match(await text(page, "LabelAzimuth"), /^Az:\s*\d+\.\d\d°$/);
    assert.match(await text(page, "LabelHauteur"), /^Ht:\s*-?\d+\.\d\d°$/);
    assert.match(await text(page, "LabelCodeur_Arcsec"), /^Cod:\s*-?\d+\.\d\d$/);
    assert.match(await text(page, "LabelCodeur"), /^Codeur:\d+$/);
    assert.match(await text(page, "LabelFactVitesse"), /^Fact:\d\.\d{6}$/);
    assert.match(await text(page, "Label10"), /^Rate:\s*\d+\.\d\d$/);
    await page.waitForFunction(() => document.getElementById("MemoTrace").textContent.includes("SyncToCoordinates 5.5 -12.5"),
                               null, {timeout: 5000});

    // A slew draws its track; a page opened later shows all of it.
    await m.put("slewtocoordinatesasync", {RightAscension: "7.5", Declination: "20"});
    await waitFor(async () => !(await m.get("slewing")), 90000, "the end of the slew");
    // The track reaches the target at the next reading after the slew.
    await waitFor(async () => (await page.evaluate(WHITE_PIXELS)) > emptyMap + 10, 10000, "the slew's track");
    const later = await openHandPad(context, m.url);
    await later.waitForFunction(
        (n) => Number(document.getElementById("Ecran").dataset.points) >= n,
        Number(await page.$eval("#Ecran", (c) => c.dataset.points)), {timeout: 5000});
  });
});

test("holding East turns the right-ascension axis east, and releasing stops it", async (t) => {
  const m = await started(t, []);
  await withBrowser(t, {}, async (context) => {
    const page = await openHandPad(context, m.url);
    await connect(m, false);  // the axis stands still unless moved
    await press(page, "ButtonEast");
    await page.waitForFunction((sel) => document.querySelector(sel).style.getPropertyValue("--led") === "#90ee90",
                               ctl("LED_Est"), {timeout: 5000});
    // The slow speed, 0.1 °/s: 2560 micro-steps per second, east lowering
    // the axis angle.
    const moving = await raRate(m, 800);
    assert.ok(moving < -1500 && moving > -3500, `rate ${moving}`);
    await page.mouse.up();
    await untilStill(m);
    assert.ok(Math.abs(await raRate(m, 600)) < 5);
    assert.equal(await lamp(page, "LED_Est"), "#808080");
  });
});

test("a held direction stops when its page goes away, hides or falls silent", async (t) => {
  const m = await started(t, []);
  await withBrowser(t, {}, async (context) => {
    const ways = {
      "page closed": (page) => page.close(),
      "page hidden": (page) => page.evaluate(() => {
        Object.defineProperty(document, "hidden", {get: () => true});
        document.dispatchEvent(new Event("visibilitychange"));
      }),
      // The renewals of the hold no longer reach the daemon.
      "page silent": (page) => page.route("**/ui/hold", (route) => route.abort()),
    };
    let connected = false;
    for (const [way, leave] of Object.entries(ways)) {
      const page = await openHandPad(context, m.url);
      if (!connected) await connect(m, false);
      connected = true;
      await press(page, "ButtonWest");
      await waitFor(async () => Math.abs(await raRate(m, 200)) > 1000, 5000, `${way}: moving`);
      await leave(page);
      const took = await untilStill(m);
      t.diagnostic(`${way}: stopped ${Math.round(took)} ms after`);
      assert.ok(Math.abs(await raRate(m, 500)) < 5, way);
      if (!page.isClosed()) await page.close();
    }
  });
});

test("a value out of a field's range is refused with the range; the field shows the daemon's value again", async (t) => {
  const m = await started(t, []);
  await withBrowser(t, {}, async (context) => {
    const page = await openHandPad(context, m.url);
    await page.click(`${ctl("RadioButtonParkPositionManuelle")} input`);
    const field = `${ctl("SpinEditParkAHh")} input`;
    await page.waitForSelector(`${field}:not([disabled])`);
    const before = await page.inputValue(field);
    await page.fill(field, "99");
    await page.press(field, "Tab");
    await page.waitForSelector('[data-overlay="error"]');
    assert.match(await page.textContent('[data-overlay="error"]'),
                 /SpinEditParkAHh : un entier de -11 à 11 est attendu, pas 99/);
    await page.waitForFunction(([sel, value]) => document.querySelector(sel).value === value, [field, before]);
    assert.equal(await page.evaluate(() => Vorkii.states.TForm2.controls.SpinEditParkAHh.value), Number(before));
  });
});

test("park at a chosen position lands there and the button turns to Unpark", async (t) => {
  const m = await started(t, []);
  await withBrowser(t, {}, async (context) => {
    const page = await openHandPad(context, m.url);
    await connect(m, true);
    const lst = await m.get("siderealtime");
    const ra0 = (((lst - 3) % 24) + 24) % 24;
    await m.put("synctocoordinates", {RightAscension: String(ra0), Declination: "20"});
    const truth = skyTruth(ra0, 20, await m.angles());

    await page.click(`${ctl("RadioButtonParkPositionManuelle")} input`);
    await page.waitForSelector(`${ctl("SpinEditParkAHh")} input:not([disabled])`);
    for (const [name, value] of [["SpinEditParkAHh", "1"], ["SpinEditParkAHm", "0"], ["SpinEditParkDECd", "40"],
                                 ["SpinEditParkDECm", "0"]]) {
      await page.fill(`${ctl(name)} input`, value);
      await page.press(`${ctl(name)} input`, "Tab");
    }
    // The daemon has them (the window's state it sent back).
    await page.waitForFunction(() => {
      const c = Vorkii.states.TForm2.controls;
      return c.SpinEditParkAHh.value === 1 && c.SpinEditParkDECd.value === 40;
    });
    await page.click(ctl("ButtonParkUnpark"));
    await page.waitForFunction((sel) => document.querySelector(sel).textContent === "Unpark", ctl("ButtonParkUnpark"),
                               {timeout: 5000});
    await waitFor(() => m.get("atpark"), 120000, "AtPark");
    const sky = truth(await m.angles());
    const hourAngle = ((((await m.get("siderealtime")) - sky.ra) % 24) + 36) % 24 - 12;
    assert.ok(Math.abs(hourAngle - 1) < 0.01, `hour angle ${hourAngle}`);  // 36 s of time
    assert.ok(Math.abs(sky.dec - 40) < 0.1, `declination ${sky.dec}`);
    assert.equal(await text(page, "ButtonParkUnpark"), "Unpark");
  });
});

test("the tracking-speed choice and a client's TrackingRate are one state", async (t) => {
  const m = await started(t, []);
  await withBrowser(t, {}, async (context) => {
    const page = await openHandPad(context, m.url);
    await connect(m, true);
    for (const [radio, kind] of [["RadioButtonLunaire", 1], ["RadioButtonSolaire", 2], ["RadioButtonSideral", 0]]) {
      await page.click(`${ctl(radio)} input`);
      await waitFor(async () => (await m.get("trackingrate")) === kind, 5000, `rate kind ${kind}`);
    }
    await m.put("trackingrate", {TrackingRate: "1"});
    await page.waitForFunction((sel) => document.querySelector(sel).checked, `${ctl("RadioButtonLunaire")} input`,
                               {timeout: 5000});
  });
});

test("the orientation question of a German connection is answered on the page", async (t) => {
  const m = await started(t, ["Monture_Allemande = true", "Delai_Decision = 60", "TelescopeZenithOuest = false"]);
  await withBrowser(t, {}, async (context) => {
    const page = await openHandPad(context, m.url);
    const connecting = m.put("connected", {Connected: "true"});
    const dialog = "[data-overlay] [data-window=TForm_Etat_Telescope]";
    await page.waitForSelector(dialog, {timeout: 20000});
    assert.equal(await page.textContent(`${dialog} h2`), "Le télescope est-il retourné ou non retourné ?");
    await page.waitForFunction((sel) => Number(document.querySelector(sel).textContent) < 60,
                               `${dialog} [data-c=Label_CompteARebours]`, {timeout: 5000});
    const items = page.locator(`${dialog} [data-items] label`);
    const shown = (name) => page.locator(`${dialog} [data-c=${name}]`).isVisible();
    assert.equal(await items.nth(0).textContent(), " Retourné");
    assert.ok(await items.nth(0).locator("input").isChecked());
    assert.ok(await shown("Image_Retourne_Allemande"));
    assert.ok(!(await shown("Image_NonRetourne_Allemande")) && !(await shown("Image_Retourne_FerACheval")));
    await items.nth(1).locator("input").click();
    await page.waitForSelector(`${dialog} [data-c=Label_Tube_Ouest_Allemande]:not([hidden])`);
    assert.ok(await shown("Image_NonRetourne_Allemande"));
    assert.ok(!(await shown("Image_Retourne_Allemande")));
    await page.click(`${dialog} [data-c=validation]`);
    await connecting;
    await page.waitForSelector(dialog, {state: "detached"});
    assert.equal(await m.get("sideofpier"), 1);  // the tube west of the pier
  });
});

test("the flip control turns the next slew into a flip, once the page confirms it", async (t) => {
  const m = await started(t, ["Monture_Allemande = true", "Retournement_Autorise = true", "Delai_Decision = 60"]);
  await withBrowser(t, {}, async (context) => {
    const page = await openHandPad(context, m.url);
    const connecting = m.put("connected", {Connected: "true"});
    await page.click("[data-overlay] [data-window=TForm_Etat_Telescope] [data-c=validation]");
    await connecting;
    await m.put("tracking", {Tracking: "true"});
    await page.click(`${ctl("CheckBoxRetournement")} input`);
    await page.waitForFunction(() => Vorkii.states.TForm2.controls.CheckBoxRetournement.checked);
    const before = await m.angles();
    const slewing = m.put("slewtocoordinatesasync", {RightAscension: String(await m.get("rightascension")), Declination: "10"});
    // Green or red, as the flip's place on the sky makes it: go on.
    const goOn = "[data-overlay] [data-c=Button_Confirmer], [data-overlay] [data-c=Button_Perseverer]";
    await page.waitForSelector(goOn, {timeout: 20000});
    await page.click(goOn);
    await slewing;
    await waitFor(async () => !(await m.get("slewing")), 90000, "the end of the flip");
    // A flip at the same place turns the declination axis over the pole.
    const turned = Math.abs((await m.angles()).dec - before.dec) / STEPS_PER_TURN * 360;
    assert.ok(turned > 90, `the declination axis turned ${turned}°`);
    await page.waitForFunction(() => !Vorkii.states.TForm2.controls.CheckBoxRetournement.checked);  // one slew only
  });
});

test("a red confirmation answered on one page closes on the other", async (t) => {
  // A fork whose polar limit is 80°: a slew beyond it asks.
  const m = await started(t, ["Declinaison_Polaire_Limite = 1.3962634015954636", "Delai_Decision = 60"]);
  await withBrowser(t, {}, async (context) => {
    const laptop = await openHandPad(context, m.url);
    const phone = await openHandPad(context, m.url);
    await connect(m, true);
    const before = await m.angles();
    const slewing = m.put("slewtocoordinatesasync", {RightAscension: String(await m.get("rightascension")), Declination: "85"})
                        .then(() => 0, (e) => e.number);
    const red = "[data-overlay] [data-window=TForm_FeuRouge]";
    const message = "[data-overlay] [data-window=MessageBoxes]";
    for (const page of [laptop, phone]) {
      await page.waitForSelector(red, {timeout: 20000});
      assert.equal(await page.textContent(`${message} .message`), "Le régla de la déclinaison a-t-il été fait???");
      assert.equal(await page.textContent(`${red} [data-c=Button_Renoncer]`), "Renoncer");
    }
    await laptop.click(`${red} [data-c=Button_Renoncer]`);
    await phone.waitForSelector(red, {state: "detached", timeout: 5000});
    assert.equal(await slewing, 1035);  // given up: InvalidOperation
    const after = await m.angles();
    assert.ok(Math.abs(after.dec - before.dec) < 3, "the declination axis moved");
    await phone.click(`${message} button`);
    await laptop.waitForSelector(message, {state: "detached", timeout: 5000});
  });
});

test("on a phone: no sideways scrolling, large targets, and a touch holds a direction", async (t) => {
  const m = await started(t, []);
  const phone = {viewport: {width: 375, height: 667}, hasTouch: true, isMobile: true, deviceScaleFactor: 2};
  await withBrowser(t, phone, async (context) => {
    const page = await openHandPad(context, m.url);
    await connect(m, false);
    await page.tap(ctl("ButtonExtensionDroite"));
    await page.tap(ctl("ButtonExtensionBasse"));
    await page.waitForSelector("main.wide.tall");
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 375), "scrolls sideways");
    const small = await page.evaluate(() => {
      const out = [];
      for (const el of document.querySelectorAll("main button, main input:not([type=checkbox]):not([type=radio]), main label.choice")) {
        const r = el.getBoundingClientRect();
        if (r.width === 0) continue;  // not shown
        if (r.height < 44 || (el.tagName === "BUTTON" && r.width < 44)) out.push(`${el.closest("[data-c]")?.dataset.c} ${r.width}×${r.height}`);
      }
      return out;
    });
    assert.deepEqual(small, []);

    await page.locator(ctl("ButtonEast")).scrollIntoViewIfNeeded();
    const box = await page.locator(ctl("ButtonEast")).boundingBox();
    const cdp = await context.newCDPSession(page);
    const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
    await cdp.send("Input.dispatchTouchEvent", {type: "touchStart", touchPoints: [at]});
    await waitFor(async () => (await raRate(m, 200)) < -1000, 5000, "the touch moving the axis");
    await cdp.send("Input.dispatchTouchEvent", {type: "touchEnd", touchPoints: []});
    await untilStill(m);
    assert.ok(Math.abs(await raRate(m, 500)) < 5);
  });
});
