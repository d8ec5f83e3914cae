// What every page of the daemon shows a person at the telescope: whether the
// mount is connected and what it does, the operator's questions, a setup
// that takes effect, and no error in the browser's console. Debian's
// chromium on the built daemon and the paced simulator; motion judged by the
// simulator's true axis angles.
import assert from "node:assert/strict";
import {test} from "node:test";

import {withBrowser} from "./lib/browser.mjs";
import {Mount, STEPS_PER_TURN, sleep, waitFor} from "./lib/mount.mjs";

const SITE = ["Latitude = 0.7853981633974483", "Longitude = 0.0"];  // 45° N, Greenwich
const PAGES = ["", "setup", "setup/v1/telescope/0/setup"];
const PHONE = {viewport: {width: 375, height: 667}, hasTouch: true, isMobile: true, deviceScaleFactor: 2};
const BAR = "[data-window=MountStatus]";
const SETUP = "main[data-window=TSetupTelescope]";

async function started(t, settings = []) {
  const m = await Mount.start({settings: [...SITE, ...settings]});
  t.after(() => m.stop());
  return m;
}

// A page whose console errors, failed requests and uncaught errors are
// gathered in `page.problems`.
async function watched(context, url) {
  const page = await context.newPage();
  page.problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") page.problems.push(`console: ${msg.text()}`);
  });
  page.on("pageerror", (e) => page.problems.push(`error: ${e.message}`));
  page.on("response", (r) => {
    if (r.status() >= 400) page.problems.push(`${r.status()} ${r.url()}`);
  });
  await page.goto(url);
  await page.waitForSelector(`${BAR}:not([hidden])`);
  return page;
}

const barText = (page, name) => page.textContent(`${BAR} [data-c=${name}]`);

test("every page says whether the mount is connected and logs no error; the icon is served", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const pages = [];
    for (const path of PAGES) pages.push(await watched(context, m.url + path));
    for (const page of pages) assert.equal(await barText(page, "Link"), "Monture non connectée");
    await m.put("connected", {Connected: "true"});
    for (const page of pages)
      await page.waitForFunction((sel) => document.querySelector(sel).textContent.startsWith("Connectée sur COM1"),
                                 `${BAR} [data-c=Link]`);
    await pages[2].waitForSelector(`${SETUP}:not([hidden])`, {timeout: 30000});
    for (const caption of ["Calcul", "Pointage", "Aide", "Observatoire", "Jeux mécaniques", "Port COM (avancé)",
                           "King et PEC", "Paramètres"])
      await pages[2].click(`${SETUP} .tabs button:text-is("${caption}")`);
    const icon = await fetch(`${m.url}favicon.ico`);
    assert.equal(icon.status, 200);
    assert.match(icon.headers.get("content-type"), /^image\//);
    for (const page of pages) assert.deepEqual(page.problems, [], page.url());
  });
});

test("a question raised with only the setup page open is shown there, counts down from its delay and is answered", async (t) => {
  const m = await started(t, ["Monture_Allemande = true", "Delai_Decision = 30", "TelescopeZenithOuest = false"]);
  await withBrowser(t, {}, async (context) => {
    const page = await watched(context, `${m.url}setup`);
    // The first countdown value the page is given.
    await page.evaluate(() => {
      Vorkii.renderers.TForm_Etat_Telescope = (root, state) => {
        window.firstCountdown ??= state.controls.Label_CompteARebours.caption;
      };
    });
    const connecting = m.put("connected", {Connected: "true"});
    const dialog = "[data-overlay] [data-window=TForm_Etat_Telescope]";
    await page.waitForSelector(dialog, {timeout: 20000});
    assert.equal(await page.evaluate(() => window.firstCountdown), "30");
    await page.locator(`${dialog} [data-items] label`).nth(1).locator("input").click();
    await page.click(`${dialog} [data-c=validation]`);
    await connecting;
    await page.waitForSelector(dialog, {state: "detached"});
    assert.equal(await m.get("sideofpier"), 1);  // the tube west of the pier, as answered
    assert.deepEqual(page.problems, []);
  });
});

