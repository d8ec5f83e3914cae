// The pages' side of the window models: draws the windows that the daemon
// sends on its event stream and sends the user's events back. It holds no
// logic of the driver: every state comes from the daemon.
//
// Markup: an element with data-window="Name" is that window (a <template>
// with it is cloned into a modal box when the window is modal; a window
// that is not modal shows only on a page that has its markup). Inside, an
// element with data-c="Control" shows that control: its caption goes into
// the element itself when it has data-caption, else into a descendant with
// data-caption; inputs take "checked", "value", "position". data-ev says
// which event the control sends: "click", "change" or "hold" (press and
// hold: "down" then "up", renewed while held). Vorkii.renderers[window] and
// Vorkii.series[name] let a page draw more.
//
// Languages: the daemon's texts are French. A browser that does not ask for
// French first gets them in another language from a catalogue
// /lang/<code>.json (one per language, keyed by the French text; a key with
// "{}" stands for texts that differ only there, "{n}" only by a number), or
// English when no catalogue has its language. The bar's switch chooses
// another and is remembered by the browser. Vorkii.tr() gives a text in the
// page's language; texts without an entry stay French and are listed in
// Vorkii.missing.
"use strict";

const Vorkii = (() => {
  const V = {page: null, token: null, renderers: {}, series: {}, states: {}, lang: "fr", missing: new Set()};
  const holds = new Map();  // "window/control" → {el, acked}
  let renewTimer = null;
  let source = null;
  let lastEvent = 0;

  const $ = (sel, root = document) => root.querySelector(sel);
  const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

  // --- Languages ---
  let catalogue = null;  // French text → text; null: French
  let patterns = [];     // [RegExp, text] of the keys with "{}" or "{n}"
  const NUMBER = "[-+0-9.,:\\s°'′″\"hms]*";
  const escape = (t) => t.replace(/[.*+?^$|()[\]\\{}]/g, "\\$&");

  function setCatalogue(entries) {
    catalogue = entries;
    patterns = [];
    for (const [key, text] of Object.entries(entries)) {
      if (!key.includes("{}") && !key.includes("{n}")) continue;
      const source = key.split(/(\{n?\})/).map((part) => part === "{}" ? "(.*?)" : part === "{n}" ? `(${NUMBER})` : escape(part)).join("");
      patterns.push([new RegExp(`^${source}$`, "s"), text]);
    }
  }

  // Whether a text needs words: one without two letters in a row (a number,
  // a sign, "▲") reads the same in every language.
  // Names of controls and paths of files are not words either.
  const wordy = (text) => /\p{L}\p{L}/u.test(text) && !text.startsWith("/") &&
                          !(/^\w+$/.test(text) && (text.includes("_") || /[a-z][A-Z]/.test(text)));

  function tr(text) {
    if (!catalogue || typeof text !== "string" || !wordy(text)) return text;
    const exact = catalogue[text];
    if (exact !== undefined) return exact;
    const trimmed = text.trim();
    if (trimmed !== text && catalogue[trimmed] !== undefined) return text.replace(trimmed, catalogue[trimmed]);
    for (const [re, out] of patterns) {
      const m = re.exec(text);
      if (!m) continue;
      let i = 1;
      // What a "{}" stands for is translated too, item by item in a list.
      return out.replace(/\{n?\}/g, () => (m[i++] ?? "").split(" ; ").map(tr).join(" ; "));
    }
    V.missing.add(text);
    return text;
  }

  // The language the person chose, else the browser's: French when it asks
  // for French before any other, else the first it asks for that has a
  // catalogue, else English.
  function chooseLanguage(available) {
    const chosen = localStorage.getItem("vorkii.lang");
    if (chosen && (chosen === "fr" || available.includes(chosen))) return chosen;
    for (const tag of navigator.languages || [navigator.language || "fr"]) {
      const code = tag.toLowerCase().split("-")[0];
      if (code === "fr") return "fr";
      if (available.includes(code)) return code;
    }
    return available.includes("en") ? "en" : "fr";
  }

  const originals = new WeakMap();  // a node of the markup → its French text
  // The markup's own texts and labels, in the page's language.
  function translateMarkup(root) {
    if (!catalogue) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentElement?.closest("script, style, pre, [data-notr]")) continue;
      if (!originals.has(node)) originals.set(node, node.nodeValue);
      const french = originals.get(node);
      if (french.trim()) node.nodeValue = tr(french);
    }
    for (const el of $$("[title], [aria-label]", root)) {
      if (el.closest("[data-notr]")) continue;
      for (const attr of ["title", "aria-label"]) {
        if (!el.hasAttribute(attr)) continue;
        const key = `data-fr-${attr}`;
        if (!el.hasAttribute(key)) el.setAttribute(key, el.getAttribute(attr));
        el.setAttribute(attr, tr(el.getAttribute(key)));
      }
    }
  }

  // The switch in the bar: French and each catalogue.
  function languageSwitch(available, names) {
    const select = $("#language");
    if (!select) return;
    select.innerHTML = "";
    for (const [code, name] of [["fr", "Français"], ...available.map((c) => [c, names[c] || c])]) {
      const option = document.createElement("option");
      option.value = code;
      option.textContent = name;
      option.selected = code === V.lang;
      select.append(option);
    }
    select.addEventListener("change", () => {
      localStorage.setItem("vorkii.lang", select.value);
      location.reload();
    });
  }

  async function loadLanguage() {
    let available = [], names = {};
    try {
      const list = await (await fetch("/lang/languages.json")).json();
      available = list.map((l) => l.code);
      names = Object.fromEntries(list.map((l) => [l.code, l.name]));
    } catch (e) {
      // No catalogue: the pages stay French.
    }
    V.lang = chooseLanguage(available);
    if (V.lang !== "fr") {
      try {
        setCatalogue(await (await fetch(`/lang/${V.lang}.json`)).json());
      } catch (e) {
        V.lang = "fr";
      }
    }
    document.documentElement.lang = V.lang;
    languageSwitch(available, names);
    translateMarkup(document.head);
    translateMarkup(document.body);
    for (const template of $$("template")) translateMarkup(template.content);
  }

  function setLink(ok, text) {
    const link = $("#link");
    if (!link) return;
    link.textContent = text;
    link.classList.toggle("down", !ok);
  }

  // --- The error box, the page's own modal box ---
  function showError(message) {
    const box = openOverlay("error");
    box.innerHTML = "";
    const text = document.createElement("p");
    text.className = "message";
    text.textContent = tr(message);
    const ok = document.createElement("button");
    ok.textContent = "OK";
    ok.addEventListener("click", () => closeOverlay(box));
    box.append(text, ok);
    ok.focus();
  }

  function openOverlay(name) {
    let box = $(`.overlay > [data-overlay="${name}"]`);
    if (box) return box;
    const overlay = document.createElement("div");
    overlay.className = "overlay";
    overlay.dataset.name = name;
    box = document.createElement("div");
    box.className = "dialog";
    box.dataset.overlay = name;
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-modal", "true");
    overlay.append(box);
    $("#overlays").append(overlay);
    updateInert();
    return box;
  }

  function closeOverlay(box) {
    box.closest(".overlay").remove();
    updateInert();
  }

  function updateInert() {
    const modal = $$("#overlays .overlay").length > 0;
    for (const el of $$("body > :not(#overlays)")) el.inert = modal;
    if (modal) releaseAll();
  }

  // --- Drawing windows ---
  function windowRoot(name, state) {
    let root = $(`[data-window="${name}"]:not(template)`);
    // A window that is not modal shows only on the pages that have its markup.
    if (root || !state || !state.modal) return root;
    const template = $(`template[data-window="${name}"]`);
    const box = openOverlay(name);
    if (template) {
      box.append(template.content.cloneNode(true));
      root = box.firstElementChild;
    } else {
      root = document.createElement("div");
      root.dataset.window = name;
      box.append(root);
    }
    translateMarkup(root);
    wire(root);
    return root;
  }

  function render(name, state) {
    V.states[name] = state;
    const root = windowRoot(name, state);
    if (!root) return;
    if (state === null) {
      const box = root.closest("[data-overlay]");
      if (box) closeOverlay(box);
      else root.hidden = true;
      return;
    }
    root.hidden = false;
    for (const el of $$("[data-window-caption]", root)) el.textContent = tr(state.caption);
    for (const [control, st] of Object.entries(state.controls || {})) applyControl(root, control, st);
    if (V.renderers[name]) V.renderers[name](root, state);
    const box = root.closest("[data-overlay]");
    if (box && !box.contains(document.activeElement)) {
      const first = $("button:not([disabled])", box);
      if (first) first.focus();
    }
  }

  function captionTarget(el) {
    return el.hasAttribute("data-caption") ? el : $("[data-caption]", el);
  }

  function applyControl(root, name, st) {
    for (const el of $$(`[data-c="${name}"]`, root)) {
      el.toggleAttribute("hidden", !st.visible);  // SVG elements have no hidden property
      el.classList.toggle("disabled", !st.enabled);
      const input = el.matches("input, button, select") ? el : $("input", el);
      if (input) input.disabled = !st.enabled;
      const target = captionTarget(el);
      // "&" marks a keyboard accelerator in a caption; "&&" is an ampersand.
      if (target && st.caption !== undefined) target.textContent = tr(st.caption).replace(/&(&?)/g, "$1");
      if (target) target.style.color = st.color || "";
      if (st.hint) el.title = tr(st.hint);
      const choosing = el.dataset.choosing;  // the person's choice is on its way: states sent before it are stale
      if (st.checked !== undefined && input && !choosing) input.checked = st.checked;
      const editing = input && document.activeElement === input && input.type !== "range";
      if (st.value !== undefined && input && !editing) {
        input.min = st.min;
        input.max = st.max;
        input.value = st.value;
      }
      if (st.position !== undefined && input) {
        input.min = st.min;
        input.max = st.max;
        input.value = st.position;
      }
      if (st.inner) {
        el.style.setProperty("--led", st.inner);
        el.style.setProperty("--frame", st.frame);
      }
      if (st.items) renderItems(el, st, choosing);
    }
  }

  // A radio group's items, made once, checked as the model says.
  function renderItems(el, st, choosing) {
    const list = $("[data-items]", el);
    if (list.children.length !== st.items.length) {
      list.innerHTML = "";
      st.items.forEach((item, index) => {
        const label = document.createElement("label");
        label.className = "choice";
        const input = document.createElement("input");
        input.type = "radio";
        input.name = el.dataset.c;
        input.value = index;
        const text = document.createElement("span");
        text.textContent = tr(item);
        label.append(input, text);
        list.append(label);
      });
    }
    $$("input", list).forEach((input, index) => {
      if (!choosing) input.checked = index === st.itemIndex;
      input.disabled = !st.enabled;
    });
  }

  // --- Sending events ---
  // Actions and holds carry the page's id and its own token (both from
  // "hello"); a refusal's text says why.
  async function post(url, body) {
    let response;
    try {
      response = await fetch(url, {
        method: "POST",
        headers: {"Content-Type": "application/json", "X-Vorkii-Token": V.token || ""},
        body: JSON.stringify({page: V.page, ...body}),
      });
    } catch (e) {
      // The browser's own words ("Failed to fetch") say nothing to a person.
      throw new Error("Pas de réponse du pilote : le réseau est coupé ou le pilote est arrêté.");
    }
    if (!response.ok) throw new Error((await response.text()).trim() || `HTTP ${response.status}`);
    return response.json();
  }

  // Actions reach the daemon in the order the person made them (a field's
  // change before the button clicked just after it, whose request could
  // otherwise overtake it); the press and release of a held control go at
  // once.
  let lastAction = Promise.resolve();
  function act(window, control, event, value) {
    // A connection runs for long and may ask a question whose answer must
    // not wait behind it.
    if (event === "down" || event === "up" || window === "MountStatus") return send(window, control, event, value);
    lastAction = lastAction.then(() => send(window, control, event, value));
    return lastAction;
  }

  async function send(window, control, event, value) {
    if (!V.token || !V.page) {
      showError("Pas de connexion au pilote.");
      return false;
    }
    try {
      const reply = await post("/ui/action", {window, control, event, value: value ?? null});
      if (reply.error) {
        showError(reply.error);
        return false;
      }
      return true;
    } catch (e) {
      showError(e.message);
      return false;
    }
  }

  // A box ticked or an item picked stays as the person left it until the
  // daemon has taken it; then the daemon's state is shown again, which undoes
  // a choice that was refused.
  async function choose(el, event, value) {
    const [window, control] = names(el);
    el.dataset.choosing = Number(el.dataset.choosing || 0) + 1;
    try {
      await act(window, control, event, value);
    } finally {
      if (--el.dataset.choosing === 0) delete el.dataset.choosing;
      if (!el.dataset.choosing) redraw(el);
    }
  }

  // Draws a control as the daemon last sent it (a refused value goes back).
  function redraw(el) {
    const [window, control] = names(el);
    const st = V.states[window]?.controls?.[control];
    if (st) applyControl(el.closest("[data-window]"), control, st);
  }

  function names(el) {
    return [el.closest("[data-window]").dataset.window, el.dataset.c];
  }

  function holdStart(el) {
    const [window, control] = names(el);
    const key = `${window}/${control}`;
    if (holds.has(key) || el.disabled || !V.page) return;
    const hold = {el, acked: false};
    holds.set(key, hold);
    el.classList.add("held");
    if (!renewTimer) renewTimer = setInterval(renew, 200);
    act(window, control, "down").then((ok) => {
      if (ok) hold.acked = true;
      else if (holds.get(key) === hold) forget(key);
    });
  }

  function holdEnd(el) {
    const [window, control] = names(el);
    const key = `${window}/${control}`;
    if (!holds.has(key)) return;
    forget(key);
    act(window, control, "up");
  }

  function forget(key) {
    holds.get(key).el.classList.remove("held");
    holds.delete(key);
    if (!holds.size && renewTimer) {
      clearInterval(renewTimer);
      renewTimer = null;
    }
  }

  function releaseAll() {
    for (const hold of Array.from(holds.values())) holdEnd(hold.el);
  }

  async function renew() {
    if (!V.page) return;
    try {
      const reply = await post("/ui/hold", {});
      // Held no more on the daemon's side (the hold lapsed): show it.
      if (reply.held === 0)
        for (const [key, hold] of Array.from(holds)) if (hold.acked) forget(key);
    } catch (e) {
      // The daemon cannot be reached: whatever it held has lapsed there, so
      // nothing is drawn as held here.
      for (const key of Array.from(holds.keys())) forget(key);
    }
  }

  function wireHold(el) {
    el.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      el.setPointerCapture(e.pointerId);
      holdStart(el);
    });
    for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) el.addEventListener(type, () => holdEnd(el));
    el.addEventListener("contextmenu", (e) => e.preventDefault());
    el.addEventListener("keydown", (e) => {
      if ((e.key === " " || e.key === "Enter") && !e.repeat) {
        e.preventDefault();
        holdStart(el);
      }
    });
    el.addEventListener("keyup", (e) => {
      if (e.key === " " || e.key === "Enter") holdEnd(el);
    });
    el.addEventListener("blur", () => holdEnd(el));
  }

  function wire(root) {
    for (const el of $$("[data-ev]", root)) {
      if (el.dataset.wired) continue;
      el.dataset.wired = "1";
      const ev = el.dataset.ev;
      const input = el.matches("input, button") ? el : $("input", el);
      if (ev === "hold") {
        wireHold(el);
      } else if (ev === "change" && $("[data-items]", el)) {
        el.addEventListener("change", (e) => choose(el, "change", Number(e.target.value)));
      } else if (input && (input.type === "checkbox" || input.type === "radio")) {
        input.addEventListener("change", () => choose(el, "click", input.type === "checkbox" ? input.checked : true));
      } else if (ev === "change") {
        input.addEventListener("change", async () => {
          const n = Number(input.value);
          const value = input.value !== "" && Number.isFinite(n) ? n : input.value;
          if (!(await act(...names(el), "change", value))) redraw(el);
        });
      } else {
        el.addEventListener("click", () => act(...names(el), "click"));
      }
    }
  }

  // --- The event stream ---
  function connect() {
    if (source) source.close();
    source = new EventSource("/ui/events");
    lastEvent = Date.now();
    const seen = () => (lastEvent = Date.now());
    source.addEventListener("hello", (e) => {
      seen();
      const hello = JSON.parse(e.data);
      V.page = hello.page;
      V.token = hello.token;
      setLink(true, "");
    });
    source.addEventListener("window", (e) => {
      seen();
      const {name, state} = JSON.parse(e.data);
      render(name, state);
    });
    source.addEventListener("series", (e) => {
      seen();
      const {name, from, items} = JSON.parse(e.data);
      if (V.series[name]) V.series[name](from, items);
    });
    source.addEventListener("ping", seen);
    source.addEventListener("error", () => {
      // Whatever this page held has ended with its stream, and its id and
      // token with it: the next "hello" gives new ones.
      for (const key of Array.from(holds.keys())) forget(key);
      V.page = null;
      V.token = null;
      setLink(false, tr("Connexion au pilote perdue… nouvelle tentative"));
    });
  }

  async function start() {
    await loadLanguage();
    wire(document);
    // A page that goes away or out of sight lets go of what it holds.
    document.addEventListener("visibilitychange", () => {
      if (document.hidden) releaseAll();
    });
    window.addEventListener("blur", releaseAll);
    window.addEventListener("offline", () => {
      releaseAll();
      for (const key of Array.from(holds.keys())) forget(key);
    });
    window.addEventListener("pagehide", releaseAll);
    connect();
    // A stream that has said nothing for long (a sleeping laptop, a dead
    // link) is replaced.
    setInterval(() => {
      if (Date.now() - lastEvent > 40000) connect();
    }, 5000);
  }

  // The bar at the top of every page: the connection and what the mount does.
  V.renderers.MountStatus = (root, state) => {
    root.dataset.link = state.link;
    root.dataset.activity = state.activity;
    document.body.dataset.link = state.link;
  };

  // The driver's message boxes, on every page.
  V.renderers.MessageBoxes = (root, state) => {
    root.innerHTML = "";
    for (const box of state.boxes) {
      const text = document.createElement("p");
      text.className = "message";
      text.textContent = tr(box.text);
      const ok = document.createElement("button");
      ok.textContent = "OK";
      ok.addEventListener("click", () => V.act("MessageBoxes", "OK", "click", box.id));
      const item = document.createElement("div");
      item.className = "box";
      item.append(text, ok);
      root.append(item);
    }
  };

  Object.assign(V, {act, render, showError, holdStart, holdEnd, releaseAll, start, tr, $, $$});
  return V;
})();

document.addEventListener("DOMContentLoaded", Vorkii.start);
