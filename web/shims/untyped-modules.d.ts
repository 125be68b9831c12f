// lodash-es ships no types; the shim's tests compare against it.
declare module 'lodash-es';
declare module 'lodash-es/*';
declare module 'vue-types/dist/vue-types.m.js';
