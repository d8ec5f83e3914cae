// The setup as a person uses it: Debian's chromium on the built daemon, the
// daemon on the paced simulator; what counts is the settings file, what an
// Alpaca client sees afterwards, and the simulated cards' memory.
import assert from "node:assert/strict";
import fs from "node:fs";
import {test} from "node:test";

import {withBrowser} from "./lib/browser.mjs";
import {Mount, waitFor} from "./lib/mount.mjs";

const DIALOG = "main[data-window=TSetupTelescope]";
const ctl = (name) => `${DIALOG} [data-c="${name}"]`;
const field = (name) => `${ctl(name)} input`;
const error = (name) => `${ctl(name)} [data-error]`;
const RAD = Math.PI / 180;

async function started(t, settings = []) {
  const m = await Mount.start({settings});
  t.after(() => m.stop());
  return m;
}

// The setup dialog, opened and drawn.
async function openSetup(context, m) {
  const page = await context.newPage();
  await page.goto(`${m.url}setup/v1/telescope/0/setup`);
  await page.waitForSelector(`${DIALOG}:not([hidden])`, {timeout: 30000});
  return page;
}

// Types `text` into a field as a person does (the change goes on leaving it).
async function type(page, name, text) {
  await page.fill(field(name), text);
  await page.press(field(name), "Tab");
}

async function tab(page, caption) {
  await page.click(`${DIALOG} .tabs button:text-is("${caption}")`);
}

// The settings file's value `name` (TOML number, bool or string).
function stored(m, name) {
  const line = fs.readFileSync(m.settingsFile, "utf8").split("\n").find((l) => l.split("=")[0].trim() === name);
  return line === undefined ? undefined : line.slice(line.indexOf("=") + 1).trim();
}

test("the server's page names the device and leads to its setup", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const page = await context.newPage();
    await page.goto(`${m.url}setup`);
    await page.waitForSelector("main[data-window=SetupServer]:not([hidden])");
    assert.match(await page.textContent('[data-c="Device"]'), /VORKII/);
    assert.equal(await page.textContent('[data-c="State"]'), "non connecté");
    await page.click("text=Configurer le télescope");
    await page.waitForSelector(`${DIALOG}:not([hidden])`, {timeout: 30000});
  });
});

test("the site set in the setup is what the next connection reports; Annuler changes nothing", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    let page = await openSetup(context, m);
    const before = fs.readFileSync(m.settingsFile, "utf8");
    await tab(page, "Observatoire");
    await type(page, "NbreEditAltitude", "321");
    await page.click(ctl("Button2"));  // Annuler
    await page.waitForSelector(`${DIALOG}`, {state: "hidden"});
    assert.equal(fs.readFileSync(m.settingsFile, "utf8"), before);

    // A person's notes in the file stay through the setup's saving.
    fs.writeFileSync(m.settingsFile, "# Pier 2: the old fork, 45°30' N\n" + before);
    page = await openSetup(context, m);
    await tab(page, "Observatoire");
    await type(page, "NbreEditLatDeg", "45");
    await type(page, "NbreEditLatMin", "30");
    await type(page, "NbreEditLongDeg", "2");
    await type(page, "NbreEditLongMin", "20");
    await page.check(`${ctl("CheckBoxEast")} input`);
    await type(page, "NbreEditAltitude", "152");
    await page.click(ctl("Button1"));  // OK
    await page.waitForSelector(`${DIALOG}`, {state: "hidden"});
  });
  assert.ok(Math.abs(Number(stored(m, "Latitude")) - 45.5 * RAD) < 1e-12, stored(m, "Latitude"));
  assert.ok(Math.abs(Number(stored(m, "Longitude")) + (2 + 20 / 60) * RAD) < 1e-12, stored(m, "Longitude"));  // east: negative
  assert.equal(Number(stored(m, "Altitude")), 152);
  assert.ok(fs.readFileSync(m.settingsFile, "utf8").startsWith("# Pier 2: the old fork, 45°30' N\n"));
  await m.put("connected", {Connected: "true"});
  assert.ok(Math.abs((await m.get("sitelatitude")) - 45.5) < 1e-9);
  assert.ok(Math.abs((await m.get("sitelongitude")) - (2 + 20 / 60)) < 1e-9);  // east positive for clients
  assert.equal(await m.get("siteelevation"), 152);
});

