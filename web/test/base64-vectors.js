// The Base64 test vectors of RFC 4648 (section 10): each text and its encoding.
/** @type {ReadonlyArray<readonly [string, string]>} */
export const RFC4648_VECTORS = [
  ['', ''],
  ['f', 'Zg=='],
  ['fo', 'Zm8='],
  ['foo', 'Zm9v'],
  ['foob', 'Zm9vYg=='],
  ['fooba', 'Zm9vYmE='],
  ['foobar', 'Zm9vYmFy'],
];