test("a newcomer with a phone connects from the hand pad, moves the mount and sees it move and stop", async (t) => {
  const m = await started(t);
  await withBrowser(t, PHONE, async (context) => {
    const page = await watched(context, m.url);
    assert.equal(await barText(page, "Link"), "Monture non connectée");
    // The pad says how to start rather than failing in English.
    await page.locator("main [data-c=ButtonNorth]").dispatchEvent("pointerdown", {button: 0, pointerId: 1});
    await page.waitForSelector('[data-overlay="error"]');
    assert.match(await page.textContent('[data-overlay="error"] .message'), /n'est pas connectée.*Connecter/);
    await page.tap('[data-overlay="error"] button');
    await page.locator("main [data-c=ButtonNorth]").dispatchEvent("pointerup", {button: 0, pointerId: 1});

    await page.tap(`${BAR} [data-c=Connect]`);
    await page.waitForFunction((sel) => document.querySelector(sel).textContent.startsWith("Connectée"),
                               `${BAR} [data-c=Link]`, {timeout: 30000});
    assert.equal(await m.get("connected"), true);
    assert.equal(await barText(page, "Connect"), "Déconnecter");
    const bar = await page.locator(BAR).boundingBox();
    assert.ok(bar.y + bar.height <= 667, "the bar is in sight");
    // Unfolded, the position comes first, in sight without scrolling.
    await page.tap("main [data-c=ButtonExtensionDroite]");
    await page.waitForSelector("main.wide [data-c=LabelRA]");
    const ra = await page.locator("main [data-c=LabelRA]").boundingBox();
    assert.ok(ra.y + ra.height <= 667, `the position is below the fold (${ra.y})`);

    // Fast speed, then hold West: the axis turns west and the bar says so.
    await page.evaluate(() => Vorkii.act("TForm2", "TrackBarSpeed", "change", 2));
    await page.locator("main [data-c=ButtonWest]").scrollIntoViewIfNeeded();
    const before = await m.angles();
    const west = await page.locator("main [data-c=ButtonWest]").boundingBox();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Input.dispatchTouchEvent",
                   {type: "touchStart", touchPoints: [{x: west.x + west.width / 2, y: west.y + west.height / 2}]});
    await waitFor(async () => (await m.angles()).ra - before.ra > STEPS_PER_TURN / 360, 10000, "the axis turning west");
    await page.waitForFunction((sel) => document.querySelector(sel).textContent === "En mouvement", `${BAR} [data-c=Activity]`);
    await cdp.send("Input.dispatchTouchEvent", {type: "touchEnd", touchPoints: []});
    // Once the cards have decelerated, the bar no longer says it moves.
    await page.waitForFunction((sel) => document.querySelector(sel).textContent !== "En mouvement",
                               `${BAR} [data-c=Activity]`, {timeout: 20000});
    const a = await m.angles();
    await sleep(300);
    assert.ok(Math.abs((await m.angles()).ra - a.ra) < 3 + (STEPS_PER_TURN / 86164) * 0.5, "the axis still moves");
    assert.deepEqual(page.problems, []);
  });
});

test("a park shows as parking until AtPark, then as parked", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const page = await watched(context, m.url);
    await m.put("connected", {Connected: "true"});
    await m.put("tracking", {Tracking: "true"});
    const lst = await m.get("siderealtime");
    await m.put("synctocoordinates", {RightAscension: String(lst), Declination: "20"});
    // On the meridian; the park three hours east and 40° north: a travel of
    // seconds.
    await page.evaluate(async () => {
      await Vorkii.act("TForm2", "RadioButtonParkPositionManuelle", "click", true);
      await Vorkii.act("TForm2", "SpinEditParkAHh", "change", -3);
      await Vorkii.act("TForm2", "SpinEditParkDECd", "change", 60);
    });
    const parking = page.waitForFunction((sel) => document.querySelector(sel).textContent === "Parcage en cours…",
                                         `${BAR} [data-c=Activity]`, {timeout: 10000});
    await page.click("main [data-c=ButtonParkUnpark]");
    await parking;
    assert.equal(await m.get("atpark"), false);
    await waitFor(() => m.get("atpark"), 120000, "AtPark");
    await page.waitForFunction((sel) => document.querySelector(sel).textContent === "Parquée", `${BAR} [data-c=Activity]`);
    assert.deepEqual(page.problems, []);
  });
});