test("a value out of its bounds blocks OK and names the field", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const page = await openSetup(context, m);
    const before = fs.readFileSync(m.settingsFile, "utf8");
    await tab(page, "Observatoire");
    await type(page, "NbreEditLatDeg", "95");
    await waitFor(async () => (await page.textContent(error("NbreEditLatDeg"))) !== "", 5000, "the field's reason");
    assert.equal(await page.textContent(error("NbreEditLatDeg")), "doit être entre 0 et 90");
    await page.click(ctl("Button1"));
    await page.waitForSelector("#faults:not([hidden])");
    assert.match(await page.textContent("#faults"), /Latitude \(doit être entre 0 et 90\)/);
    assert.equal(await page.isVisible(DIALOG), true);
    assert.equal(fs.readFileSync(m.settingsFile, "utf8"), before);
    await type(page, "NbreEditLatDeg", "45");
    // A choice that is not in its list (sent by hand) is refused, and not saved.
    assert.equal(await page.evaluate(() => Vorkii.act("TSetupTelescope", "RadioGroup_Mode_Correction_Delta", "change", 999)),
                 false);
    assert.match(await page.textContent('[data-overlay="error"]'), /choix hors liste \(0 à \d\)/);
    await page.click('[data-overlay="error"] button');
    await page.click(ctl("Button1"));
    await page.waitForSelector(`${DIALOG}`, {state: "hidden"});
    assert.equal(stored(m, "Backlash_Delta_Mode"), "0");
  });
});

test("&Ecrire then &Lire round trip through the simulated cards", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const page = await openSetup(context, m);
    // The port was given by hand: the cards' memory is in the dialog.
    assert.equal(await page.inputValue(field("Edit_Reduc_AD")), "360");
    await type(page, "Edit_V_Point_R_AD", "5000");
    await type(page, "Edit_V_Corr_M_DEC", "62.5");
    await type(page, "Edit_Reduc_DEC", "180");
    await page.click(ctl("Button_Ecrire"));
    await page.click('.box:has-text("Paramètres écrits et relus dans les deux cartes de VORKII.") button');
    const state = fs.readFileSync(`${m.dir}/sim.state`, "utf8");
    const dec = state.split("\n").find((l) => l.startsWith("card1")).split(" ")[1];
    assert.equal(parseInt(dec.slice(56, 60), 16), 180);  // bytes 28, 29: the reduction
    await type(page, "Edit_V_Point_R_AD", "1");
    await type(page, "Edit_Reduc_DEC", "7");
    // The daemon has both edits before the read is asked for.
    await page.waitForFunction(() => {
      const c = Vorkii.states.TSetupTelescope.controls;
      return c.Edit_V_Point_R_AD.text === "1" && c.Edit_Reduc_DEC.text === "7";
    });
    await page.click(ctl("Button_Lire"));
    // The read's own state: its figures as the read writes them ("5000.00",
    // never typed), not a state sent before it.
    const read = () => Promise.all(["Edit_Reduc_DEC", "Edit_V_Point_R_AD", "Edit_V_Corr_M_DEC", "Edit_Resol_DEC"]
                                       .map((name) => page.inputValue(field(name))));
    await waitFor(async () => (await read()).join() === "180,5000.00,62.50,4608000", 30000, "the read");
  });
});

test("the speed calculator gives its figures for a reduction of 360", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const page = await openSetup(context, m);
    await type(page, "Edit_V_Guidage_AD", "106.96");
    await tab(page, "Calcul");
    await waitFor(async () => (await page.inputValue(field("Edit_V_Guidage_AD_Calc"))) === "1.0000121", 5000, "&Actuel");
    assert.equal(await page.inputValue(field("Edit_Resultats_Guidage_AD")), "106.96001");
    assert.equal(await page.inputValue(field("Edit_Resol_AD_Calc")), "9216000");
    await type(page, "Edit_V_Point_R_AD_Calc", "2");
    await waitFor(async () => (await page.inputValue(field("Edit_Resultats_Point_R_AD"))) === "51200", 5000, "the result");
    await type(page, "Edit_V_Guidage_AD_Calc", "1000");
    await page.waitForSelector("#limit:text('V_Guidage_Max = 934.94 * Vitesse sidérale')");
    assert.equal(await page.inputValue(field("Edit_V_Guidage_AD_Calc")), "934.94021");
  });
});

