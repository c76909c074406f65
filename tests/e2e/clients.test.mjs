// `talvoro clients` as a subprocess on a temporary home: its lines, its exit codes, the files it
// writes as independent parsers read them, entries that a real MCP client connects with, writes
// killed half-way and several at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { require, bin, tempRoot, startServer } from './support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const key = 'e2e-key_0123456789abcdefghijklmnopqrstuvwxy';
const python = '/usr/bin/python3';

function makeHome({ port = 8765, lang = 'en' } = {}) {
  const base = tempRoot('talvoro-clients-');
  const home = path.join(base, 'home');
  const root = path.join(base, 'root');
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(path.join(root, '.mcp_key'), key);
  const env = {
    ...process.env,
    USERPROFILE: home,
    APPDATA: path.join(home, 'AppData', 'Roaming'),
    LOCALAPPDATA: path.join(home, 'AppData', 'Local'),
    TALVORO_ROOT: root,
    TALVORO_PORT: String(port),
    TALVORO_LANG: lang,
  };
  delete env.TALVORO_RENDER_DEMO;
  const at = (...parts) => path.join(home, ...parts);
  const clients = (args, extra = {}) =>
    spawnSync(bin, ['clients', ...args], { env: { ...env, ...extra }, encoding: 'utf8', timeout: 15000 });
  return { base, home, root, env, at, clients };
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

const ids = ['claude_desktop', 'claude_code', 'codex', 'cursor', 'vscode', 'windsurf', 'gemini', 'lmstudio', 'deepseek'];
const names = ['Claude Desktop', 'Claude Code', 'Codex (ChatGPT)', 'Cursor', 'VS Code (Copilot)', 'Windsurf', 'Gemini CLI',
  'LM Studio', 'DeepSeek Harness'];
const listing = (words) =>
  ids.map((id, i) => `{"key":"${id}","name":"${names[i]}","status":"${words[i]}"}\n`).join('');

test('the list: nine clients with their words', () => {
  const h = makeHome();
  let r = h.clients([]);
  assert.deepEqual([r.status, r.stdout, r.stderr], [0, listing(Array(9).fill('missing')), '']);
  for (const folder of [['.codex'], ['.cursor'], ['AppData', 'Roaming', 'Code', 'User'], ['.dsh', 'profiles']])
    fs.mkdirSync(h.at(...folder), { recursive: true });
  write(h.at('.gemini', 'settings.json'), '{ broken');
  r = h.clients(['status']);
  assert.deepEqual([r.status, r.stdout, r.stderr],
    [0, listing(['missing', 'missing', 'off', 'off', 'off', 'missing', 'error', 'missing', 'off']), '']);
  r = h.clients(['list'], { TALVORO_RENDER_DEMO: '1' });
  assert.equal(r.stdout, listing(['missing', 'missing', 'off', 'off', 'off', 'missing', 'error', 'missing', 'off']),
    'the list always shows the real words');
});

test('install and uninstall: one line each, exit codes 0, 1 and 2', () => {
  const h = makeHome();
  const cases = [
    [['install'], 2, '', 'unknown client\n'],
    [['install', 'Codex'], 2, '', 'unknown client\n'],
    [['uninstall', 'nobody', 'extra'], 2, '', 'unknown client\n'],
    [['install', 'claude_code'], 0, '{"key":"claude_code","status":"on"}\n', ''],
    [['install', 'claude_code', 'extra'], 0, '{"key":"claude_code","status":"on"}\n', ''],
    [['uninstall', 'claude_code'], 0, '{"key":"claude_code","status":"off"}\n', ''],
    [['uninstall', 'cursor', 'extra'], 0, '{"key":"cursor","status":"missing"}\n', ''],
    [['install', 'codex'], 0, '{"key":"codex","status":"on"}\n', ''],
    [['install', 'deepseek'], 0, '{"key":"deepseek","status":"missing"}\n', ''],
  ];
  for (const [args, code, stdout, stderr] of cases) {
    const r = h.clients(args);
    assert.deepEqual([r.status, r.stdout, r.stderr], [code, stdout, stderr], args.join(' '));
  }
  assert.equal(fs.readFileSync(path.join(h.root, '.connected.json'), 'utf8'), '["claude_code", "codex", "deepseek"]');

  const broken = h.at('.gemini', 'settings.json');
  write(broken, '{\n  "mcpServers": {"a" 1}\n}\n');
  let r = h.clients(['install', 'gemini']);
  assert.deepEqual([r.status, r.stderr], [1, '']);
  assert.equal(r.stdout, JSON.stringify({ key: 'gemini', error: `Could not read ${broken} (line 2): the file was left untouched, fix it by hand` }) + '\n');
  assert.equal(fs.readFileSync(broken, 'utf8'), '{\n  "mcpServers": {"a" 1}\n}\n');

  for (const [lang, text] of [['en', "the user's folder is not known (USERPROFILE)"], ['ru', 'папка пользователя не найдена (USERPROFILE)']]) {
    r = h.clients(['install', 'claude_code'], { USERPROFILE: '', TALVORO_LANG: lang });
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, `{"key":"claude_code","error":"${text}"}\n`, '']);
  }
});

