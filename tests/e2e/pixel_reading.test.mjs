// What the stand-in's Tesseract reads on windows without an element tree, over MCP: a launcher
// drawn dark (light words on dark buttons beside a light panel, outlined icon tiles), check boxes
// whose outlines OCR reads as words, and lines that mix Russian and English read by both engines;
// and, with readings scripted per engine, words the two engines read as look-alikes in two scripts.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, connectClient, callText } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The fonts the stand-in desktop draws the windows' words with.
const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');

const running = [];
after(async () => {
  for (const { client, server } of running) {
    await client.close();
    await server.stop();
  }
});

async function open(scene) {
  const server = await startServer({
    env: { WINDIR: windir, TALVORO_LANG: 'en', TALVORO_SIM_SCENE: path.join(here, 'data', scene) },
  });
  const client = await connectClient(server.url, server.key, `e2e-${scene}`);
  running.push({ client, server });
  return (name, args = {}) => callText(client, name, args);
}

test('a dark window without a tree shows its words in both polarities and its icon tiles', async () => {
  const call = await open('dark_launcher_scene.json');
  assert.deepEqual((await call('screen')).split('\n').slice(1), [
    'w1 "Nightfall Launcher" launcher.exe 300,200 800x500 FOREGROUND',
    ' 1.v1 text "Nightfall Launcher" @375,216',
    ' 1.v2 text "NIGHTFALL" @407,263',
    ' 1.v3 text "News: servers are up" @886,329',
    ' 1.v4 button "Play" @420,360',
    ' 1.v5 icon @622,362',
    ' 1.v6 icon @682,362',
    ' 1.v7 button "Settings" @420,420',
    ' 1.v8 button "Quit" @420,480',
  ]);
  assert.deepEqual((await call('read_text')).split('\n'), [
    '[ocr en-US 6 lines in (300, 200, 1100, 700)]',
    '"Nightfall Launcher" @375,216',
    '"NIGHTFALL" @407,263',
    '"News: servers are up" @886,329',
    '"Play" @406,358',
    '"Settings" @399,418',
    '"Quit" @409,478',
  ]);
});

test('check box outlines read as words make no elements', async () => {
  const call = await open('check_boxes_scene.json');
  const map = (await call('screen')).split('\n').slice(1);
  assert.deepEqual(map.filter((l) => /[[\]=]|"О"/.test(l)), [], map.join('\n'));
  assert.ok(map.includes(' 1.v3 checkbox "Send reports" @237,301 unchecked'), map.join('\n'));
  assert.ok(map.includes(' 1.v5 checkbox "Start minimised" @237,369 unchecked'), map.join('\n'));
});

test('framed check boxes read as letters ("Ы Music") make no buttons', async () => {
  const call = await open('check_frames_scene.json');
  const map = (await call('screen')).split('\n').slice(1);
  assert.deepEqual(map.filter((l) => / button /.test(l)), [], map.join('\n'));
  for (const label of ['Music', 'Autosave', 'vsync'])
    assert.ok(map.some((l) => new RegExp(`^ 1\\.v\\d+ text "${label}" @`).test(l)), `${label}: ${map.join('\n')}`);
});

test('words that read alike in both scripts keep the script of the words around them', async () => {
  const call = await open('mixed_lines_scene.json');
  assert.deepEqual((await call('read_text')).split('\n'), [
    '[ocr ru+en-US 6 lines in (100, 100, 900, 400)]',
    '"Name: John Smith" @186,129',
    '"отчёт за квартал готов к проверке" @246,172',
    '"Open the file в папке" @195,210',
    '"Status: за 3 дня" @177,250',
    '"Report: отчёт за квартал" @210,290',
    '"Name:" @143,329',
  ]);
});

test("a field label beside a Cyrillic value keeps the script of the form's other labels", async () => {
  const call = await open('lookalike_form_scene.json');
  const map = await call('screen');
  assert.match(map, / text "Name: Иван Петров" @/, map);
  assert.match(map, / button "Pay now" @/, map);
  for (const name of ['Иванов', 'Петрова', 'Орлова', 'Смирнов']) assert.match(map, new RegExp(` text "${name}" @`), map);
  const read = await call('read_text');
  assert.match(read, /^"Name: Иван Петров" @/m, read);
  assert.doesNotMatch(read, /Мате/, read);
});

// The two engines' readings are scripted as the stand-in's Tesseract gave them on other scenes:
// "Рау пом" for Pay now, "Мате:" for Name:, "Ypa!" and "Opnosa" beside Ура! and Орлова.
test('look-alike words with nothing on their line to go by follow their column, row or field labels', async () => {
  const call = await open('lookalike_readings_scene.json');
  const lines = [
    'Сотрудники', 'Иванов', 'Manager', 'Смирнов', 'Clerk', 'Орлова', 'Designer', 'Ура!', 'OK',
    'Customer: Northwind', 'Total: 120.00', 'Name: Иван Петров', 'Pay now',
  ];
  const read = (await call('read_text')).split('\n');
  assert.equal(read[0], '[ocr ru+en-US 13 lines in (300, 200, 940, 540)]');
  assert.deepEqual(read.slice(1).map((l) => l.replace(/" @\d+,\d+$/, '').slice(1)), lines);
  const map = await call('screen');
  assert.deepEqual([...map.matchAll(/ ocr "(.*)" @/g)].map((m) => m[1]).sort(), [...lines].sort(), map);
});