test("the search window finds the simulator's port, and its stop button ends a search", async (t) => {
  const m = await started(t);
  // Search every port: the port of the simulator is bound by COM1.
  fs.writeFileSync(m.settingsFile, fs.readFileSync(m.settingsFile, "utf8").replace("FindAutoPort = false", "FindAutoPort = true"));
  await withBrowser(t, {}, async (context) => {
    let page = await openSetup(context, m);
    assert.equal(await page.inputValue(`${ctl("ComboBoxNumCOM")} select`), "1");  // found there
    assert.equal(await page.isDisabled(`${ctl("ComboBoxNumCOM")} select`), true);
    await page.click(ctl("Button2"));
    await page.waitForSelector(`${DIALOG}`, {state: "hidden"});

    // A silent card: each try lasts seconds, long enough to stop it.
    await m.control("silent 0 on");
    page = await context.newPage();
    await page.goto(`${m.url}setup/v1/telescope/0/setup`);
    const search = '[data-window="TForm_scan_vork"]';
    await page.waitForSelector(`${search} >> text=/Recherche VORK sur COM 1/`, {timeout: 15000});
    await page.click(`${search} [data-c="Button_Cancel"]`);
    await page.waitForSelector(`${search} >> text=Patientez....`);
    const ask = '[data-window="SetupAsk"]';
    await page.waitForSelector(`${ask} >> text=/L'utilisateur a abandonné la rechercher des ports COM sur .*COM 1/`, {timeout: 20000});
    await page.click(`${ask} [data-c="No"]`);
    await page.waitForSelector("#session-closed:not([hidden])");
  });
});

test("a second page finds the session open, is told so, and sees it live", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const first = await openSetup(context, m);
    const second = await openSetup(context, m);
    await second.waitForSelector("#session-elsewhere:not([hidden])");
    assert.equal(await first.isVisible("#session-elsewhere"), false);
    await tab(first, "Observatoire");
    await type(first, "NbreEditAltitude", "777");
    await waitFor(async () => (await second.inputValue(field("NbreEditAltitude"))) === "777", 5000, "the other page");
    await second.click(ctl("Button2"));  // any page may end it
    await first.waitForSelector("#session-closed:not([hidden])");
  });
});

test("a new mount set up entirely in the browser is what a client then sees", async (t) => {
  // A new mount: the settings know only where port 1 is, and point at another.
  const m = await started(t);
  fs.writeFileSync(m.settingsFile, fs.readFileSync(m.settingsFile, "utf8")
                                     .replace("Port = 1", "Port = 7").replace("FindAutoPort = false", "FindAutoPort = true"));
  const maxRate = async (axis) => Math.max(...(await m.get("axisrates", `&Axis=${axis}`)).map((r) => r.Maximum));
  await m.put("connected", {Connected: "true"});
  const decRateBefore = await maxRate(1);
  await m.put("connected", {Connected: "false"});
  let decRatio;
  await withBrowser(t, {}, async (context) => {
    const page = await openSetup(context, m);
    // The search found the simulator on port 1; the person keeps that port.
    assert.equal(await page.inputValue(`${ctl("ComboBoxNumCOM")} select`), "1");
    await page.uncheck(`${ctl("CheckBoxAutoCOM")} input`);
    await page.click(ctl("Button_Lire"));
    await waitFor(async () => (await page.inputValue(field("Edit_Reduc_AD"))) === "360", 10000, "the cards' memory");
    const decSpeed = Number(await page.inputValue(field("Edit_V_Point_R_DEC")));
    await type(page, "Edit_V_Point_R_DEC", String(decSpeed / 2));
    await page.click(ctl("Button_Ecrire"));
    await page.click('.box:has-text("Paramètres écrits et relus dans les deux cartes de VORKII.") button');
    // What the card holds: its speeds are periods of its clock, the nearest to the typed speed.
    const typed = await page.inputValue(field("Edit_V_Point_R_DEC"));
    await page.click(ctl("Button_Lire"));
    await waitFor(async () => (await page.inputValue(field("Edit_V_Point_R_DEC"))) !== typed, 10000, "the read");
    decRatio = Number(await page.inputValue(field("Edit_V_Point_R_DEC"))) / decSpeed;
    assert.ok(Math.abs(decRatio - 0.5) < 0.05, `the card holds ${decRatio} of the old speed`);

    await page.check(`${ctl("RadioGroup_Monture")} [data-items] label:nth-child(2) input`);  // « Allemande »
    await tab(page, "Pointage");
    await type(page, "SpinEdit_Angle_horaire_critique_Est_Allemande", "-90");
    await type(page, "SpinEdit_Angle_horaire_critique_Ouest_Allemande", "60");
    await type(page, "SpinEdit_Delai_Decision_Allemande", "0");
    await tab(page, "Observatoire");
    await type(page, "NbreEditLatDeg", "45");
    await type(page, "NbreEditLatMin", "30");
    await type(page, "NbreEditLongDeg", "2");
    await type(page, "NbreEditLongMin", "20");
    await page.click(ctl("Button1"));  // OK
    await page.waitForSelector(`${DIALOG}`, {state: "hidden"});
  });
  assert.equal(stored(m, "Port"), "1");
  assert.equal(stored(m, "FindAutoPort"), "false");
  assert.equal(stored(m, "Monture_Allemande"), "true");
  assert.ok(Math.abs(Number(stored(m, "Angle_horaire_critique_Est")) + 90 / 60 * 15 * RAD) < 1e-12);
  assert.ok(Math.abs(Number(stored(m, "Angle_horaire_critique_Ouest")) - 60 / 60 * 15 * RAD) < 1e-12);

  await m.put("connected", {Connected: "true"});  // the orientation question takes its default at once
  assert.equal(await m.get("alignmentmode"), 2);  // German polar
  assert.ok(Math.abs((await m.get("sitelatitude")) - 45.5) < 1e-9);
  assert.ok(Math.abs((await m.get("sitelongitude")) + (2 + 20 / 60)) < 1e-9);  // west: no "Est" ticked
  const decRateAfter = await maxRate(1);
  assert.ok(Math.abs(decRateAfter / decRateBefore / decRatio - 1) < 1e-3, `the declination card's fast speed: ${decRateBefore} then ${decRateAfter} °/s`);
});

