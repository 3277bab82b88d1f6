/*
 * Holds the report page's style sheet and script as two raw string constants. The style sheet puts
 * a sidebar of records beside the main pane. It also styles the image viewer, the SVG minutia
 * marks and the finding lists. Once the script marks the root element with the js class, every
 * record section is hidden except the selected one. Print styles show all records again. The
 * script shows one record at a time, chosen from sidebar links or the URL hash. It drives a
 * zoomable, draggable viewer for each figure and lights up a minutia's table row and image mark
 * together.
 */
#include "report_assets.h"

namespace trelvo_cli {

const char* const kReportStyle = R"css(
:root { --line: #c8ced6; --head: #e8eef6; --ink: #111; --muted: #555; --error: #b00020; --warning: #9a5b00; --accent: #0b57d0; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.4 system-ui, sans-serif; color: var(--ink); background: #fff; }
header.page { padding: 0.6em 1em; border-bottom: 1px solid var(--line); }
header.page h1 { font-size: 1.25em; margin: 0 0 0.2em; word-break: break-all; }
header.page p { margin: 0.2em 0; color: var(--muted); }
.layout { display: flex; align-items: flex-start; }
#sidebar { flex: 0 0 17em; position: sticky; top: 0; max-height: 100vh; overflow: auto; border-right: 1px solid var(--line); background: #f7f9fb; }
#sidebar h2 { font-size: 1em; margin: 0.6em 0.8em 0.3em; }
#sidebar ol { list-style: none; margin: 0; padding: 0 0 1em; }
#sidebar a.rec { display: grid; grid-template-columns: 3.2em 1fr; gap: 0 0.5em; align-items: center; padding: 0.35em 0.8em; color: inherit; text-decoration: none; border-left: 3px solid transparent; }
#sidebar a.rec:hover { background: #eaf1fb; }
#sidebar a.rec.current { background: #dce8fb; border-left-color: var(--accent); }
#sidebar .thumb { grid-row: span 3; width: 3.2em; height: 3.2em; display: flex; align-items: center; justify-content: center; }
#sidebar .thumb img { max-width: 100%; max-height: 100%; border: 1px solid var(--line); }
#sidebar .rt { font-weight: 600; }
#sidebar .tm, #sidebar .note { font-size: 0.85em; color: var(--muted); }
#sidebar .note { color: var(--error); }
main { flex: 1 1 auto; min-width: 0; padding: 0 1em 2em; }
section.record { border-top: 2px solid #345; margin-top: 1em; }
html.js section.record { display: none; border-top: 0; }
html.js section.record.selected { display: block; }
section.record h2 { margin: 0.5em 0 0.2em; font-size: 1.2em; }
section.record p.summary { margin: 0 0 0.5em; color: var(--muted); }
.problem { color: var(--error); font-weight: 600; }
table { border-collapse: collapse; margin: 0.4em 0 0.8em; }
th, td { border: 1px solid var(--line); padding: 0.2em 0.45em; text-align: left; vertical-align: top; }
th { background: var(--head); font-weight: 600; }
table.fields { width: 100%; }
table.fields td.value { font-family: ui-monospace, monospace; word-break: break-all; }
table.fields td.num, table.fields td.mn { white-space: nowrap; }
table.fields tr.flagged td { background: #fff4f4; }
table.fields tr.target td { outline: 2px solid var(--accent); }
table.items { margin: 0.1em 0; font-size: 0.92em; }
table.items th { font-weight: normal; font-family: system-ui, sans-serif; }
.meaning { font-family: system-ui, sans-serif; color: #1d5c2e; word-break: normal; overflow-wrap: anywhere; }
.meaning::before { content: " \2014\00a0"; color: var(--muted); }
.sep { color: #fff; background: #06c; font-size: 0.7em; padding: 0 0.15em; margin: 0 0.1em; border-radius: 2px; }
.ctl { color: #a50; }
ul.field-findings { margin: 0.3em 0 0; padding-left: 1.1em; font-family: system-ui, sans-serif; }
.sev-error, li.error { color: var(--error); }
.sev-warning, li.warning { color: var(--warning); }
#findings { padding: 0.5em 1em; border-bottom: 1px solid var(--line); }
#findings h2 { font-size: 1em; margin: 0; display: inline; }
#findings .counts { margin-left: 0.5em; }
#findings ul { margin: 0.4em 0 0; padding-left: 1.2em; max-height: 12em; overflow: auto; }
#findings code, ul.field-findings code { font-size: 0.9em; }
.columns { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
.columns > * { min-width: 0; }
.columns > .image-column { flex: 1 1 30em; }
.columns > .table-column { flex: 0 1 36em; max-height: 80vh; overflow: auto; }
table.minutiae td { white-space: nowrap; }
table.minutiae td:last-child { white-space: normal; font-size: 0.85em; }
table.minutiae tr[data-m] { cursor: pointer; }
table.minutiae tr.hl td { background: #ffd6ff; }
figure.viewer { margin: 0.5em 0; }
.tools { display: flex; gap: 0.3em; align-items: center; margin-bottom: 0.3em; flex-wrap: wrap; }
.tools button { font: inherit; min-width: 2.2em; padding: 0.1em 0.5em; border: 1px solid #9aa5b1; background: #f4f6f8; border-radius: 3px; cursor: pointer; }
.tools button:hover { background: #e2e8ef; }
.tools output { margin-left: 0.4em; color: var(--muted); min-width: 4em; }
.tools .hint { color: var(--muted); font-size: 0.85em; }
.stage { position: relative; width: fit-content; max-width: 100%; overflow: auto; max-height: 75vh; border: 1px solid #888; background: repeating-conic-gradient(#eee 0 25%, #fff 0 50%) 0 0 / 16px 16px; cursor: grab; touch-action: none; }
.stage:focus { outline: 2px solid var(--accent); outline-offset: 1px; }
.stage.dragging { cursor: grabbing; }
.canvas { position: relative; }
.canvas img { display: block; width: 100%; height: 100%; image-orientation: none; }
.canvas.pixelated img { image-rendering: pixelated; }
.canvas svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; overflow: visible; }
.canvas.blank { background: #fff; }
svg .m { cursor: pointer; }
svg .m .shape, svg .m .dir { fill: none; stroke-width: 1.6px; vector-effect: non-scaling-stroke; }
svg .m .shape { fill: transparent; }
svg .m text { font-family: system-ui, sans-serif; font-weight: bold; paint-order: stroke; stroke: #fff; stroke-width: 3px; vector-effect: non-scaling-stroke; }
svg .k-a .shape, svg .k-a .dir { stroke: #e00000; } svg .k-a text { fill: #e00000; }
svg .k-b .shape, svg .k-b .dir { stroke: #0050ff; } svg .k-b text { fill: #0050ff; }
svg .k-o .shape, svg .k-o .dir { stroke: #e07000; } svg .k-o text { fill: #e07000; }
svg .k-core .shape { stroke: #008000; stroke-width: 2.2px; }
svg .k-delta .shape { stroke: #008000; stroke-width: 2.2px; }
svg .efs .shape, svg .efs .dir { stroke-dasharray: 3 2; }
svg .m.hl .shape { fill: #ff00ff; stroke: #ff00ff; stroke-width: 3px; }
svg .m.hl .dir { stroke: #ff00ff; stroke-width: 3px; }
svg .m.hl text { fill: #ff00ff; }
.legend { display: flex; flex-wrap: wrap; gap: 0.3em 1em; margin: 0.3em 0; font-size: 0.9em; color: var(--muted); }
.legend svg { width: 18px; height: 18px; vertical-align: middle; margin-right: 0.25em; }
figcaption { font-size: 0.9em; color: #333; margin-top: 0.3em; }
.size-mismatch { color: var(--error); }
details > summary { cursor: pointer; color: var(--accent); }
@media (max-width: 900px) {
  .layout { display: block; }
  #sidebar { position: static; max-height: none; border-right: 0; border-bottom: 1px solid var(--line); }
  #sidebar ol { display: flex; flex-wrap: wrap; gap: 0.2em; padding: 0 0.4em 0.5em; }
  #sidebar li { flex: 1 1 14em; }
  main { padding: 0 0.5em 2em; }
}
@media print {
  #sidebar, .tools, .legend .hint { display: none; }
  .layout { display: block; }
  html.js section.record, section.record { display: block; border-top: 2px solid #345; }
  .stage { overflow: visible; max-height: none; height: auto !important; border: 0; background: none; }
  .canvas { width: auto !important; height: auto !important; max-width: 100%; display: inline-block; }
  .canvas img { width: auto; height: auto; max-width: 100%; max-height: 22cm; }
  section.record.has-picture { break-before: page; }
  figure.viewer { break-inside: avoid; }
  figure.viewer figcaption { font-size: 11pt; color: #000; }
  .columns > .table-column { max-height: none; overflow: visible; }
  #findings ul { max-height: none; }
}
)css";

// A viewer's CSS size is the image size times scale divided by devicePixelRatio: 1000 image pixels
// at scale 1 on a ratio-2 screen take 500 CSS pixels. show clamps the scale to 1/64 through 32 and
// turns values within 0.02 of 1 into exactly 1. It keeps the image point under (cx, cy) fixed by
// converting the scroll offset to image coordinates before rescaling and back after. Fitting never
// enlarges past 1 and follows window resizes until the next zoom. Movement under 4 pixels in total
// does not pan, so a short press stays a click. A click or focus pins a minutia, and leaving a
// hovered one relights the pinned one.
const char* const kReportScript = R"js(
(function () {
  'use strict';
  var doc = document;
  doc.documentElement.classList.add('js');
  function all(selector, root) {
    return Array.prototype.slice.call((root || doc).querySelectorAll(selector));
  }

  // Records: one shown at a time, chosen in the sidebar or by a link.
  var current = null;
  function select(section) {
    if (!section || section === current) return;
    if (current) current.classList.remove('selected');
    current = section;
    section.classList.add('selected');
    all('#sidebar a.rec').forEach(function (a) {
      var on = a.getAttribute('href') === '#' + section.id;
      a.classList.toggle('current', on);
      if (on) a.setAttribute('aria-current', 'true'); else a.removeAttribute('aria-current');
    });
    all('figure.viewer', section).forEach(function (f) {
      if (f.viewer) {
        f.viewer.refit();
        f.viewer.snap();
      }
    });
  }
  var flashed = null;
  function go(hash) {
    var id = hash.charAt(0) === '#' ? hash.slice(1) : hash;
    var target = id ? doc.getElementById(id) : null;
    if (!target) return false;
    var section = target.closest('section.record');
    if (section) select(section);
    if (flashed) flashed.classList.remove('target');
    if (target !== section) {
      target.classList.add('target');
      flashed = target;
    }
    target.scrollIntoView({ block: target === section ? 'start' : 'center' });
    return true;
  }
  doc.addEventListener('click', function (e) {
    var a = e.target.closest ? e.target.closest('a[href^="#"]') : null;
    if (!a) return;
    e.preventDefault();
    var hash = a.getAttribute('href');
    try { history.replaceState(null, '', hash); } catch (ignored) { /* a page without history */ }
    go(hash);
  });
  window.addEventListener('hashchange', function () { go(location.hash); });

  // Images: fit to the pane, zoom by buttons, wheel and keys, pan by dragging.
  // The scale counts device pixels per image pixel: 1 is pixel for pixel.
  function Viewer(figure) {
    this.figure = figure;
    this.stage = figure.querySelector('.stage');
    this.canvas = figure.querySelector('.canvas');
    this.label = figure.querySelector('output');
    this.width = Number(figure.getAttribute('data-w'));
    this.height = Number(figure.getAttribute('data-h'));
    this.scale = 1;
    this.fitted = true;
    figure.viewer = this;
    var self = this;
    all('button[data-zoom]', figure).forEach(function (b) {
      b.addEventListener('click', function () { self.command(b.getAttribute('data-zoom')); });
    });
    this.stage.addEventListener('wheel', function (e) {
      e.preventDefault();
      var r = self.stage.getBoundingClientRect();
      self.zoom(self.scale * (e.deltaY < 0 ? 1.25 : 0.8), e.clientX - r.left, e.clientY - r.top);
    }, { passive: false });
    this.stage.addEventListener('keydown', function (e) {
      var step = 48;
      var keys = {
        '+': function () { self.command('in'); }, '=': function () { self.command('in'); },
        '-': function () { self.command('out'); }, '_': function () { self.command('out'); },
        '0': function () { self.command('fit'); }, '1': function () { self.command('one'); },
        'ArrowLeft': function () { self.stage.scrollLeft -= step; },
        'ArrowRight': function () { self.stage.scrollLeft += step; },
        'ArrowUp': function () { self.stage.scrollTop -= step; },
        'ArrowDown': function () { self.stage.scrollTop += step; }
      };
      if (keys[e.key] && !e.ctrlKey && !e.metaKey && !e.altKey) {
        e.preventDefault();
        keys[e.key]();
      }
    });
    var drag = null;
    this.stage.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      drag = { x: e.clientX, y: e.clientY, left: self.stage.scrollLeft, top: self.stage.scrollTop, moved: false, id: e.pointerId };
    });
    this.stage.addEventListener('pointermove', function (e) {
      if (!drag) return;
      var dx = e.clientX - drag.x;
      var dy = e.clientY - drag.y;
      if (!drag.moved && Math.abs(dx) + Math.abs(dy) < 4) return;
      if (!drag.moved) {
        drag.moved = true;
        self.stage.classList.add('dragging');
        try { self.stage.setPointerCapture(drag.id); } catch (ignored) { /* pointer gone */ }
      }
      self.stage.scrollLeft = drag.left - dx;
      self.stage.scrollTop = drag.top - dy;
    });
    function end() {
      drag = null;
      self.stage.classList.remove('dragging');
    }
    this.stage.addEventListener('pointerup', end);
    this.stage.addEventListener('pointercancel', end);
    this.refit();
  }
  Viewer.prototype.ratio = function () { return window.devicePixelRatio || 1; };
  Viewer.prototype.room = function () {
    return { w: this.figure.clientWidth - 2, h: Math.max(120, Math.round(window.innerHeight * 0.75) - 2) };
  };
  Viewer.prototype.fitScale = function () {
    var room = this.room();
    if (!room.w) return null;
    var r = this.ratio();
    return Math.min(1, room.w * r / this.width, room.h * r / this.height);
  };
  Viewer.prototype.refit = function () {
    if (!this.fitted) return;
    var s = this.fitScale();
    if (s !== null) this.show(s, 0, 0);
  };
  Viewer.prototype.command = function (what) {
    var room = this.room();
    var cx = Math.min(room.w, this.stage.clientWidth) / 2;
    var cy = this.stage.clientHeight / 2;
    if (what === 'fit') { this.fitted = true; this.refit(); return; }
    if (what === 'one') { this.zoom(1, cx, cy); return; }
    this.zoom(this.scale * (what === 'in' ? 1.25 : 0.8), cx, cy);
  };
  // New scale, keeping the image point under (cx, cy) of the stage in place.
  Viewer.prototype.zoom = function (scale, cx, cy) {
    this.fitted = false;
    this.show(scale, cx, cy);
  };
  Viewer.prototype.show = function (scale, cx, cy) {
    scale = Math.max(1 / 64, Math.min(32, scale));
    if (Math.abs(scale - 1) < 0.02) scale = 1;
    var r = this.ratio();
    var old = this.scale / r;
    var ix = (this.stage.scrollLeft + cx) / old;
    var iy = (this.stage.scrollTop + cy) / old;
    this.scale = scale;
    var css = scale / r;
    var w = this.width * css;
    var h = this.height * css;
    this.canvas.style.width = w + 'px';
    this.canvas.style.height = h + 'px';
    this.stage.style.height = Math.min(h + (w > this.stage.clientWidth ? 18 : 2), this.room().h + 2) + 'px';
    this.canvas.classList.toggle('pixelated', scale >= 1);
    this.stage.scrollLeft = ix * css - cx;
    this.stage.scrollTop = iy * css - cy;
    if (this.label) this.label.textContent = (scale * 100 >= 10 ? Math.round(scale * 100) : (scale * 100).toFixed(1)) + ' %';
    this.figure.setAttribute('data-scale', String(scale));
    this.snap();
  };
  // Puts the picture's corner on a whole device pixel, so that at 1:1 each
  // image pixel is one screen pixel (text above it may end between pixels).
  Viewer.prototype.snap = function () {
    this.canvas.style.transform = '';
    var r = this.canvas.getBoundingClientRect();
    var d = this.ratio();
    var fx = r.left * d - Math.round(r.left * d);
    var fy = r.top * d - Math.round(r.top * d);
    if (fx || fy) this.canvas.style.transform = 'translate(' + (-fx / d) + 'px, ' + (-fy / d) + 'px)';
  };
  // Brings image point (x, y) into view, centred when it is outside.
  Viewer.prototype.reveal = function (x, y) {
    var css = this.scale / this.ratio();
    var px = x * css;
    var py = y * css;
    var s = this.stage;
    if (px < s.scrollLeft || px > s.scrollLeft + s.clientWidth) s.scrollLeft = px - s.clientWidth / 2;
    if (py < s.scrollTop || py > s.scrollTop + s.clientHeight) s.scrollTop = py - s.clientHeight / 2;
  };

  // Minutiae: a row of the table and its mark on the image light up together.
  var lit = [];
  function light(group, number, from) {
    lit.forEach(function (el) { el.classList.remove('hl'); });
    lit = group === null ? [] : all('[data-group="' + group + '"][data-m="' + number + '"]');
    lit.forEach(function (el) {
      el.classList.add('hl');
      if (el === from) return;
      if (el.tagName === 'TR') {
        var box = el.closest('.table-column');
        if (box) {
          var top = el.offsetTop - box.clientHeight / 2;
          if (el.offsetTop < box.scrollTop || el.offsetTop > box.scrollTop + box.clientHeight - el.offsetHeight) box.scrollTop = top;
        }
      } else {
        var figure = el.closest('figure.viewer');
        if (figure && figure.viewer) figure.viewer.reveal(Number(el.getAttribute('data-x')), Number(el.getAttribute('data-y')));
      }
    });
  }
  // Pointing lights a minutia up while the pointer stays; a click (or focus)
  // keeps it lit until another is chosen.
  var pinned = null;
  function minutiaOf(node) {
    return node && node.closest ? node.closest('[data-m]') : null;
  }
  function lightElement(el) {
    if (el) light(el.getAttribute('data-group'), el.getAttribute('data-m'), el);
    else light(null, null, null);
  }
  doc.addEventListener('mouseover', function (e) {
    var el = minutiaOf(e.target);
    if (el) lightElement(el);
  });
  doc.addEventListener('mouseout', function (e) {
    var el = minutiaOf(e.target);
    if (el && minutiaOf(e.relatedTarget) !== el) lightElement(pinned);
  });
  function pin(e) {
    var el = minutiaOf(e.target);
    if (!el) return;
    pinned = el;
    lightElement(el);
  }
  doc.addEventListener('click', pin);
  doc.addEventListener('focusin', pin);

  function start() {
    // A Type-9 record shows the picture of its finger record: one copy in the page.
    all('img[data-picture-of]').forEach(function (img) {
      var source = doc.getElementById(img.getAttribute('data-picture-of'));
      if (source) img.src = source.src;
    });
    all('figure.viewer').forEach(function (f) { new Viewer(f); });
    if (!go(location.hash)) select(doc.querySelector('section.record'));
    var pending = 0;
    var images = doc.images;
    function loaded() {
      for (var i = 0; i < images.length; ++i) {
        images[i].setAttribute('data-natural-width', images[i].naturalWidth);
        images[i].setAttribute('data-natural-height', images[i].naturalHeight);
      }
      doc.body.setAttribute('data-images-loaded', String(images.length));
    }
    for (var i = 0; i < images.length; ++i) {
      if (!images[i].complete) {
        ++pending;
        images[i].addEventListener('load', function () { if (--pending === 0) loaded(); });
        images[i].addEventListener('error', function () { if (--pending === 0) loaded(); });
      }
    }
    if (pending === 0) loaded();
    window.addEventListener('resize', function () {
      all('figure.viewer').forEach(function (f) { if (f.viewer) f.viewer.refit(); });
    });
  }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start); else start();
})();
)js";

}  // namespace trelvo_cli
