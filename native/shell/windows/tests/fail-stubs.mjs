// Writes, from the SDK's WebView2.h, one class per named interface that implements every
// method of it and of its bases (but IUnknown's) by failing with E_NOTIMPL. The test
// double of the runtime derives from these and overrides what the backend calls.
//   node fail-stubs.mjs <WebView2.h> <out.hpp> <Interface>…
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const [header, out, ...wanted] = process.argv.slice(2);
const text = readFileSync(header, 'utf8');

const interfaces = new Map();
const declaration = /MIDL_INTERFACE\("[^"]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:([\s\S]*?)\n\s*\};/g;
const method = /virtual\s+(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\(([^)]*)\)\s*=\s*0;/g;
for (const [, name, base, body] of text.matchAll(declaration)) {
  const plain = body.replace(/\/\*[\s\S]*?\*\//g, ' ');
  const methods = [...plain.matchAll(method)].map(([, type, id, params]) => ({
    type,
    id,
    params: params.replace(/\s+/g, ' ').trim(),
  }));
  interfaces.set(name, { base, methods });
}

const lines = [
  "// Generated from the WebView2 SDK's header by fail-stubs.mjs when the tests are built.",
  '#pragma once',
  '#include "windows/webview2_sdk.hpp"',
  '',
  'namespace veltrane::shell::win32::fake {',
];
for (const name of wanted) {
  const chain = [];
  for (let i = name; i && i !== 'IUnknown'; i = interfaces.get(i)?.base) {
    if (!interfaces.has(i)) throw new Error(`${header} declares no interface ${i}`);
    chain.unshift(interfaces.get(i));
  }
  lines.push('', `class Fail_${name} : public ${name} {`, ' public:');
  for (const { methods } of chain) {
    for (const m of methods) {
      if (m.type !== 'HRESULT') throw new Error(`${name}::${m.id} does not answer an HRESULT`);
      lines.push(`  HRESULT STDMETHODCALLTYPE ${m.id}(${m.params}) override { return E_NOTIMPL; }`);
    }
  }
  lines.push('};');
}
lines.push('', '}  // namespace veltrane::shell::win32::fake', '', 'namespace veltrane::shell::win32 {');
for (const name of wanted) {
  lines.push(`template <>`, `inline const IID& iid_of<fake::Fail_${name}>() { return IID_${name}; }`);
}
lines.push('}  // namespace veltrane::shell::win32', '');
const output = lines.join('\n');
let old = '';
try {
  old = readFileSync(out, 'utf8');
} catch {}
if (old !== output) {
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, output);
}
