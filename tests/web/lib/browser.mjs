// Debian's chromium driven by playwright-core: a fresh profile each time,
// nothing downloaded, nothing reached beyond this machine. A failed test
// leaves screenshots of its pages in the build folder.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {chromium} from "playwright-core";

export const ARTIFACTS = process.env.VORKII_WEB_ARTIFACTS || path.resolve(import.meta.dirname, "../../../build/web-artifacts");

const FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"];

// A browser context on a fresh profile; `options` as playwright's (viewport,
// hasTouch, isMobile, locale…). The browser asks for French unless `locale`
// says otherwise: the pages' own language.
export async function openBrowser(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vorkii-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: FLAGS,
    locale: "fr-FR",
    ...options,
  });
  context.close = ((close) => async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  })(context.close.bind(context));
  return context;
}

// Runs `body(context)`; on failure, screenshots of every page it opened go to
// ARTIFACTS under the test's name.
export async function withBrowser(t, options, body) {
  const context = await openBrowser(options);
  try {
    await body(context);
  } catch (e) {
    fs.mkdirSync(ARTIFACTS, {recursive: true});
    const name = t.name.replace(/[^a-z0-9]+/gi, "_");
    let i = 0;
    for (const page of context.pages())
      await page.screenshot({path: path.join(ARTIFACTS, `${name}-${i++}.png`), fullPage: true}).catch(() => {});
    throw e;
  } finally {
    await context.close();
  }
}

// The hand pad, opened and live (its first state drawn).
export async function openHandPad(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector("main[data-window=TForm2]:not([hidden])");
  return page;
}