// The farthest the right-ascension axis went past where a slew to `ra`
// (hours) left it, in micro-steps: a backlash correction overshoots, waits
// its pause, and comes back.
async function overshoot(m, ra) {
  const start = await m.angles();
  await m.put("slewtocoordinatesasync", {RightAscension: String(ra), Declination: "20"});
  const seen = [start.ra];
  while (await m.get("slewing")) seen.push((await m.angles()).ra);
  const end = (await m.angles()).ra;
  return end > start.ra ? Math.max(...seen) - end : end - Math.min(...seen);
}

// Slews an hour east and back; the larger overshoot.
async function slewOvershoot(m, lst) {
  return Math.max(await overshoot(m, (lst + 1) % 24), await overshoot(m, lst));
}

test("OK with a client connected changes the site and the backlash at once and says what waits for a reconnection", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    await m.put("connected", {Connected: "true"});
    await m.put("tracking", {Tracking: "true"});
    const lst = await m.get("siderealtime");
    await m.put("synctocoordinates", {RightAscension: String(lst), Declination: "20"});
    const page = await watched(context, `${m.url}setup/v1/telescope/0/setup`);
    await page.waitForSelector(`${SETUP}:not([hidden])`, {timeout: 30000});
    const type = async (name, text) => {
      await page.fill(`${SETUP} [data-c="${name}"] input`, text);
      await page.press(`${SETUP} [data-c="${name}"] input`, "Tab");
    };
    await page.click(`${SETUP} .tabs button:text-is("Observatoire")`);
    await type("NbreEditLatDeg", "45");
    await type("NbreEditLatMin", "30");
    await page.click(`${SETUP} .tabs button:text-is("Jeux mécaniques")`);
    await page.check(`${SETUP} [data-c=CheckBoxActivateBacklash] input`);
    await type("NbreEditBacklash", "30");
    await page.selectOption(`${SETUP} [data-c=ComboBoxPauseBacklash] select`, {index: 1});  // 1 s
    await page.click(`${SETUP} .tabs button:text-is("Port COM (avancé)")`);
    await type("NumberEditReadTimeoutMs", "3000");
    await page.waitForFunction(() => Vorkii.states.TSetupTelescope.controls.ComboBoxPauseBacklash.itemIndex === 1);
    const backlash = (STEPS_PER_TURN * 30) / 60 / 360;  // 30 arc-minutes
    const before = await slewOvershoot(m, lst);  // not yet saved: no correction
    assert.ok(before < backlash / 4, `overshoot ${before} before OK`);
    await page.click(`${SETUP} [data-c=Button1]`);
    await page.waitForSelector("#session-saved:not([hidden])");
    const saved = await page.textContent("#session-saved");
    assert.match(saved, /Appliqués à la monture connectée : site ; jeux mécaniques\./);
    assert.match(saved, /À la prochaine connexion : délais et purge de la liaison série\./);
    assert.ok(Math.abs((await m.get("sitelatitude")) - 45.5) < 1e-9);  // at once, no reconnection
    const after = await slewOvershoot(m, lst);
    assert.ok(Math.abs(after - backlash) < backlash / 4, `overshoot ${after} after OK, ${backlash} set`);
    assert.deepEqual(page.problems, []);
  });
});