test("a reloaded page takes up its session; a session no page shows any more is cancelled", async (t) => {
  const m = await started(t);
  await withBrowser(t, {}, async (context) => {
    const before = fs.readFileSync(m.settingsFile, "utf8");
    const page = await openSetup(context, m);
    await tab(page, "Observatoire");
    await type(page, "NbreEditAltitude", "777");
    await page.reload();
    await page.waitForSelector(`${DIALOG}:not([hidden])`, {timeout: 30000});
    assert.equal(await page.inputValue(field("NbreEditAltitude")), "777");
    await page.waitForSelector("#session-elsewhere", {state: "hidden"});  // still this page's session

    const server = await context.newPage();
    await server.goto(`${m.url}setup`);
    await server.waitForSelector('[data-c="Session"]:text("Session de réglage ouverte.")');
    await page.close();
    await server.waitForSelector('[data-c="Session"]:text("Aucune session de réglage ouverte.")', {timeout: 30000});
    assert.equal(fs.readFileSync(m.settingsFile, "utf8"), before);
  });
});

test("on a phone every page of the setup fits the screen's width and its fields are large targets", async (t) => {
  const m = await started(t);
  const phone = {viewport: {width: 375, height: 667}, hasTouch: true, isMobile: true, deviceScaleFactor: 2};
  await withBrowser(t, phone, async (context) => {
    const page = await openSetup(context, m);
    const captions = await page.$$eval(`${DIALOG} .tabs button`, (bs) => bs.map((b) => b.textContent));
    assert.equal(captions.length, 8);
    for (const caption of captions) {
      await tab(page, caption);
      const faults = await page.evaluate(() => {
        const out = [];
        if (document.documentElement.scrollWidth > 375) out.push(`page ${document.documentElement.scrollWidth} px wide`);
        for (const e of document.querySelectorAll("main:not([hidden]) :is(button, input:not([type=checkbox]):not([type=radio]), select)")) {
          const r = e.getBoundingClientRect();
          if (r.width > 0 && r.height < 44) out.push(`${e.closest("[data-c]")?.dataset.c ?? e.textContent} ${r.height} px high`);
        }
        return out;
      });
      assert.deepEqual(faults, [], caption);
    }
    // The radio buttons are drawn alike, however long their text.
    await tab(page, "Jeux mécaniques");
    await page.check(`${ctl("CheckBoxActivateBacklash")} input`);
    await page.waitForSelector(`${ctl("RadioGroup_Mode_Correction_Delta")}:not([hidden])`);
    const sizes = await page.$$eval(`${DIALOG} input[type=radio]`, (radios) => [
      ...new Set(radios.filter((r) => r.offsetWidth).map((r) => `${r.offsetWidth}×${r.offsetHeight}`))]);
    assert.equal(sizes.length, 1, sizes.join(", "));
    // A field's fault leaves the fields of its line in line.
    await tab(page, "Observatoire");
    await type(page, "NbreEditLatDeg", "95");
    await page.waitForSelector(`${ctl("NbreEditLatDeg")}.invalid`);
    const tops = await page.$$eval(`${DIALOG} [data-sexa=Lat] input`,
                                   (inputs) => inputs.map((i) => Math.round(i.getBoundingClientRect().top)));
    assert.equal(new Set(tops).size, 1, tops.join(", "));
  });
});
