import { defineStore } from 'pinia';

/** Where the next fetch takes its lessons from: the timetable service or the backup files. */
export type DataType = 'cloud' | 'local';
/** Outcome of the latest fetch step, as its last writer reported it. */
export type DataStatus = 'fetching' | 'success' | 'error';

// Passing state of the page: never saved, so every page load starts from these values.
export const useModalsStore = defineStore('modals', {
  state: () => ({
    /** The configuration dialog is open (not the "config" store). */
    config: false,
    dataType: 'cloud' as DataType,
    dataStatus: 'fetching' as DataStatus,
    /** The advanced-settings dialog is open. */
    settings: false,
  }),
  actions: {
    toggleconfig() {
      this.config = !this.config;
    },
  },
});
