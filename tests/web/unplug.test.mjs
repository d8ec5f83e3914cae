// The serial adapter pulled out while the setup is open: what the setup asks
// of the cards says why it fails, the mount is no longer connected, every
// open page is told; plugged back, the same session reads the cards again
// and a client connects.
import assert from "node:assert/strict";
import {test} from "node:test";

import {withBrowser} from "./lib/browser.mjs";
import {Mount, waitFor} from "./lib/mount.mjs";

const DIALOG = "main[data-window=TSetupTelescope]";
const ctl = (name) => `${DIALOG} [data-c="${name}"]`;
const field = (name) => `${ctl(name)} input`;

test("an adapter pulled out during a setup session", async (t) => {
  const m = await Mount.start();
  t.after(() => m.stop());
  await withBrowser(t, {}, async (context) => {
    await m.put("connected", {Connected: "true"});
    const page = await context.newPage();
    await page.goto(`${m.url}setup/v1/telescope/0/setup`);
    await page.waitForSelector(`${DIALOG}:not([hidden])`, {timeout: 30000});
    assert.equal(await page.inputValue(field("Edit_Reduc_AD")), "360");

    await m.control("unplug");
    await page.click(ctl("Button_Lire"));
    // What the read met, then what every page is told.
    await page.click('.box:has-text("Serial link lost: COM1") button', {timeout: 20000});
    await page.click('.box:has-text("VORKII disconnected, serial link lost: COM1") button', {timeout: 20000});
    await waitFor(async () => (await m.get("connected")) === false, 20000, "Connected false");
    await assert.rejects(m.get("rightascension"), /error 1031 Not connected: serial link lost \(COM1/);

    await m.control("replug");
    const speed = await page.inputValue(field("Edit_V_Point_R_AD"));
    await page.fill(field("Edit_V_Point_R_AD"), "1");
    await page.press(field("Edit_V_Point_R_AD"), "Tab");
    await page.click(ctl("Button_Lire"));
    await waitFor(async () => (await page.inputValue(field("Edit_V_Point_R_AD"))) === speed, 20000, "the cards read again");
    await m.put("connected", {Connected: "true"});
    assert.equal(typeof (await m.get("rightascension")), "number");
  });
});
