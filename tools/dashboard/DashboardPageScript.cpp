#include "tools/dashboard/DashboardPage.h"

namespace zqm {

const std::string_view kDashboardScript = R"js('use strict';
// The fleet page: one section per agent, drawn from /api/fleet and kept up
// to date from the events of /api/events (each one agent's whole entry).
// Start, stop and console commands are POSTs with the access token of the
// address the page was opened with (#token=...).
(function () {
  const token = new URLSearchParams(window.location.hash.slice(1)).get('token') || '';
  const fleet = document.getElementById('fleet');
  const note = document.getElementById('note');
  const live = document.getElementById('live');
  const views = new Map();

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function stateClass(word) {
    const known = ['running', 'stopped', 'stopping', 'not installed'];
    return 'state state-' + (known.includes(word) ? word.replace(' ', '-') : 'other');
  }

  function say(text) {
    note.textContent = text;
  }

  async function post(path, body) {
    const response = await fetch(path, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json' },
      body: JSON.stringify(body || {}),
    });
    let data = {};
    try {
      data = await response.json();
    } catch (e) {
      data = {};
    }
    if (!response.ok) throw new Error(data.error || 'HTTP ' + response.status);
    return data;
  }

  function servicePath(agent, service, verb) {
    return '/api/agents/' + encodeURIComponent(agent) + '/services/' +
        encodeURIComponent(service) + '/' + verb;
  }

  function control(agent, service, verb, button) {
    const word = verb === 'start' ? 'Start' : 'Stop';
    if (!window.confirm(word + ' ' + service + ' on ' + agent + '?')) return;
    button.disabled = true;
    say(word + ' ' + service + ' on ' + agent + '...');
    post(servicePath(agent, service, verb))
      .then((d) => say(service + ' on ' + agent + ': ' + d.state))
      .catch((e) => say(word + ' ' + service + ' on ' + agent + ' failed: ' + e.message))
      .finally(() => { button.disabled = false; });
  }

  function serviceRow(agent, service) {
    const row = make('tr');
    row.dataset.service = service;
    row.append(make('td', 'service', service));
    row.append(make('td', 'state'));
    const actions = make('td', 'actions');
    for (const verb of ['start', 'stop']) {
      const button = make('button', verb, verb === 'start' ? 'Start' : 'Stop');
      button.type = 'button';
      button.addEventListener('click', () => control(agent, service, verb, button));
      actions.append(button, ' ');
    }
    row.append(actions);
    const cell = make('td', 'console');
    const form = make('form', 'console');
    const input = make('input', 'command');
    input.placeholder = 'console command';
    input.setAttribute('aria-label', 'console command for ' + service);
    const send = make('button', 'send', 'Send');
    send.type = 'submit';
    form.append(input, send);
    const answer = make('pre', 'answer');
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const command = input.value;
      if (command === '') return;
      send.disabled = true;
      answer.className = 'answer';
      answer.textContent = '';
      post(servicePath(agent, service, 'console'), { command: command })
        .then((d) => { answer.textContent = d.answer; })
        .catch((e) => { answer.className = 'answer error'; answer.textContent = e.message; })
        .finally(() => { send.disabled = false; });
    });
    cell.append(form, answer);
    row.append(cell);
    return row;
  }

  function view(entry) {
    let v = views.get(entry.name);
    if (v) return v;
    const section = make('section', 'agent');
    section.dataset.agent = entry.name;
    const heading = make('h2');
    heading.append(make('span', 'name', entry.name), make('span', 'address', entry.address));
    const updating = make('span', 'updating', 'update running');
    const reachability = make('span', 'reachability');
    heading.append(updating, reachability);
    const reason = make('p', 'reason');
    const table = make('table');
    const head = make('tr');
    for (const title of ['Service', 'State', '', 'Console']) head.append(make('th', '', title));
    table.append(make('thead'), make('tbody'));
    table.tHead.append(head);
    const empty = make('p', 'empty', 'no services listed');
    section.append(heading, reason, table, empty);
    fleet.append(section);
    v = { section, updating, reachability, reason, table, body: table.tBodies[0], empty };
    views.set(entry.name, v);
    return v;
  }

  function draw(entry) {
    const v = view(entry);
    v.section.classList.toggle('unreachable', !entry.reachable);
    v.reachability.textContent = entry.reachable ? 'reachable' : 'unreachable';
    v.reachability.className = 'reachability ' + (entry.reachable ? 'up' : 'down');
    v.reason.textContent = entry.reachable ? '' : (entry.reason || '');
    v.reason.hidden = entry.reachable;
    v.updating.hidden = !entry.updating;
    const listed = new Set();
    for (const s of entry.services) {
      listed.add(s.name);
      let row = Array.from(v.body.rows).find((r) => r.dataset.service === s.name);
      if (!row) {
        row = serviceRow(entry.name, s.name);
        v.body.append(row);
      }
      const state = row.querySelector('td.state');
      state.textContent = s.state;
      state.className = stateClass(s.state);
    }
    for (const row of Array.from(v.body.rows)) {
      if (!listed.has(row.dataset.service)) row.remove();
    }
    v.table.hidden = entry.services.length === 0;
    v.empty.hidden = entry.services.length > 0 || !entry.reachable;
  }

  if (token === '') {
    const notice = document.getElementById('notice');
    notice.textContent = 'No access token: open the address serve-ui printed (it ends in ' +
        '#token=...) to start and stop services and send console commands.';
    notice.hidden = false;
  }

  fetch('/api/fleet', { credentials: 'same-origin' })
    .then((r) => r.json())
    .then((d) => d.agents.forEach(draw))
    .catch((e) => say('Cannot read the fleet: ' + e.message));

  const events = new EventSource('/api/events');
  events.onopen = () => { live.textContent = 'live'; live.className = 'live'; };
  events.onerror = () => { live.textContent = 'reconnecting'; live.className = 'live off'; };
  events.onmessage = (event) => draw(JSON.parse(event.data));
})();
)js";

}  // namespace zqm
