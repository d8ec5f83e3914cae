// The setup dialog's page: builds the repetitive parts of the markup (both
// axes, the calculator, the spin edits of the mount types, the site's
// fields, the PEC columns), draws what vorkii.js leaves to a page (edit
// texts and their faults, drop-down lists, the page tabs, the session's
// state) and sends text edits as they are typed. It holds no logic: every
// value and every check comes from the daemon.
"use strict";

(() => {
  const V = Vorkii;
  const {$, $$} = V;
  const W = "TSetupTelescope";

  function el(tag, attrs = {}, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
      if (k === "text") e.textContent = v;
      else e.setAttribute(k, v);
    }
    e.append(...children);
    return e;
  }
  const edit = (name, mode = "decimal") =>
    el("label", {class: "field", "data-c": name}, el("input", {"data-text": "", inputmode: mode, "aria-label": name}),
       el("small", {class: "err", "data-error": ""}));
  const spin = (name, label) =>
    el("label", {class: "field", "data-c": name, "data-ev": "change"},
       el("input", {type: "number", inputmode: "numeric", "aria-label": label || name}), el("small", {class: "err", "data-error": ""}));

  // --- The markup that repeats ---
  const SPEEDS = [["V_Guidage", "Panel_V_Guidage", "micro-Pas / sec"], ["V_Corr_P", "Pane_V_Corr_P", "µPas / s"],
                  ["V_Corr_M", "Panel_V_Corr_M", "µPas / s"], ["V_Point_L", "Pane_V_Point_L", "µPas / s"],
                  ["V_Point_R", "Panel_V_Point_R", "µPas / s"]];
  for (const box of $$("[data-axis]")) {
    const a = box.dataset.axis;
    const grid = el("div", {class: "grid3"});
    for (const [speed, panel, unit] of SPEEDS)
      grid.append(el("span", {"data-c": `${panel}_${a}`, "data-caption": ""}), edit(`Edit_${speed}_${a}`), el("span", {text: unit}));
    grid.append(el("span", {text: "Accélération"}),
                el("label", {class: "field", "data-c": `ComboBox_Accel_${a}`}, el("select", {"data-select": "", "aria-label": `Accélération ${a}`})),
                el("span"));
    grid.append(el("span", {text: a === "AD" ? " Rotation" : "Rotation"}),
                el("label", {class: "choice", "data-c": `CheckBox_DIR_${a}`, "data-ev": "click"}, el("input", {type: "checkbox"}), el("span", {"data-caption": ""})),
                el("span"));
    grid.append(el("span", {text: "Réduction"}), edit(`Edit_Reduc_${a}`, "numeric"), el("span"));
    grid.append(el("span", {text: "Réso µP/tr"}), edit(`Edit_Resol_${a}`, "numeric"), el("span"));
    box.append(grid);
    const currents = el("fieldset", {class: "currents"}, el("legend", {text: "Courant (%)"}));
    for (const [k, label] of [["Guidage", "guidage"], ["Lent", "lent"], ["Rapide", "rapide"]])
      currents.append(el("span", {text: label}), spin(`SpinEdit_A_${k}_${a}`, `Courant ${label} ${a}`));
    box.append(currents);
  }

  const CALC = [["Vit. guidage", "V_Guidage", "Resultats_Guidage", "Defaut_Guidage", "* Vitesse sidérale"],
                ["Vit. Corr. +", "V_Corr_P", "Resultats_Corr_P", "Defaut_Corr_P", "* Vitesse sidérale"],
                ["Vit. Corr -", "V_Corr_M", "Resultats_Corr_M", "Defaut_Corr_M", "* Vitesse sidérale"],
                ["Vit. Lente", "V_Point_L", "Resultats_Point_L", "Defaut_Point_L", "°/s"],
                ["Vit. Rapide", "V_Point_R", "Resultats_Point_R", "Defaut_Point_R", "°/s"]];
  const calc = $("#calc-rows");
  for (const [label, input, result, def, unit] of CALC)
    calc.append(el("tr", {}, el("th", {text: `${label} (${unit})`}),
                   el("td", {}, edit(`Edit_${input}_AD_Calc`)), el("td", {}, edit(`Edit_${input}_DEC_Calc`)),
                   el("td", {}, edit(`Edit_${result}_AD`)), el("td", {}, edit(`Edit_${result}_DEC`)),
                   el("td", {}, edit(`Edit_${def}_AD`)), el("td", {}, edit(`Edit_${def}_DEC`))));
  calc.append(el("tr", {}, el("th", {text: "Réduction ; résolution (µPas / tour)"}), el("td", {}, edit("Edit_Reduc_AD_Calc")),
                 el("td", {}, edit("Edit_Reduc_DEC_Calc")), el("td", {}, edit("Edit_Resol_AD_Calc")),
                 el("td", {}, edit("Edit_Resol_DEC_Calc"))));

  const SPINS = {
    "german-spins": [["SpinEdit_Angle_horaire_critique_Est_Allemande", "Angle horaire critique Est", "minutes"],
                     ["SpinEdit_Angle_horaire_critique_Ouest_Allemande", "Angle horaire critique Ouest", "minutes"],
                     ["SpinEdit_Declinaison_critique_Est_Allemande", "Déclinaison critique Est", "degrés"],
                     ["SpinEdit_Declinaison_critique_Ouest_Allemande", "Déclinaison critique Ouest", "degrés"],
                     ["SpinEdit_Angle_Horaire_Retournement_Allemande", "Angle Horaire de retournement au pointage", "minutes"],
                     ["SpinEdit_Rayon_Minimal_Allemande", "Rayon de déplacement    a priori sans retournement ni déretournement", "degrés"],
                     ["SpinEdit_Delai_Decision_Allemande", "Délai de décision", "secondes"]],
    "horseshoe-spins": [["SpinEdit_AngleHoraireLimiteEst_FerACheval", "Angle horaire limite Est ", "minutes"],
                        ["SpinEdit_AngleHoraireLimiteOuest_FerACheval", "Angle horaire limite Ouest", "minutes"],
                        ["SpinEdit_DeclinaisonLimite_FerACheval", "Déclinaison limite sous le pôle", "degrés"],
                        ["SpinEdit_Anticipation_Retournement_FerACheval", "Temps d'anticipation des retournements et déretournements", "minutes"],
                        ["SpinEdit_Rayon_Minimal_FerACheval", "Rayon de déplacement    a priori sans retournement ni déretournement", "degrés"],
                        ["SpinEdit_Delai_Decision_FerACheval", "Délai de décision", "secondes"]],
    "fork-spins": [["SpinEdit_Declinaison_Polaire_Limite_Fourche", "Déclinaison polaire limite", "degrés"]],
  };
  for (const [id, spins] of Object.entries(SPINS))
    for (const [name, label, unit] of spins) $(`#${id}`).append(el("span", {text: label}), spin(name, label), el("span", {text: unit}));
  $("#fork-spins").append(el("fieldset", {"data-c": "GroupBox_Delai_Decision_Fourche"}, el("legend", {"data-caption": ""}),
                             spin("SpinEdit_Delai_Decision_Fourche", "Délai de décision"), el("span", {text: "secondes"})));

  for (const box of $$("[data-sexa]")) {
    const s = box.dataset.sexa;
    for (const [part, sign] of [["Deg", "°"], ["Min", "′"], ["Sec", "″"], ["Sec100", "centièmes"]])
      box.append(edit(`NbreEdit${s}${part}`), el("span", {text: sign}));
  }

  const pec = $("#pec-rows");
  const row = (label, make) => {
    const tr = el("tr", {}, label);
    for (let i = 0; i < 4; i++) tr.append(el("td", {}, make(i)));
    pec.append(tr);
  };
  row(el("th"), (i) => el("span", {"data-c": `Label_Titre_PEC_${i}`, "data-caption": ""}));
  row(el("th", {text: "Ordre"}), (i) => spin(`SpinEditOrdre_PEC_${i}`, `Ordre ${i + 1}`));
  row(el("th", {"data-c": "Label_Periode_PEC", "data-caption": ""}), (i) => el("span", {"data-c": `LabelPeriode_PEC_${i}`, "data-caption": ""}));
  row(el("th", {"data-c": "Label_Phase_PEC", "data-caption": ""}), (i) => edit(`NbreEditPhase_PEC_${i}`));
  row(el("th", {"data-c": "Label_Amplitude_PEC", "data-caption": ""}), (i) => edit(`NbreEditAmplitude_PEC_${i}`));

  // --- Events that vorkii.js leaves to the page ---
  const names = (e) => [e.closest("[data-window]").dataset.window, e.closest("[data-c]").dataset.c];
  for (const input of $$("input[data-text]"))
    input.addEventListener("change", () => V.act(...names(input), "text", input.value));
  for (const select of $$("select[data-select]"))
    select.addEventListener("change", () => V.act(...names(select), "change", select.selectedIndex));
  for (const tab of $$("[data-page]"))
    tab.addEventListener("click", () => V.act(W, "PageControl1", "page", Number(tab.dataset.page)));
  $("#session-open").addEventListener("click", () => V.act("SetupSession", "session", "open"));

  // --- Drawing ---
  V.renderers[W] = (root, state) => {
    for (const [name, st] of Object.entries(state.controls)) {
      for (const c of $$(`[data-c="${name}"]`, root)) {
        const number = $("input[type=number]", c);
        if (number && st.step) number.step = st.step;
        const input = $("input[data-text]", c);
        if (input && st.text !== undefined) {
          if (document.activeElement !== input) input.value = st.text;
          input.readOnly = !!st.readOnly;
        }
        const select = $("select[data-select]", c);
        if (select && st.options) {
          if (select.options.length !== st.options.length || [...select.options].some((o, i) => o.text !== V.tr(st.options[i]))) {
            select.innerHTML = "";
            for (const option of st.options) select.append(el("option", {text: V.tr(option)}));
          }
          select.selectedIndex = st.itemIndex;
          select.disabled = !st.enabled;
        }
        const error = $("[data-error]", c);
        if (error) {
          error.textContent = V.tr(st.error || "");
          c.classList.toggle("invalid", !!st.error);
        }
      }
    }
    for (const tab of $$("[data-page]", root)) tab.setAttribute("aria-selected", String(Number(tab.dataset.page) === state.activePage));
    for (const body of $$("[data-page-body]", root)) body.hidden = Number(body.dataset.pageBody) !== state.activePage;
    const faults = $("#faults");
    faults.hidden = !state.faults.length;
    faults.textContent = state.faults.length
      ? V.tr("À corriger :") + " " + state.faults.map((f) => `${V.tr(f.label)} (${V.tr(f.reason)})`).join(" ; ") : "";
    const limit = $("#limit");
    if (state.limitNotice && state.limitSerial !== limit.dataset.serial) {
      limit.dataset.serial = state.limitSerial;
      limit.textContent = V.tr(state.limitNotice);
      limit.hidden = false;
      clearTimeout(limit.timer);
      limit.timer = setTimeout(() => (limit.hidden = true), 2000);
    }
  };

  V.renderers.SetupSession = (root, state) => {
    $("#session-state").textContent = V.tr(state.text);
    const saved = $("#session-saved");
    saved.textContent = V.tr(state.saved || "");
    saved.hidden = !state.saved;
    $("#session-closed").hidden = state.phase !== "closed";
    $("#session-elsewhere").hidden = !(state.phase !== "closed" && state.owner && state.owner !== V.page);
  };

  // The setup page opens a session as soon as the page is live; an open one
  // (another page's) is shown as it is.
  const opener = setInterval(() => {
    if (!V.token || !V.page) return;
    clearInterval(opener);
    V.act("SetupSession", "session", "open");
  }, 50);
})();
