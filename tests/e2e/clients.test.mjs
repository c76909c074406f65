// `talvoro clients` as a subprocess on a temporary home: its lines, its exit codes, the files it
// writes as independent parsers read them, entries that a real MCP client connects with, and a
// write killed half-way.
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

test('a write killed between the temporary file and the rename leaves the file whole', { timeout: 60000 }, async () => {
  const h = makeHome();
  const file = h.at('.claude.json');
  // Big enough that the new text cannot pass the pipe at once: the writer is stopped half-way.
  const original = JSON.stringify({ history: 'x'.repeat(1 << 20), mcpServers: { mine: { url: 'https://example.com' } } });
  write(file, original);
  const temp = `${file}.talvoro-tmp`;
  assert.equal(spawnSync('mkfifo', [temp]).status, 0);
  const child = spawn(bin, ['clients', 'install', 'claude_code'], { env: h.env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const fd = fs.openSync(temp, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  const chunk = Buffer.alloc(4096);
  let got = 0;
  for (const deadline = Date.now() + 20000; got === 0 && Date.now() < deadline;) {
    try { got = fs.readSync(fd, chunk, 0, chunk.length, null); } catch (e) { if (e.code !== 'EAGAIN') throw e; }
    if (got === 0) await new Promise((r) => setTimeout(r, 20));
  }
  assert.ok(got > 0, 'the writer began the temporary file');
  child.kill('SIGKILL');
  assert.deepEqual(await exited, { code: null, signal: 'SIGKILL' });
  fs.closeSync(fd);
  assert.equal(fs.readFileSync(file, 'utf8'), original);

  fs.unlinkSync(temp);
  assert.equal(h.clients(['install', 'claude_code']).status, 0);
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')).mcpServers.mine, { url: 'https://example.com' });
  assert.equal(fs.readFileSync(`${file}.before-talvoro`, 'utf8'), original);
});
