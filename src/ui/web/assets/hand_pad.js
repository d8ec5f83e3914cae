// The hand pad's own drawing: the title, the folding sections, the sky map
// and its track, the trace pane, the message boxes and the arrow keys.
"use strict";

(() => {
  const V = Vorkii;
  const track = [];  // [x, y] as the daemon sends them
  let trackEnd = 0;  // the number of the point after the last one drawn

  // The empty map: blue, a black disc for the sky above the horizon, a white
  // cross at the zenith, ticks at the rim and the four points; east is on the
  // left, north at the top.
  function drawMap() {
    const canvas = document.getElementById("Ecran");
    const g = canvas.getContext("2d");
    g.fillStyle = "#0000ff";
    g.fillRect(0, 0, 200, 200);
    g.fillStyle = "#000000";
    g.beginPath();
    g.ellipse(100, 100, 90, 90, 0, 0, 2 * Math.PI);
    g.fill();
    g.strokeStyle = "#ffffff";
    g.lineWidth = 1;
    g.beginPath();
    for (const [x1, y1, x2, y2] of [
      [95, 100, 105, 100], [100, 95, 100, 105],
      [10, 100, 20, 100], [180, 100, 190, 100], [100, 10, 100, 20], [100, 180, 100, 190],
    ]) {
      g.moveTo(x1 + 0.5, y1 + 0.5);
      g.lineTo(x2 + 0.5, y2 + 0.5);
    }
    g.stroke();
    g.fillStyle = "#ffffff";
    g.font = "10pt sans-serif";
    g.textBaseline = "top";
    for (const [letter, x, y] of [["E", 23, 92], ["O", 167, 92], ["N", 97, 25], ["S", 97, 160], ["Z", 97, 105]])
      g.fillText(letter, x, y);
    canvas.dataset.points = "0";
  }

  // Lines from each point of the track to the next; a gap (points the
  // daemon no longer keeps) starts a new line.
  V.series.track = (from, items) => {
    const g = document.getElementById("Ecran").getContext("2d");
    if (from === 0 && trackEnd > 0) {
      drawMap();
      track.length = 0;
      trackEnd = 0;
    }
    g.strokeStyle = "#ffffff";
    g.lineWidth = 1;
    g.beginPath();
    let last = from === trackEnd && track.length ? track[track.length - 1] : null;
    for (const p of items) {
      if (last) {
        g.moveTo(last[0] + 0.5, last[1] + 0.5);
        g.lineTo(p[0] + 0.5, p[1] + 0.5);
      }
      track.push(p);
      last = p;
    }
    g.stroke();
    trackEnd = from + items.length;
    g.canvas.dataset.points = String(track.length);
  };

  const memo = () => document.getElementById("MemoTrace");
  V.series.trace = (from, lines) => {
    const pane = memo();
    if (from === 0) pane.textContent = "";
    if (!lines.length) return;
    pane.append(lines.join("\n") + "\n");
    while (pane.childNodes.length > 1000) pane.firstChild.remove();
    const scroll = V.states.TForm2 && V.states.TForm2.controls.CheckBoxScroll.checked;
    if (scroll) pane.scrollTop = pane.scrollHeight;
  };

  V.renderers.TForm2 = (root, state) => {
    document.title = state.caption;
    document.getElementById("title").textContent = state.caption;
    root.classList.toggle("wide", state.extensionDroite);
    root.classList.toggle("tall", state.extensionBasse);
  };

  // The arrow keys hold the direction pad (east is on the left of the map).
  const keys = {ArrowUp: "ButtonNorth", ArrowDown: "ButtonSouth", ArrowLeft: "ButtonEast", ArrowRight: "ButtonWest"};
  const keyButton = (e) => {
    const control = keys[e.key];
    if (!control || e.target.matches("input, select, textarea")) return null;
    return document.querySelector(`main [data-c="${control}"]`);
  };
  document.addEventListener("keydown", (e) => {
    const button = keyButton(e);
    if (!button || e.repeat || button.closest("[inert]")) return;
    e.preventDefault();
    V.holdStart(button);
  });
  document.addEventListener("keyup", (e) => {
    const button = keyButton(e);
    if (button) V.holdEnd(button);
  });

  document.addEventListener("DOMContentLoaded", drawMap);
})();