test('written files read back with strict parsers: JSON, Python tomllib, PyYAML', () => {
  const h = makeHome();
  const url = 'http://127.0.0.1:8765/mcp';
  const others = { files: { command: 'npx', args: ['-y', '@scope/files', 'C:\\Users\\Пользователь'] }, web: { url: 'https://example.com/mcp' } };
  const jsonFiles = {
    claude_desktop: ['mcpServers', h.at('AppData', 'Roaming', 'Claude', 'claude_desktop_config.json')],
    claude_code: ['mcpServers', h.at('.claude.json')],
    cursor: ['mcpServers', h.at('.cursor', 'mcp.json')],
    vscode: ['servers', h.at('AppData', 'Roaming', 'Code', 'User', 'mcp.json')],
    windsurf: ['mcpServers', h.at('.codeium', 'windsurf', 'mcp_config.json')],
    gemini: ['mcpServers', h.at('.gemini', 'settings.json')],
    lmstudio: ['mcpServers', h.at('.lmstudio', 'mcp.json')],
  };
  for (const [id, [servers, file]] of Object.entries(jsonFiles)) {
    const text = JSON.stringify({ theme: 'тёмная', [servers]: others, tail: [1, 2.5] }, null, 4)
      .replace('{', '\uFEFF// hand-edited\r\n{ /* note */').replace(/\n/g, '\r\n').replace('2.5', '2.5,');
    write(file, text);
    const r = h.clients(['install', id]);
    assert.deepEqual([r.status, r.stdout], [0, `{"key":"${id}","status":"on"}\n`], id);
    const parsed = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(parsed), ['theme', servers, 'tail'], id);
    assert.deepEqual(Object.keys(parsed[servers]), ['files', 'web', 'talvoro'], id);
    assert.deepEqual(parsed[servers].files, others.files, id);
    assert.deepEqual(parsed.tail, [1, 2.5], id);
    const entry = parsed[servers].talvoro;
    if (id === 'claude_desktop') assert.deepEqual(entry, { command: bin, args: ['bridge'] });
    else assert.equal(entry.headers.Authorization, `Bearer ${key}`, id);
  }

  const toml = h.at('.codex', 'config.toml');
  write(toml, '\uFEFFmodel = "o3"\r\n\r\n[mcp_servers.files]\r\ncommand = "npx"\r\n\r\n[mcp_servers.talvoro]\r\nurl = "old"\r\n\r\n[profiles.fast]\r\nmodel = "o4-mini"\r\n');
  assert.equal(h.clients(['install', 'codex']).stdout, '{"key":"codex","status":"on"}\n');
  const tomllib = spawnSync(python, ['-c', 'import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', toml], { encoding: 'utf8' });
  assert.equal(tomllib.status, 0, tomllib.stderr);
  assert.deepEqual(JSON.parse(tomllib.stdout), {
    model: 'o3',
    mcp_servers: { files: { command: 'npx' }, talvoro: { url, http_headers: { Authorization: `Bearer ${key}` } } },
    profiles: { fast: { model: 'o4-mini' } },
  });

  write(h.at('.dsh', 'profiles', 'main', 'package.json'), '{"name": "main"}');
  const r = h.clients(['install', 'deepseek']);
  assert.equal(r.status, 0, r.stdout);
  const bundle = h.at('AppData', 'Roaming', 'talvoro', 'dsh-bundle');
  const yaml = spawnSync(python, ['-c', 'import json, sys, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding="utf-8"))))', path.join(bundle, 'cordis.patch.yml')], { encoding: 'utf8' });
  assert.equal(yaml.status, 0, yaml.stderr);
  assert.deepEqual(JSON.parse(yaml.stdout), [{
    insert: [{
      id: 'talvoro-mcp',
      name: '@deepseek-ai/dsh-mcp-client',
      config: { serverName: 'talvoro', transport: 'streamable-http', url, failOnStartupError: true, headers: { Authorization: `Bearer ${key}` } },
    }],
  }]);
  for (const file of ['package.json', path.join('locale', 'ru.json'), path.join('locale', 'en.json')])
    JSON.parse(fs.readFileSync(path.join(bundle, file), 'utf8'));
  assert.match(fs.readFileSync(path.join(bundle, 'docs', 'DETAIL.md'), 'utf8'), /текстовую карту экрана Windows /);
  const profile = JSON.parse(fs.readFileSync(h.at('.dsh', 'profiles', 'main', 'package.json'), 'utf8'));
  assert.deepEqual(profile, { name: 'main', dependencies: { '@local/talvoro-mcp': `link:${bundle}` }, dsh: { profile: { bundles: ['@local/talvoro-mcp'] } } });
  assert.equal(fs.realpathSync(h.at('.dsh', 'profiles', 'main', 'node_modules', '@local', 'talvoro-mcp')), fs.realpathSync(bundle));
});

