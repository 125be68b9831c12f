// Checks the two plugin scope schemas, as the context carries them, with a real
// draft-07 validator: each must be a valid draft-07 schema and must accept and
// refuse the scope entries the plugins rely on.
//
// Usage: node --test scope_schemas.test.mjs            (dump path in VELTRANE_ACL_DUMP)
//        node scope_schemas.test.mjs <resolved-acl.json>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import Ajv from 'ajv';

const DRAFT_07 = 'http://json-schema.org/draft-07/schema#';

const dumpPath = process.argv[2] ?? process.env.VELTRANE_ACL_DUMP;
if (!dumpPath) {
  throw new Error('pass the resolved ACL dump as an argument or in VELTRANE_ACL_DUMP');
}
// A build tree whose context generator has not run yet has no dump: report a skip
// (CTest matches its text) instead of passing.
const dumpMissing = !existsSync(dumpPath);
const manifests = dumpMissing ? {} : JSON.parse(readFileSync(dumpPath, 'utf8')).manifests;

const cases = {
  fs: {
    accept: [
      ['a bare path pattern', '$APPCONFIG/*'],
      ['an empty text', ''],
      ['an object with a path', { path: '$APPCONFIG' }],
      ['an object with a path and further members', { path: '$APPCONFIG/*', note: 1 }],
    ],
    refuse: [
      ['an object without path', { url: 'https://*' }],
      ['an empty object', {}],
      ['a path that is a number', { path: 1 }],
      ['a path that is null', { path: null }],
      ['a path that is a list', { path: ['$APPCONFIG'] }],
      ['a number', 42],
      ['a boolean', true],
      ['null', null],
      ['an array', ['$APPCONFIG']],
    ],
  },
  opener: {
    accept: [
      ['a url entry', { url: 'https://*' }],
      ['a path entry', { path: '$APPCONFIG/config.json' }],
      ['app null', { url: 'mailto:*', app: null }],
      ['app true', { url: 'tel:*', app: true }],
      ['app false', { path: '$HOME', app: false }],
      ['app a text', { url: 'http://*', app: 'firefox' }],
      ['both url and path', { url: 'https://*', path: '$HOME' }],
      ['further members', { url: 'https://*', extra: [1, 2] }],
    ],
    refuse: [
      ['neither url nor path', { app: 'firefox' }],
      ['an empty object', {}],
      ['url that is not a text', { url: 3 }],
      ['path that is not a text', { path: true }],
      ['app a number', { url: 'https://*', app: 1 }],
      ['app an array', { url: 'https://*', app: ['firefox'] }],
      ['app an object', { path: '$HOME', app: { name: 'xdg-open' } }],
      ['a bare text', 'https://*'],
      ['null', null],
      ['an array', [{ url: 'https://*' }]],
    ],
  },
};

const opts = dumpMissing ? { skip: `resolved ACL dump not found: ${dumpPath}` } : {};

for (const [key, { accept, refuse }] of Object.entries(cases)) {
  test(`${key} scope schema`, opts, async (t) => {
    const schema = manifests[key]?.global_scope_schema;
    assert.ok(schema && typeof schema === 'object', `manifest ${key} carries no scope schema`);
    assert.equal(schema.$schema, DRAFT_07);

    const ajv = new Ajv({ allErrors: true });
    assert.ok(ajv.validateSchema(schema), ajv.errorsText(ajv.errors));
    const validate = ajv.compile(schema);

    for (const [name, entry] of accept) {
      await t.test(`accepts ${name}`, () => {
        assert.ok(validate(entry), ajv.errorsText(validate.errors));
      });
    }
    for (const [name, entry] of refuse) {
      await t.test(`refuses ${name}`, () => {
        assert.equal(validate(entry), false);
      });
    }
  });
}

test('every scope entry the manifests hold fits its plugin schema', opts, () => {
  const ajv = new Ajv();
  for (const key of Object.keys(cases)) {
    const validate = ajv.compile(manifests[key].global_scope_schema);
    for (const permission of Object.values(manifests[key].permissions)) {
      for (const entry of [...(permission.scope?.allow ?? []), ...(permission.scope?.deny ?? [])]) {
        assert.ok(validate(entry), `${key}:${permission.identifier} ${JSON.stringify(entry)}`);
      }
    }
  }
});
