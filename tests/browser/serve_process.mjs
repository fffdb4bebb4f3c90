// Starts vesk-host serve on the bundled panel and hands back its address.
import { spawn } from 'node:child_process';
import { once } from 'node:events';

export const vesk = {
  host: process.env.VESK_HOST,
  module: process.env.QUENLOR,
  panels: process.env.PANEL_DIR,
};

// panel: another module and panel directory than Quenlor's.
export async function startServer(extra = [], panel = {}) {
  if (!vesk.host || !vesk.module || !vesk.panels)
    throw new Error('set VESK_HOST, QUENLOR and PANEL_DIR (scripts/test.sh does)');
  const { module = vesk.module, panels = vesk.panels } = panel;
  const child = spawn(vesk.host, ['serve', module, '-p', panels, '--port', '0', ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no URL within 10 s:\n' + output)), 10000);
    // Stays on after the URL, so that output() holds all the server said.
    const take = (chunk) => {
      output += chunk;
      const m = output.match(/open (http:\/\/\S+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => reject(new Error(`vesk-host serve ended with ${code}:\n${output}`)));
  });
  const parsed = new URL(url);
  return {
    url,
    origin: parsed.origin,
    token: new URLSearchParams(parsed.hash.slice(1)).get('token'),
    output: () => output,
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      child.kill('SIGINT');
      const [code] = await once(child, 'exit');
      return code;
    },
  };
}

export async function api(server, path, body) {
  const res = await fetch(server.origin + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { Authorization: 'Bearer ' + server.token, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}