// Every window the pages can draw, as a person meets them: the hand pad
// unfolded, the server's page, the orientation question, a flip's light,
// the setup dialog on each of its pages for each mount type, with a fault,
// the limit box and a save.
async function everyWindow(context, m) {
  const pad = await watched(context, m.url);
  await pad.click("main [data-c=ButtonExtensionDroite]");
  await pad.click("main [data-c=ButtonExtensionBasse]");
  const server = await watched(context, `${m.url}setup`);
  const connecting = m.put("connected", {Connected: "true"});
  const orientation = "[data-overlay] [data-window=TForm_Etat_Telescope]";
  await pad.waitForSelector(orientation, {timeout: 30000});
  await pad.waitForFunction((sel) => Number(document.querySelector(sel).textContent) < 60,
                            `${orientation} [data-c=Label_CompteARebours]`, {timeout: 5000});
  await pad.click(`${orientation} [data-c=validation]`);
  await connecting;
  await m.put("tracking", {Tracking: "true"});
  await pad.click("main [data-c=CheckBoxRetournement] input");
  await pad.waitForFunction(() => Vorkii.states.TForm2.controls.CheckBoxRetournement.checked);
  const slewing = m.put("slewtocoordinatesasync", {RightAscension: String(await m.get("rightascension")), Declination: "10"})
                      .catch(() => 0);
  const light = "[data-overlay] [data-c=Button_Annuler], [data-overlay] [data-c=Button_Renoncer]";
  await pad.waitForSelector(light, {timeout: 20000});
  await pad.click(light);
  await slewing;
  const setup = await watched(context, `${m.url}setup/v1/telescope/0/setup`);
  await setup.waitForSelector(`${SETUP}:not([hidden])`, {timeout: 30000});
  await setup.evaluate(async () => {
    const act = (control, event, value) => Vorkii.act("TSetupTelescope", control, event, value);
    for (const mount of [0, 2, 1]) {
      await act("RadioGroup_Monture", "change", mount);
      for (let page = 0; page < 8; page++) await act("PageControl1", "page", page);
    }
    await act("CheckBoxFreeSpeed", "click", true);
    await act("Edit_V_Guidage_AD", "text", "200000");
    await act("NbreEditLatDeg", "text", "95");
    await act("Button1", "click");
    await act("NbreEditLatDeg", "text", "46");
    await act("Edit_V_Guidage_AD", "text", "100");
    await act("Button1", "click");
  });
  await setup.waitForSelector("#session-saved:not([hidden])");
  return [pad, server, setup];
}

test("a browser that asks for English gets every caption in English, with a switch back to French", async (t) => {
  const m = await started(t, ["Monture_Allemande = true", "Delai_Decision = 60", "Retournement_Autorise = true"]);
  await withBrowser(t, {locale: "en-US"}, async (context) => {
    const pages = await everyWindow(context, m);
    for (const page of pages) {
      assert.deepEqual(await page.evaluate(() => [...Vorkii.missing]), [], `French left on ${page.url()}`);
      assert.deepEqual(page.problems, [], page.url());
    }
    const [pad, , setup] = pages;
    assert.equal(await barText(pad, "Link"), "Connected on COM1");
    assert.equal(await pad.textContent("main [data-c=ButtonParkUnpark]"), "Park");
    assert.equal(await pad.textContent("main [data-c=RadioGroup1] legend"), "Rate");
    assert.match(await setup.textContent("#session-saved"), /^Settings saved\. Applied to the connected mount: site/);
    // The switch: French, remembered for the other pages.
    await pad.selectOption("#language", "fr");
    await pad.waitForFunction(() => document.documentElement.lang === "fr");
    await pad.waitForSelector(`${BAR}:not([hidden])`);
    assert.equal(await barText(pad, "Link"), "Connectée sur COM1");
    const other = await watched(context, `${m.url}setup`);
    assert.equal(await other.textContent("main dt"), "Appareil");
  });
});

test("a browser that asks for French gets the driver's own texts", async (t) => {
  const m = await started(t);
  await withBrowser(t, {locale: "fr-FR"}, async (context) => {
    const page = await watched(context, m.url);
    assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
    assert.equal(await barText(page, "Link"), "Monture non connectée");
    assert.equal(await page.textContent("main [data-c=RadioGroup1] legend"), "Vitesse");
    assert.deepEqual(page.problems, []);
  });
});
