// Load on the MCP server: 50 SDK client sessions at once, each making 200 tools/list calls.
// Prints the call latency (p50, p99), the errors (there must be none) and the server's memory:
// its peak (VmHWM) and what it holds once every session has ended (VmRSS).
//
//   node bench/mcp_load.mjs [build-dir]        (default: $MORVANTEL_BUILD or build/bench)
import { execSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const SESSIONS = Number(process.env.MCP_LOAD_SESSIONS ?? 50);
const CALLS = Number(process.env.MCP_LOAD_CALLS ?? 200);

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.argv[2] ?? process.env.MORVANTEL_BUILD ?? path.join(repo, 'build/bench'));
const host = path.join(build, 'ombrisk-mcp/mcp_test_host');
if (!fs.existsSync(host)) {
  console.error(`[bench] mcp_test_host not found in ${build}`);
  process.exit(1);
}
const sdk = (p) => import(pathToFileURL(path.join(repo, 'tests/e2e/node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const server = spawn(host, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const port = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const m = out.match(/^(\d+)\n/);
    if (m) resolve(Number(m[1]));
  });
  server.on('exit', (code) => reject(new Error(`mcp_test_host exited with ${code}`)));
});
const url = new URL(`http://127.0.0.1:${port}/mcp`);

function memory() {
  const status = fs.readFileSync(`/proc/${server.pid}/status`, 'utf8');
  const kib = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'))?.[1] ?? NaN);
  return { peak: kib('VmHWM'), now: kib('VmRSS') };
}

// Seconds of CPU the server has used (user + system).
function cpuSeconds() {
  const fields = fs.readFileSync(`/proc/${server.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const ticks = Number(execSync('getconf CLK_TCK').toString());
  return (Number(fields[11]) + Number(fields[12])) / ticks;
}

const before = memory();
const cpuBefore = cpuSeconds();
const latencies = [];
let errors = 0;

async function session() {
  const client = new Client({ name: 'bench', version: '1' });
  const transport = new StreamableHTTPClientTransport(url);
  await client.connect(transport);
  for (let i = 0; i < CALLS; i++) {
    const start = process.hrtime.bigint();
    try {
      const { tools } = await client.listTools();
      if (tools.length !== 27) throw new Error(`${tools.length} tools`);
      latencies.push(Number(process.hrtime.bigint() - start) / 1e6);
    } catch (e) {
      errors++;
      if (errors <= 3) console.error(`[bench] call failed: ${e.message}`);
    }
  }
  await transport.terminateSession();
  await client.close();
}

const started = Date.now();
const results = await Promise.allSettled(Array.from({ length: SESSIONS }, session));
const seconds = (Date.now() - started) / 1000;
errors += results.filter((r) => r.status === 'rejected').length;
await new Promise((r) => setTimeout(r, 500));
const afterSessions = memory();
const cpu = cpuSeconds() - cpuBefore;

latencies.sort((a, b) => a - b);
const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor((p / 100) * latencies.length))]?.toFixed(2);
console.log(`== mcp_load: ${SESSIONS} sessions x ${CALLS} tools/list`);
console.log(`calls ok ${latencies.length}, errors ${errors}, ${(latencies.length / seconds).toFixed(0)} calls/s`);
console.log(`latency ms: p50 ${pct(50)}, p99 ${pct(99)}, max ${latencies.at(-1)?.toFixed(2)}`);
console.log(`server CPU ${cpu.toFixed(2)} s for ${latencies.length} calls (${((cpu * 1e6) / Math.max(1, latencies.length)).toFixed(0)} us per call)`);
console.log(`server RSS KiB: at start ${before.now}, peak (VmHWM) ${afterSessions.peak}, after sessions ended ${afterSessions.now}`);

server.kill('SIGTERM');
await new Promise((r) => server.on('exit', r));
process.exit(errors === 0 ? 0 : 1);
