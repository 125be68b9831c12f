import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useModalsStore } from './modals';

describe('modals store', () => {
  beforeEach(() => setActivePinia(createPinia()));

  it('starts closed, on the cloud, fetching, and a new page starts afresh', () => {
    const start = { config: false, dataType: 'cloud', dataStatus: 'fetching', settings: false };
    const modals = useModalsStore();
    expect(JSON.stringify(modals.$state)).toBe(JSON.stringify(start));
    Object.assign(modals, { config: true, dataType: 'local', dataStatus: 'error', settings: true });
    setActivePinia(createPinia()); // what a reload does
    expect(useModalsStore().$state).toEqual(start);
  });

  it('toggleconfig flips only the configuration dialog flag', () => {
    const modals = useModalsStore();
    modals.settings = true;
    modals.toggleconfig();
    expect([modals.config, modals.settings]).toEqual([true, true]);
    modals.toggleconfig();
    expect([modals.config, modals.settings]).toEqual([false, true]);
  });
});
