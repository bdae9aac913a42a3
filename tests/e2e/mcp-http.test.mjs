// The MCP endpoint's HTTP rules, checked with raw requests.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { initialize, jsonHeaders, rawRequest, sseMessages, startHost } from './mcp-host.mjs';

describe('MCP endpoint over raw HTTP', () => {
  let host;
  let sessionId;
  before(async () => {
    host = await startHost();
    ({ sessionId } = await initialize(host.port));
  });
  after(async () => {
    const { code } = await host.stop();
    assert.equal(code, 0);
  });

  const ping = { jsonrpc: '2.0', id: 5, method: 'ping' };
  const post = (headers, body = ping) => rawRequest(host.port, { headers: { ...jsonHeaders, ...headers }, body });

  it('refuses a Host that is not this server on loopback, and a foreign Origin', async () => {
    for (const h of ['evil.example:' + host.port, 'localhost:1', '127.0.0.1', 'localhost.evil.example:' + host.port]) {
      const res = await post({ host: h, 'mcp-session-id': sessionId });
      assert.equal(res.status, 403, h);
      assert.equal(JSON.parse(res.body).error.code, -32000);
    }
    for (const origin of ['http://evil.example', 'null', 'http://localhost.evil.example']) {
      assert.equal((await post({ origin, 'mcp-session-id': sessionId })).status, 403, origin);
    }
    for (const h of [`localhost:${host.port}`, `[::1]:${host.port}`]) {
      assert.equal((await post({ host: h, origin: 'http://localhost:5173', 'mcp-session-id': sessionId })).status, 200, h);
    }
  });

  it('serves only /mcp and the paths below it', async () => {
    for (const path of ['/', '/mcpx', '/other/mcp']) {
      const res = await rawRequest(host.port, { path, headers: jsonHeaders, body: ping });
      assert.equal(res.status, 404, path);
      assert.equal(res.body, '');
    }
    const below = await rawRequest(host.port, { path: '/mcp/x?y=1', headers: { ...jsonHeaders, 'mcp-session-id': sessionId }, body: ping });
    assert.equal(below.status, 200);
  });

  it('answers requests as an event stream', async () => {
    const res = await post({ 'mcp-session-id': sessionId });
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/event-stream');
    assert.match(res.body, /^retry: 3000\n\nevent: message\ndata: /);
    assert.deepEqual(sseMessages(res.body), [{ jsonrpc: '2.0', id: 5, result: {} }]);
  });

  it('gives each refusal its status and a JSON-RPC error', async () => {
    const cases = [
      ['wrong content type', { 'content-type': 'text/plain', 'mcp-session-id': sessionId }, ping, 415],
      ['no event stream accepted', { accept: 'application/json', 'mcp-session-id': sessionId }, ping, 406],
      ['batch', { 'mcp-session-id': sessionId }, [ping], 400, -32600],
      ['malformed JSON', { 'mcp-session-id': sessionId }, '{"jsonrpc":', 400, -32700],
      ['no session id', {}, ping, 400],
      ['unknown session', { 'mcp-session-id': 'not-a-session' }, ping, 404, -32001],
      ['unsupported protocol version', { 'mcp-session-id': sessionId, 'mcp-protocol-version': '1999-01-01' }, ping, 400],
    ];
    for (const [what, headers, body, status, code] of cases) {
      const res = await post(headers, body);
      assert.equal(res.status, status, what);
      const error = JSON.parse(res.body).error;
      assert.equal(typeof error.message, 'string', what);
      if (code) assert.equal(error.code, code, what);
    }
    const put = await rawRequest(host.port, { method: 'PUT', headers: { 'mcp-session-id': sessionId } });
    assert.equal(put.status, 405);
    assert.equal(put.headers.allow, 'GET, POST, DELETE');
    // the session is untouched by all of it
    assert.equal((await post({ 'mcp-session-id': sessionId })).status, 200);
  });

  it('refuses a body over 4 MiB with 413', async () => {
    const res = await post({ 'mcp-session-id': sessionId }, ' '.repeat(4 * 1024 * 1024 + 1));
    assert.equal(res.status, 413);
    assert.equal((await post({ 'mcp-session-id': sessionId })).status, 200);
  });

  it('echoes an older protocol version it speaks and answers its own for others', async () => {
    for (const [asked, agreed] of [['2024-11-05', '2024-11-05'], ['2025-03-26', '2025-03-26'], ['2099-01-01', '2025-06-18'], ['1.0', '2025-06-18']]) {
      const { result, sessionId: id } = await initialize(host.port, asked);
      assert.equal(result.protocolVersion, agreed, asked);
      assert.deepEqual(result.capabilities, { tools: {} });
      await rawRequest(host.port, { method: 'DELETE', headers: { 'mcp-session-id': id } });
    }
  });

  it('needs a session and an event-stream Accept for GET', async () => {
    assert.equal((await rawRequest(host.port, { method: 'GET', headers: { accept: 'text/event-stream' } })).status, 400);
    assert.equal((await rawRequest(host.port, { method: 'GET', headers: { accept: 'application/json', 'mcp-session-id': sessionId } })).status, 406);
    assert.equal((await rawRequest(host.port, { method: 'GET', headers: { accept: 'text/event-stream', 'mcp-session-id': 'nope' } })).status, 404);
  });
});

describe('stopping the server', () => {
  it('ends an open event stream and exits cleanly', async () => {
    const host = await startHost(['--keep-alive-ms', '50']);
    const { sessionId } = await initialize(host.port);
    const stream = await fetch(host.url, { headers: { accept: 'text/event-stream', 'mcp-session-id': sessionId } });
    const reader = stream.body.pipeThrough(new TextDecoderStream()).getReader();
    let seen = '';
    while (!seen.includes(': keep-alive')) seen += (await reader.read()).value;
    const exit = host.stop();
    for (;;) if ((await reader.read()).done) break;
    const { code } = await exit;
    assert.equal(code, 0);
    assert.ok(!host.stderr().includes('server error'), host.stderr());
    assert.match(host.stderr(), /\[mcp\] SSE server listening on http:\/\/127\.0\.0\.1:\d+\/mcp/);
  });

  it('reports a port that is taken and exits', async () => {
    const first = await startHost();
    await assert.rejects(startHost(['--port', String(first.port)]).then(() => {}), /server error: Address already in use/);
    await first.stop();
  });
});
