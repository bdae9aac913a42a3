// Starts the MCP test host of a build and talks raw HTTP to it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const golden = (name) => JSON.parse(fs.readFileSync(path.join(repo, 'ombrisk-mcp/tests/golden', name), 'utf8'));

export function hostBinary() {
  const build = process.env.MORVANTEL_BUILD ?? path.join(repo, 'build/default');
  const candidate = path.join(build, 'ombrisk-mcp/mcp_test_host');
  if (!fs.existsSync(candidate)) throw new Error(`mcp_test_host not found under ${build} (set MORVANTEL_BUILD)`);
  return candidate;
}

// Resolves once the host prints its port. stop() sends SIGTERM and resolves with the exit.
export async function startHost(args = []) {
  const child = spawn(hostBinary(), ['--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(\d+)\n/);
      if (m) resolve(Number(m[1]));
    });
    exited.then(({ code }) => reject(new Error(`mcp_test_host exited (${code}): ${stderr}`)));
  });
  return {
    port,
    url: new URL(`http://127.0.0.1:${port}/mcp`),
    stderr: () => stderr,
    exited,
    stop() {
      child.kill('SIGTERM');
      return exited;
    },
  };
}

export const jsonHeaders = { 'content-type': 'application/json', accept: 'application/json, text/event-stream' };

// One request with node:http, which lets a test set Host and Origin as it likes.
export function rawRequest(port, { method = 'POST', path: target = '/mcp', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    if (body !== undefined) req.end(typeof body === 'string' ? body : JSON.stringify(body));
    else req.end();
  });
}

// The JSON-RPC messages of an event-stream body.
export function sseMessages(text) {
  return text
    .split('\n')
    .filter((line) => line.startsWith('data: '))
    .map((line) => JSON.parse(line.slice(6)));
}

export async function initialize(port, protocolVersion = '2025-06-18') {
  const res = await rawRequest(port, {
    headers: jsonHeaders,
    body: { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } },
  });
  return { sessionId: res.headers['mcp-session-id'], status: res.status, result: sseMessages(res.body)[0]?.result, res };
}
