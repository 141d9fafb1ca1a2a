/*
 * Hands out a stylesheet and a browser script as constant text built into the program, so that
 * serving them reads no file. The script is steered by data attributes on the body: page picks
 * what to refresh, record and shown say which record a form holds and in what state, events where
 * the event stream goes on from. An event leads, after a short delay, to a fresh fetch, out of
 * which the parts named by selectors are swapped in. Both texts find ids, classes and tags of the
 * served HTML by name, so renaming one there quietly ends a style or a refresh.
 */
#include "web/assets.h"

// The literal lives as long as the program, so a caller may keep the pointer and must not free it.
// Order matters within the text: .note and .problem share one rule, and the .problem rule after it
// wins over its border colour and background only because it comes later at equal weight. The
// white-space rule for td keeps runs of spaces in a field visible, which HTML would otherwise fold
// into one.
const char* StyleSheet() {
  // In a raw literal only the closing parenthesis followed by css and a quote ends the text, so
  // quotes and backslashes stand as the browser is to see them. The arrow after a sorted heading
  // needs this: in an ordinary literal the compiler would take \21 as an octal escape, and the CSS
  // escape \2191 would never reach the browser.
  return R"css(:root { color-scheme: light dark; --line: #8884; --note: #2a7a3a; --problem: #b3261e; --accent: #1b5fa8; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, sans-serif; }
header nav { display: flex; gap: 1.2em; align-items: center; padding: .5em 1em; border-bottom: 1px solid var(--line); }
header .brand { font-weight: 700; letter-spacing: .05em; }
header .logout { margin-left: auto; }
main { padding: 0 1em 2em; max-width: 80em; }
h1 { font-size: 1.35em; margin: .7em 0 .5em; }
a { color: var(--accent); }
table { border-collapse: collapse; width: 100%; margin: .5em 0; }
th, td { text-align: left; padding: .25em .6em; border-bottom: 1px solid var(--line); vertical-align: top; }
th[aria-sort] a { font-weight: 700; }
th[aria-sort] a::after { content: " \2191"; }
td.number, th.number { text-align: right; font-variant-numeric: tabular-nums; }
td, .changes li { white-space: pre-wrap; overflow-wrap: anywhere; }
tr.changed td { background: #ffd54f33; }
.query { display: flex; flex-wrap: wrap; gap: .6em 1em; align-items: end; margin: .5em 0; }
.field { display: flex; flex-direction: column; margin: .3em 0; }
.field label { font-size: .85em; opacity: .8; }
input[type=text], input[type=search], input[type=password], select { font: inherit; padding: .25em .4em; min-width: 14em; }
.record .group { border: 1px solid var(--line); margin: .7em 0; padding: .3em .8em .6em; }
.record .group > legend { font-weight: 700; }
.record .group { display: flex; flex-wrap: wrap; gap: 0 1.5em; }
.record .group > .flags, .record .group > .field:has(input[name=comment]) { flex-basis: 100%; }
fieldset.flags { border: 0; padding: 0; margin: .3em 0; }
fieldset.flags legend { font-size: .85em; opacity: .8; padding: 0; }
label.flag { display: inline-block; min-width: 3.2em; margin: .1em .3em .1em 0; white-space: nowrap; }
.hint { font-size: .85em; opacity: .75; }
.field-problem { color: var(--problem); font-size: .9em; }
.field-elsewhere { color: #a05a00; font-size: .9em; }
[aria-invalid=true] { outline: 2px solid var(--problem); }
.note, .problem { border-left: 4px solid var(--note); padding: .3em .8em; margin: .6em 0; background: #2a7a3a14; }
.problem { border-color: var(--problem); background: #b3261e14; }
.pages { display: flex; flex-wrap: wrap; gap: .8em; margin: .8em 0; }
.pages [aria-current] { font-weight: 700; }
.record-links { display: flex; gap: 1.2em; margin: .3em 0; }
.actions { display: flex; gap: 1.5em; align-items: center; margin: 1em 0; }
button, a.button { font: inherit; padding: .3em 1em; border: 1px solid var(--accent); border-radius: 3px;
  background: var(--accent); color: #fff; text-decoration: none; cursor: pointer; }
.changes { margin: 0; padding-left: 1em; }
pre.said { white-space: pre-wrap; margin: 0; }
svg text { font: 12px system-ui, sans-serif; fill: currentColor; }
svg rect.bar { fill: var(--accent); }
.chart { display: flex; flex-wrap: wrap; gap: .5em 2em; align-items: flex-start; margin: 1em 0 1.5em; }
.chart h2 { flex-basis: 100%; font-size: 1.1em; margin: 0; }
.chart table { width: auto; font-size: .9em; }
.chart caption { text-align: left; font-weight: 700; }
)css";
}

// Local times and keys are set up first, for a page of any kind; one whose data-page has no
// refresh function returns before a stream is opened. Each event restarts a 120 ms timer, so fifty
// events 10 ms apart cause one refresh, 120 ms after the last. A record page drops a change naming
// another record, but base and journal events name none, so refreshRecord compares the record's
// text with data-shown before it touches anything. A form with unsaved typing is left alone and
// only a notice is shown.
const char* Script() {
  // The stream asks for what came after data-events, so events between the making of the page and
  // the opening of the stream are not lost. A page restored from the back-forward cache has had
  // its stream closed, hence it opens one and also refreshes at once. fetchPage gives null for an
  // error or a redirect, and the callers then keep what is shown. refreshHistory converts the
  // times before it swaps the new main in, because the first pass saw only the page as loaded.
  return R"js('use strict';
(function () {
  const page = document.body.dataset.page;
  const pad = (n) => String(n).padStart(2, '0');

  // Journal times in the browser's local time.
  function localTimes(root) {
    for (const time of root.querySelectorAll('time[datetime]')) {
      const when = new Date(time.getAttribute('datetime'));
      if (isNaN(when)) continue;
      time.title = time.textContent;
      time.textContent = when.getFullYear() + '-' + pad(when.getMonth() + 1) + '-' + pad(when.getDate()) + ' ' +
        pad(when.getHours()) + ':' + pad(when.getMinutes()) + ':' + pad(when.getSeconds());
    }
  }
  localTimes(document);

  // Keys: / finds, n and p go to the next and the previous page or record.
  document.addEventListener('keydown', (event) => {
    const target = event.target;
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (target.closest && target.closest('input, select, textarea, button')) return;
    if (event.key === '/') {
      const find = document.getElementById('find');
      if (find) { event.preventDefault(); find.focus(); }
    } else if (event.key === 'n' || event.key === 'p') {
      const link = document.querySelector(event.key === 'n' ? 'a[rel=next]' : 'a[rel=prev]');
      if (link) location.href = link.href;
    }
  });

  function notice(id, text) {
    let box = document.getElementById(id);
    if (!box) {
      box = document.createElement('div');
      box.id = id;
      box.className = 'note';
      box.setAttribute('role', 'status');
      const main = document.querySelector('main');
      main.insertBefore(box, main.querySelector('h1').nextSibling);
    }
    box.textContent = text;
  }

  async function fetchPage(address) {
    const answer = await fetch(address, { credentials: 'same-origin', headers: { 'Accept': 'text/html' } });
    if (!answer.ok || answer.redirected) return null;
    return new DOMParser().parseFromString(await answer.text(), 'text/html');
  }

  function swap(fresh, selector) {
    const now = document.querySelector(selector);
    const next = fresh.querySelector(selector);
    if (now && next) now.replaceWith(next);
    else if (now) now.remove();
    else if (next) document.querySelector('main').append(next);
  }

  async function refreshList() {
    const fresh = await fetchPage(location.href);
    if (!fresh) return;
    for (const selector of ['p.summary', 'table.users', 'nav.pages']) swap(fresh, selector);
  }

  async function refreshHistory() {
    const fresh = await fetchPage(location.href);
    if (!fresh) return;
    const main = fresh.querySelector('main');
    if (!main) return;
    localTimes(main);
    document.querySelector('main').replaceWith(main);
  }

  function dirty(form) {
    for (const input of form.querySelectorAll('input, select')) {
      if (input.type === 'hidden') continue;
      if (input.type === 'checkbox') { if (input.checked !== input.defaultChecked) return true; continue; }
      if (input.tagName === 'SELECT') {
        for (const option of input.options) if (option.selected !== option.defaultSelected) return true;
        continue;
      }
      if (input.value !== input.defaultValue) return true;
    }
    return false;
  }

  async function refreshRecord() {
    const number = document.body.dataset.record;
    const answer = await fetch('/api/users/' + number, { credentials: 'same-origin' });
    if (!answer.ok) return;
    const shown = (await answer.text()).trim();
    if (shown === document.body.dataset.shown) return;
    const form = document.querySelector('form.record');
    if (form && dirty(form)) {
      notice('elsewhere', 'This record was changed elsewhere since the page was loaded. What you typed is kept: ' +
        'saving merges it with the other change, or names the fields that both changed.');
      return;
    }
    const fresh = await fetchPage(location.pathname);
    if (!fresh || !fresh.querySelector('form.record')) return;
    document.body.dataset.shown = fresh.body.dataset.shown;
    swap(fresh, 'main h1');
    swap(fresh, 'form.record');
    notice('elsewhere', 'This record was changed elsewhere; the form shows it as it is now.');
  }

  async function refreshOverview() {
    const fresh = await fetchPage(location.href);
    if (!fresh) return;
    for (const selector of ['p.summary', 'div.charts']) swap(fresh, selector);
  }

  const refresh = { users: refreshList, history: refreshHistory, record: refreshRecord, overview: refreshOverview }[page];
  if (!refresh || !window.EventSource) return;
  let timer = null;
  let source = null;
  function changed(event) {
    if (page === 'record' && event.type === 'change') {
      try { if (String(JSON.parse(event.data).record) !== document.body.dataset.record) return; } catch (e) { return; }
    }
    clearTimeout(timer);
    timer = setTimeout(() => { refresh().catch(() => {}); }, 120);
  }
  function open() {
    if (source) return;
    source = new EventSource('/events?after=' + (document.body.dataset.events || ''));
    for (const name of ['change', 'base', 'journal']) source.addEventListener(name, changed);
  }
  function close() {
    if (source) { source.close(); source = null; }
  }
  open();
  window.addEventListener('pagehide', close);
  window.addEventListener('pageshow', (event) => { if (event.persisted) { open(); refresh().catch(() => {}); } });
})();
)js";
}
