// What the stand-in's Tesseract reads on windows without an element tree, over MCP: a launcher
// drawn dark (light words on dark buttons beside a light panel, outlined icon tiles), check boxes
// whose outlines OCR reads as words, and lines that mix Russian and English read by both engines.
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
    '"Quit" @410,478',
  ]);
});

test('check box outlines read as words make no elements', async () => {
  const call = await open('check_boxes_scene.json');
  const map = (await call('screen')).split('\n').slice(1);
  assert.deepEqual(map.filter((l) => /[[\]=]|"О"/.test(l)), [], map.join('\n'));
  assert.ok(map.includes(' 1.v3 checkbox "Send reports" @237,301 unchecked'), map.join('\n'));
  assert.ok(map.includes(' 1.v5 checkbox "Start minimised" @237,369 unchecked'), map.join('\n'));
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