// Codex's TOML as people write it: each file installed into and uninstalled from, read back with
// Python's tomllib, or refused with the reason and left as it was.
test("Codex's TOML: only the program's table changes, forms it cannot change are refused", () => {
  const h = makeHome();
  const url = 'http://127.0.0.1:8765/mcp';
  const ours = { url, http_headers: { Authorization: `Bearer ${key}` } };
  const file = h.at('.codex', 'config.toml');
  const tomllib = () => {
    const r = spawnSync(python, ['-c', 'import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return JSON.parse(r.stdout);
  };
  const work = { profiles: { work: { model: 'gpt-5' } } };
  const text = '[mcp_servers.talvoro]\n[profiles.x]\nkept = true\n';
  const cases = [
    {
      name: 'a table with a comment on its header after ours',
      before: 'model = "o3"\n[mcp_servers.talvoro]\nurl = "old"\n\n[profiles.work]  # my work profile\nmodel = "gpt-5"\n',
      installed: { model: 'o3', mcp_servers: { talvoro: ours }, ...work },
      uninstalled: { model: 'o3', ...work },
    },
    {
      name: 'our header with a comment',
      before: '[mcp_servers.talvoro] # note\nurl = "old"\n[mcp_servers.files]\ncommand = "npx"\n',
      installed: { mcp_servers: { files: { command: 'npx' }, talvoro: ours } },
      uninstalled: { mcp_servers: { files: { command: 'npx' } } },
    },
    {
      name: 'header-like lines inside strings',
      before: `[profiles.notes]\ntext = """\n${text}"""\n[mcp_servers.talvoro]\nnote = '''\n[profiles.y]\n'''\nurl = "old"\n`,
      // The user's own member of the program's table stays.
      installed: { profiles: { notes: { text } }, mcp_servers: { talvoro: { note: '[profiles.y]\n', ...ours } } },
      uninstalled: { profiles: { notes: { text } } },
    },
    {
      name: "the user's own settings of the program's entry",
      before: '[mcp_servers.talvoro]\nurl = "old"\ntool_timeout_sec = 300\nenabled = true\n\n[mcp_servers.talvoro.env]\nA = "b"\n',
      installed: { mcp_servers: { talvoro: { ...ours, tool_timeout_sec: 300, enabled: true, env: { A: 'b' } } } },
      uninstalled: {},
    },
    {
      name: 'dotted keys elsewhere, ours as a table',
      before: 'mcp_servers.files.command = "npx"\n[mcp_servers.talvoro]\nurl = "old"\n',
      installed: { mcp_servers: { files: { command: 'npx' }, talvoro: ours } },
      uninstalled: { mcp_servers: { files: { command: 'npx' } } },
    },
  ];
  for (const c of cases) {
    write(file, c.before);
    let r = h.clients(['install', 'codex']);
    assert.deepEqual([r.status, r.stdout], [0, '{"key":"codex","status":"on"}\n'], c.name);
    assert.deepEqual(tomllib(), c.installed, c.name);
    r = h.clients(['uninstall', 'codex']);
    assert.deepEqual([r.status, r.stdout], [0, '{"key":"codex","status":"off"}\n'], c.name);
    assert.deepEqual(tomllib(), c.uninstalled, c.name);
    fs.rmSync(`${file}.before-talvoro`);
  }

  const refused = (why) => `${file}: ${why}, which cannot be changed line by line: the file was left untouched; ` +
    'write the entry as a [mcp_servers.talvoro] table or change it by hand';
  const refusals = [
    ['[mcp_servers]\ntalvoro = { url = "old" }\n', refused('mcp_servers.talvoro is an inline table'), true],
    ['[mcp_servers]\ntalvoro.url = "old"\n', refused('mcp_servers.talvoro is written with dotted keys'), true],
    ['mcp_servers.talvoro.url = "old"\n', refused('mcp_servers.talvoro is written with dotted keys'), true],
    ['mcp_servers = { talvoro = { url = "old" } }\n', refused('mcp_servers is an inline table'), true],
    ['mcp_servers = { files = { command = "npx" } }\n', refused('mcp_servers is an inline table'), false],
    ['[[mcp_servers.talvoro]]\nurl = "old"\n', refused('mcp_servers.talvoro is not a table'), true],
    ['[a]\nx = 1\n[a]\n', `Could not read ${file} (line 3): the file was left untouched, fix it by hand`, true],
  ];
  for (const [before, error, uninstallRefused] of refusals) {
    write(file, before);
    let r = h.clients(['install', 'codex']);
    assert.deepEqual([r.status, r.stdout], [1, JSON.stringify({ key: 'codex', error }) + '\n'], before);
    r = h.clients(['uninstall', 'codex']);
    assert.equal(r.status, uninstallRefused ? 1 : 0, before);
    assert.equal(fs.readFileSync(file, 'utf8'), before);
    assert.equal(fs.existsSync(`${file}.before-talvoro`), false, before);
  }
});

// The client's own off switch: an entry it turns off reads "off" in the list, and Connect turns it
// on again, the user's other members kept; a comment after a value the program replaces stays on
// its line.
test('an entry the client switched off reads off, and Connect switches it on', () => {
  const h = makeHome();
  const url = 'http://127.0.0.1:8765/mcp';
  const headers = { Authorization: `Bearer ${key}` };
  const statusOf = (id) => h.clients(['status']).stdout.split('\n').filter(Boolean).map(JSON.parse).find((l) => l.key === id).status;
  const jsonCases = [
    ['cursor', h.at('.cursor', 'mcp.json'), { url, headers }],
    ['windsurf', h.at('.codeium', 'windsurf', 'mcp_config.json'), { serverUrl: url, headers }],
  ];
  for (const [id, file, entry] of jsonCases) {
    write(file, JSON.stringify({ mcpServers: { talvoro: { ...entry, disabled: true, timeout: 30 } } }, null, 2));
    assert.equal(statusOf(id), 'off', id);
    assert.equal(h.clients(['install', id]).stdout, `{"key":"${id}","status":"on"}\n`, id);
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')).mcpServers.talvoro, { ...entry, timeout: 30 }, id);
    // Switched on by the user: the switch stays as the user wrote it.
    write(file, JSON.stringify({ mcpServers: { talvoro: { ...entry, disabled: false } } }, null, 2));
    assert.equal(statusOf(id), 'on', id);
    assert.equal(h.clients(['install', id]).stdout, `{"key":"${id}","status":"on"}\n`, id);
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')).mcpServers.talvoro, { ...entry, disabled: false }, id);
  }

  const file = h.at('.codex', 'config.toml');
  const tomllib = () => {
    const r = spawnSync(python, ['-c', 'import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return JSON.parse(r.stdout);
  };
  write(file, `[mcp_servers.talvoro]\nurl = "${url}"\nenabled = false  # not today\ntool_timeout_sec = 300\n\n` +
    `[mcp_servers.talvoro.http_headers]\nAuthorization = "Bearer ${key}"\n`);
  assert.equal(statusOf('codex'), 'off');
  write(file, '[mcp_servers.talvoro]\nurl = "http://127.0.0.1:9000/mcp"  # default port\nenabled = false\n' +
    'tool_timeout_sec = 300 # long calls\n');
  assert.equal(h.clients(['install', 'codex']).stdout, '{"key":"codex","status":"on"}\n');
  assert.deepEqual(tomllib(), { mcp_servers: { talvoro: { url, tool_timeout_sec: 300, http_headers: headers } } });
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  assert.ok(lines.includes(`url = "${url}"  # default port`), lines.join('\n'));
  assert.ok(lines.includes('tool_timeout_sec = 300 # long calls'), lines.join('\n'));
  assert.equal(statusOf('codex'), 'on');
});

test('the entries written connect a real MCP client', { timeout: 60000 }, async () => {
  const base = tempRoot('talvoro-clients-');
  fs.writeFileSync(path.join(base, '.mcp_key'), key);
  const server = await startServer({ root: base });
  try {
    const h = makeHome({ port: server.port });
    fs.copyFileSync(path.join(base, '.mcp_key'), path.join(h.root, '.mcp_key'));
    for (const id of ['claude_code', 'claude_desktop']) assert.equal(h.clients(['install', id]).status, 0, id);

    const entry = JSON.parse(fs.readFileSync(h.at('.claude.json'), 'utf8')).mcpServers.talvoro;
    assert.equal(entry.url, server.url);
    const http = new Client({ name: 'e2e-clients-http', version: '1.0.0' });
    await http.connect(new StreamableHTTPClientTransport(new URL(entry.url), { requestInit: { headers: entry.headers } }));
    assert.equal((await http.listTools()).tools.length, 26);
    await http.close();

    const desktop = JSON.parse(fs.readFileSync(h.at('AppData', 'Roaming', 'Claude', 'claude_desktop_config.json'), 'utf8')).mcpServers.talvoro;
    const stdio = new Client({ name: 'e2e-clients-stdio', version: '1.0.0' });
    await stdio.connect(new StdioClientTransport({ command: desktop.command, args: desktop.args, env: { ...h.env, TALVORO_ROOT: base }, stderr: 'pipe' }));
    assert.equal((await stdio.listTools()).tools.length, 26);
    await stdio.close();
  } finally {
    await server.stop();
  }
});

// Files ending in a temporary name of ours.
function temporaries(folder) {
  return fs.readdirSync(folder, { recursive: true }).filter((n) => /\.[0-9a-f]{16}\.talvoro-tmp$/.test(n));
}

function backdate(folder, names) {
  const then = new Date(Date.now() - 120000);
  for (const n of names) fs.utimesSync(path.join(folder, n), then, then);
}

// A process killed at a random moment may be in the sanitizer's leak check at its exit, whose
// helper then reports the death: killed runs go without that check, whole runs keep it.
const killable = (env) => ({ ...env, ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:detect_leaks=0` });

// Runs `args` and kills it with SIGKILL after a random part of `ms`; `check` looks at the files.
async function killedRuns(h, args, ms, runs, check) {
  for (let i = 0; i < runs; ++i) {
    const child = spawn(bin, ['clients', ...args], { env: killable(h.env), stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    await new Promise((r) => setTimeout(r, Math.random() * ms));
    child.kill('SIGKILL');
    await exited;
    check(i);
  }
}

function timed(fn) {
  const start = Date.now();
  fn();
  return Date.now() - start;
}

test('installs killed at any moment leave the file, its backup and the lock file whole', { timeout: 300000 }, async () => {
  const h = makeHome();
  const file = h.at('.claude.json');
  const backup = `${file}.before-talvoro`;
  // Large enough that copying it for the backup takes a while.
  const original = JSON.stringify({ history: 'x'.repeat(9 << 20), mcpServers: { mine: { url: 'https://example.com' } } });
  const fresh = () => {
    write(file, original);
    fs.rmSync(backup, { force: true });
  };
  fresh();
  const full = timed(() => assert.equal(h.clients(['install', 'claude_code']).status, 0));
  const record = path.join(h.root, '.connected.json');
  await killedRuns(h, ['install', 'claude_code'], full * 1.2, 30, (i) => {
    const now = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(now.mcpServers.mine, { url: 'https://example.com' }, `run ${i}`);
    assert.deepEqual(JSON.parse(fs.readFileSync(record, 'utf8')), ['claude_code'], `run ${i}: a torn record`);
    if (fs.existsSync(backup)) assert.ok(fs.readFileSync(backup, 'utf8') === original, `run ${i}: a torn backup`);
    fresh();
  });

  // The harness profile's lock file, rewritten through a temporary file of its own.
  const profile = h.at('.dsh', 'profiles', 'main');
  const lock = path.join(profile, 'pnpm-lock.yaml');
  const lockText = "importers:\n  .:\n    dependencies:\n      '@local/talvoro-mcp':\n        specifier: link:old\n" +
    `        version: link:old\n${'# padding\n'.repeat(900000)}`;
  write(path.join(profile, 'package.json'), '{"name": "main"}');
  write(lock, lockText);
  assert.equal(h.clients(['install', 'deepseek']).status, 0);
  const linked = fs.readFileSync(lock, 'utf8');
  assert.notEqual(linked, lockText);
  const freshLock = () => {
    write(lock, lockText);
    fs.rmSync(`${lock}.before-talvoro`, { force: true });
  };
  freshLock();
  const fullLock = timed(() => assert.equal(h.clients(['install', 'deepseek']).status, 0));
  freshLock();
  await killedRuns(h, ['install', 'deepseek'], fullLock * 1.2, 30, (i) => {
    const now = fs.readFileSync(lock, 'utf8');
    assert.ok(now === lockText || now === linked, `run ${i}: a torn lock file of ${now.length} bytes`);
    if (fs.existsSync(`${lock}.before-talvoro`))
      assert.ok(fs.readFileSync(`${lock}.before-talvoro`, 'utf8') === lockText, `run ${i}: a torn backup`);
    freshLock();
  });

  // What the kills left goes once it is a minute old, at the next change beside it.
  const left = temporaries(h.home);
  backdate(h.home, left);
  fresh();
  freshLock();
  assert.equal(h.clients(['install', 'claude_code']).status, 0);
  assert.equal(h.clients(['install', 'deepseek']).status, 0);
  assert.deepEqual(temporaries(h.home), []);
  assert.ok(fs.readFileSync(backup, 'utf8') === original);
  assert.equal(fs.readFileSync(lock, 'utf8'), linked);
});

test('installs of one client at once all succeed, and none loses the other\'s change', { timeout: 120000 }, async () => {
  const h = makeHome();
  const file = h.at('.claude.json');
  const original = JSON.stringify({ history: 'x'.repeat(1 << 20), mcpServers: { mine: { url: 'https://example.com' } } });
  write(file, original);
  write(h.at('.codex', 'config.toml'), 'model = "o3"\n');
  const run = (args) => new Promise((resolve) => {
    const child = spawn(bin, ['clients', ...args], { env: h.env });
    let stdout = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.on('close', (code) => resolve({ code, stdout }));
  });
  const jobs = [];
  for (let i = 0; i < 6; ++i) jobs.push(run(['install', 'claude_code']), run(['install', 'codex']), run(['install', 'cursor']));
  for (const r of await Promise.all(jobs)) {
    assert.equal(r.code, 0, r.stdout);
    assert.match(r.stdout, /"status":"on"/);
  }
  const parsed = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(Object.keys(parsed.mcpServers), ['mine', 'talvoro']);
  assert.ok(fs.readFileSync(`${file}.before-talvoro`, 'utf8') === original);
  assert.deepEqual(temporaries(h.home), []);
  assert.equal(fs.readFileSync(path.join(h.root, '.connected.json'), 'utf8'), '["claude_code", "codex", "cursor"]');
});
