// Idle CPU of the window application on the stand-in desktop, window hidden, no agent: the CPU time
// `talvoro app --hidden` takes over a measured stretch, against the headless server (the capture
// loop and the engine alone) and against the window application with the status pill off, so that
// the share of the UI loop and its 100 ms tick shows.
//
//   node bench/app_idle_bench.mjs [seconds, default 60]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const bin = process.env.TALVORO_BIN ?? path.join(repo, 'build/app/talvoro');
const seconds = Number(process.argv[2] ?? 60);
const tick = 100;  // USER_HZ of /proc/PID/stat on Linux

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// User and system CPU seconds of the process so far.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / tick;
}

async function measure(name, args, settings) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoro-idle-'));
  if (settings) {
    fs.mkdirSync(path.join(root, 'Talvoro'), { recursive: true });
    fs.writeFileSync(path.join(root, 'Talvoro', 'settings.json'), JSON.stringify(settings));
  }
  const port = await freePort();
  // A stand-in Windows of its own: another copy of the program elsewhere is no running instance.
  const env = { ...process.env, TALVORO_ROOT: root, APPDATA: root, HOME: root, TALVORO_PORT: String(port), TALVORO_SIM_ROOT: root };
  const child = spawn(bin, args, { env, stdio: 'ignore' });
  try {
    for (const until = Date.now() + 15000; ;) {
      try { if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) break; } catch { }
      if (Date.now() > until) throw new Error(`${name} did not start`);
      await new Promise((r) => setTimeout(r, 100));
    }
    await new Promise((r) => setTimeout(r, 5000));  // past the first scans
    const before = cpuSeconds(child.pid);
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const used = cpuSeconds(child.pid) - before;
    const percent = (100 * used) / seconds;
    console.log(`${name.padEnd(44)} ${percent.toFixed(3)} % of a core (${used.toFixed(2)} s in ${seconds} s)`);
    return percent;
  } finally {
    child.kill('SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
  }
}

const headless = await measure('headless server (capture loop, engine)', [], null);
const appNoPill = await measure('talvoro app --hidden, pill off', ['app', '--hidden'], { indicator: false });
const app = await measure('talvoro app --hidden', ['app', '--hidden'], null);
console.log(`UI loop and tick: ${(appNoPill - headless).toFixed(3)} % of a core; the pill besides: ${(app - appNoPill).toFixed(3)} %`);
