// The MCP server as the official SDK client sees it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { golden, initialize, jsonHeaders, rawRequest, startHost } from './mcp-host.mjs';

async function connect(host) {
  const client = new Client({ name: 'e2e', version: '1' });
  const transport = new StreamableHTTPClientTransport(host.url);
  await client.connect(transport);
  return { client, transport };
}

async function rejectsWith(promise, code, messagePart) {
  await assert.rejects(promise, (e) => {
    assert.ok(e instanceof McpError, String(e));
    assert.equal(e.code, code);
    if (messagePart) assert.ok(e.message.includes(messagePart), e.message);
    return true;
  });
}

describe('MCP server through the SDK client', () => {
  let host;
  const open = [];
  before(async () => {
    host = await startHost(['--fake-tools', '--keep-alive-ms', '100']);
  });
  after(async () => {
    for (const c of open) await c.client.close();
    await host.stop();
  });
  const session = async () => {
    const c = await connect(host);
    open.push(c);
    return c;
  };

  it('initializes with the server information and instructions', async () => {
    const { client, transport } = await session();
    const info = golden('server_info.json');
    assert.equal(client.getInstructions(), info.instructions);
    assert.deepEqual(client.getServerCapabilities(), info.capabilities);
    assert.equal(typeof client.getServerVersion().name, 'string');
    assert.equal(transport.protocolVersion, '2025-06-18');
    assert.match(transport.sessionId, /^[0-9a-f-]{36}$/);
  });

  it('lists the golden tools', async () => {
    const { client } = await session();
    const { tools } = await client.listTools();
    assert.deepEqual(tools, golden('tools_list.json').tools);
  });

  it('lists them in the golden order and key order on the wire', async () => {
    const { transport } = await session();
    const res = await rawRequest(host.port, {
      headers: { ...jsonHeaders, 'mcp-session-id': transport.sessionId, 'mcp-protocol-version': '2025-06-18' },
      body: { jsonrpc: '2.0', id: 9, method: 'tools/list' },
    });
    const data = res.body.split('\n').find((l) => l.startsWith('data: ')).slice(6);
    assert.equal(data, JSON.stringify({ jsonrpc: '2.0', id: 9, result: golden('tools_list.json') }));
  });

  it('refuses bad arguments and unknown tools with invalid params', async () => {
    const { client } = await session();
    await rejectsWith(client.callTool({ name: 'morvantel_tap', arguments: { x: 'a', y: 0 } }), -32602,
      'failed to deserialize parameters: invalid type: string "a", expected f64 (field `x`)');
    await rejectsWith(client.callTool({ name: 'morvantel_tap' }), -32602, 'missing field `x`');
    await rejectsWith(client.callTool({ name: 'morvantel_longtap', arguments: { x: 0, y: 0, duration_ms: 1.5 } }), -32602,
      'expected u64');
    await rejectsWith(client.callTool({ name: 'MORVANTEL_TAP', arguments: { x: 0, y: 0 } }), -32602);
    await rejectsWith(client.callTool({ name: 'tap', arguments: { x: 0, y: 0 } }), -32602);
  });

  it('answers a tool without a body in this build with an internal error', async () => {
    const { client } = await session();
    await rejectsWith(client.callTool({ name: 'morvantel_tap', arguments: { x: 0.5, y: 0.5 } }), -32603,
      'morvantel_tap is not available in this build');
  });

  it('runs calls of one session at the same time', async () => {
    const { client } = await session();
    let slowDone = false;
    const slow = client.callTool({ name: 'morvantel_shell', arguments: { command: 'sleep 1500' } }).then((r) => {
      slowDone = true;
      return r;
    });
    const quick = await client.callTool({ name: 'morvantel_shell', arguments: { command: 'echo' } });
    assert.deepEqual(quick.content, [{ type: 'text', text: 'ran: echo' }]);
    assert.equal(quick.isError, false);
    assert.equal(slowDone, false);
    assert.deepEqual((await slow).content, [{ type: 'text', text: 'slept 1500' }]);
  });

  it('cancels a call when the client cancels it', async () => {
    const { client } = await session();
    const abort = new AbortController();
    const call = client.callTool({ name: 'morvantel_shell', arguments: { command: 'sleep 60000' } }, undefined,
      { signal: abort.signal });
    await new Promise((r) => setTimeout(r, 200));
    abort.abort('stop');
    await assert.rejects(call);
    let cancelled = '0';
    for (let i = 0; i < 100 && cancelled === '0'; i++) {
      const r = await client.callTool({ name: 'morvantel_shell', arguments: { command: 'cancelled' } });
      cancelled = r.content[0].text;
      if (cancelled === '0') await new Promise((res) => setTimeout(res, 50));
    }
    assert.equal(cancelled, '1');
  });

  it('gives each client its own session', async () => {
    const a = await session();
    const b = await session();
    assert.notEqual(a.transport.sessionId, b.transport.sessionId);
  });

  it('sends keep-alives on the session stream', async () => {
    const abort = new AbortController();
    const { sessionId } = await initialize(host.port);
    const stream = await fetch(host.url, { headers: { accept: 'text/event-stream', 'mcp-session-id': sessionId }, signal: abort.signal });
    assert.equal(stream.status, 200);
    assert.equal(stream.headers.get('content-type'), 'text/event-stream');
    const reader = stream.body.pipeThrough(new TextDecoderStream()).getReader();
    let seen = '';
    while (!seen.includes(': keep-alive\n\n')) seen += (await reader.read()).value;
    assert.ok(seen.startsWith('retry: 3000\n\n'), seen);
    abort.abort();
  });

  it('ends a session on request; its id is then unknown', async () => {
    const { client, transport } = await session();
    const id = transport.sessionId;
    await transport.terminateSession();
    const res = await rawRequest(host.port, {
      headers: { ...jsonHeaders, 'mcp-session-id': id },
      body: { jsonrpc: '2.0', id: 2, method: 'tools/list' },
    });
    assert.equal(res.status, 404);
    assert.equal(JSON.parse(res.body).error.code, -32001);
    await client.close();
  });

  it('accepts a notification with 202', async () => {
    const { transport } = await session();
    const res = await rawRequest(host.port, {
      headers: { ...jsonHeaders, 'mcp-session-id': transport.sessionId },
      body: { jsonrpc: '2.0', method: 'notifications/initialized' },
    });
    assert.equal(res.status, 202);
    assert.equal(res.body, '');
  });
});
