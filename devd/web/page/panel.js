'use strict';

// The daemon's page: the services and projects from /api, read again on every /ws message. The
// token stays in this tab's session storage; it travels in the Authorization header, and on the
// WebSocket in the subprotocol offer, the one header a browser lets a page set there.
(() => {
  const TOKEN_KEY = 'brevant.token';
  const PROTOCOL = 'brevant';
  const NAMES = {
    apache: 'Apache', nginx: 'Nginx', mariadb: 'MariaDB', 'php-fpm': 'PHP-FPM',
    pm2: 'PM2', mailhog: 'Mailhog', redis: 'Redis',
  };
  const el = (id) => document.getElementById(id);

  let token = sessionStorage.getItem(TOKEN_KEY) || '';
  let ports = null;
  let socket = null;
  let reconnectTimer = 0;
  let reconnectDelay = 500;
  let loading = null;
  let loadAgain = false;
  let loadFailed = false;
  const rows = new Map(); // service name -> its row's elements
  const busy = new Set(); // services with a start or stop under way

  class Refused extends Error {}

  const displayName = (name) => NAMES[name] || name.charAt(0).toUpperCase() + name.slice(1);
  const capitalized = (text) => text.charAt(0).toUpperCase() + text.slice(1);

  async function api(method, path) {
    let response;
    try {
      response = await fetch('/api' + path, {
        method,
        cache: 'no-store',
        credentials: 'omit',
        headers: { Authorization: 'Bearer ' + token },
      });
    } catch {
      throw new Error('brevant-devd does not answer.');
    }
    if (response.status === 401) throw new Refused();
    const body = await response.json().catch(() => null);
    if (!response.ok || !body || body.success !== true) {
      throw new Error(body?.error?.message || `brevant-devd answered with status ${response.status}.`);
    }
    return body.data;
  }

  // "bearer." and the token in base64url: any token becomes a valid subprotocol name.
  function tokenOffer(secret) {
    let binary = '';
    for (const byte of new TextEncoder().encode(secret)) binary += String.fromCharCode(byte);
    return 'bearer.' + btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function setConnection(state, text) {
    el('connection').dataset.state = state;
    el('connection-text').textContent = text;
  }

  function showMessage(text) {
    el('message').textContent = text;
    el('message').hidden = false;
  }

  function hideMessage() {
    el('message').hidden = true;
    el('message').textContent = '';
  }

  function closeSocket() {
    clearTimeout(reconnectTimer);
    if (!socket) return;
    const old = socket;
    socket = null;
    old.close();
  }

  function askForToken(error) {
    token = '';
    sessionStorage.removeItem(TOKEN_KEY);
    closeSocket();
    ports = null;
    hideMessage();
    setConnection('offline', 'Not connected');
    for (const id of ['services', 'projects', 'forget']) el(id).hidden = true;
    el('unlock').hidden = false;
    el('token-error').textContent = error;
    el('token').setAttribute('aria-invalid', error ? 'true' : 'false');
    el('token').focus();
  }

  function showPanel() {
    if (!el('unlock').hidden) {
      el('unlock').hidden = true;
      el('token-error').textContent = '';
    }
    for (const id of ['services', 'projects', 'forget']) el(id).hidden = false;
  }

  // Reads the state again; overlapping calls share one read and ask for one more after it.
  function load() {
    if (loading) {
      loadAgain = true;
      return loading;
    }
    loading = (async () => {
      try {
        do {
          loadAgain = false;
          const [status, list] = await Promise.all([api('GET', '/status'), api('GET', '/vhosts')]);
          if (!ports) ports = (await api('GET', '/config')).ports;
          if (!token) return false;
          renderServices(status.services);
          renderProjects(list.projects);
          showPanel();
        } while (loadAgain);
        if (loadFailed) hideMessage();
        loadFailed = false;
        return true;
      } catch (error) {
        if (error instanceof Refused) {
          askForToken('The token was refused. Check it and enter it again.');
        } else {
          loadFailed = true;
          showMessage(error.message);
        }
        return false;
      } finally {
        loading = null;
      }
    })();
    return loading;
  }

  function connect() {
    closeSocket();
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const live = new WebSocket(`${scheme}//${location.host}/ws`, [PROTOCOL, tokenOffer(token)]);
    socket = live;
    setConnection('connecting', 'Connecting…');
    live.onopen = () => {
      reconnectDelay = 500;
      setConnection('live', 'Live');
      load();
    };
    live.onmessage = () => load();
    live.onclose = async () => {
      if (socket !== live) return;
      socket = null;
      setConnection('offline', 'Reconnecting…');
      // A refused token also ends the socket before it opens; the API tells which it was.
      await load();
      if (!token || socket) return;
      reconnectTimer = setTimeout(connect, reconnectDelay);
      reconnectDelay = Math.min(reconnectDelay * 2, 10000);
    };
  }

  function cell(className) {
    const td = document.createElement('td');
    if (className) td.className = className;
    return td;
  }

  function rowFor(name) {
    let row = rows.get(name);
    if (row) return row;
    const tr = document.createElement('tr');
    tr.dataset.service = name;
    const indicator = cell('state-col');
    const dot = document.createElement('span');
    dot.className = 'dot';
    indicator.append(dot);
    const title = cell('name');
    title.textContent = displayName(name);
    const status = cell('status');
    const state = document.createElement('span');
    const detail = document.createElement('span');
    detail.className = 'detail';
    status.append(state, detail);
    const port = cell('port');
    const actions = cell('actions');
    const button = document.createElement('button');
    button.type = 'button';
    actions.append(button);
    tr.append(indicator, title, status, port, actions);
    row = { tr, state, detail, port, button, action: 'start' };
    button.addEventListener('click', () => act(name, row));
    rows.set(name, row);
    return row;
  }

  function setButton(row, name, status) {
    const stop = status === 'running' || status === 'starting' || status === 'stopping';
    const verb = stop ? 'Stop' : 'Start';
    row.action = stop ? 'stop' : 'start';
    row.button.textContent = verb;
    row.button.className = stop ? 'stop' : 'start';
    row.button.setAttribute('aria-label', `${verb} ${displayName(name)}`);
    row.button.setAttribute('aria-disabled', status === 'stopping' ? 'true' : 'false');
  }

  function renderServices(services) {
    const body = el('service-rows');
    const seen = new Set();
    services.forEach((service, index) => {
      const row = rowFor(service.name);
      seen.add(service.name);
      // Rows are kept and moved, never rebuilt, so a focused button keeps its focus.
      if (body.children[index] !== row.tr) body.insertBefore(row.tr, body.children[index] || null);
      row.tr.dataset.status = service.status;
      row.state.textContent = capitalized(service.status);
      row.detail.textContent = service.error || '';
      row.detail.hidden = !service.error;
      row.port.textContent = service.port != null ? ':' + service.port : '—';
      if (!busy.has(service.name)) setButton(row, service.name, service.status);
    });
    for (const [name, row] of rows) {
      if (!seen.has(name)) {
        row.tr.remove();
        rows.delete(name);
      }
    }
    const running = services.filter((s) => s.status === 'running').length;
    el('summary').textContent = `${running}/${services.length} active`;
  }

  async function act(name, row) {
    if (row.button.getAttribute('aria-disabled') === 'true') return;
    const action = row.action;
    const doing = action === 'stop' ? 'Stopping' : 'Starting';
    busy.add(name);
    row.button.setAttribute('aria-disabled', 'true');
    row.button.textContent = doing + '…';
    row.button.setAttribute('aria-label', `${doing} ${displayName(name)}`);
    try {
      await api('POST', `/services/${encodeURIComponent(name)}/${action}`);
      hideMessage();
    } catch (error) {
      if (error instanceof Refused) {
        busy.delete(name);
        askForToken('The token was refused. Check it and enter it again.');
        return;
      }
      showMessage(`${displayName(name)}: ${error.message}`);
    }
    busy.delete(name);
    await load();
  }

  // http://<domain>:<port>/ on the project's web server, or nothing when the name makes no address.
  function siteAddress(project) {
    const port = project.webServer === 'nginx' ? ports.nginxHttp : ports.apacheHttp;
    try {
      const url = new URL(`http://${project.domain}:${port}/`);
      return url.hostname === project.domain.toLowerCase() ? url.href : null;
    } catch {
      return null;
    }
  }

  function projectItem(project) {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = project.name;
    const address = siteAddress(project);
    const link = document.createElement(address ? 'a' : 'span');
    link.className = 'site';
    link.textContent = address || project.domain;
    if (address) {
      link.href = address;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      link.setAttribute('aria-label', `Open ${project.name} at ${address} (new tab)`);
    }
    const about = document.createElement('span');
    about.className = 'secondary';
    about.textContent = `${displayName(project.webServer)} · PHP ${project.phpVersion}`;
    item.append(name, link, about);
    return item;
  }

  function renderProjects(projects) {
    el('project-list').replaceChildren(...projects.map(projectItem));
    el('no-projects').hidden = projects.length > 0;
  }

  el('token-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const entered = el('token').value.trim();
    if (!entered) {
      el('token-error').textContent = 'Enter the token first.';
      el('token').setAttribute('aria-invalid', 'true');
      el('token').focus();
      return;
    }
    token = entered;
    el('token').value = '';
    el('connect').setAttribute('aria-busy', 'true');
    const ok = await load();
    el('connect').removeAttribute('aria-busy');
    if (!ok || !token) return;
    sessionStorage.setItem(TOKEN_KEY, token);
    el('token').setAttribute('aria-invalid', 'false');
    el('services-title').setAttribute('tabindex', '-1');
    el('services-title').focus();
    connect();
  });

  el('forget').addEventListener('click', () => askForToken(''));

  if (token) {
    load().then((ok) => {
      if (token) connect();
      if (!ok && token) setConnection('offline', 'Not connected');
    });
  } else {
    askForToken('');
  }
})();
