import { defineStore } from 'pinia';
import { notification } from 'ant-design-vue';
import { BaseDirectory, create, exists, readTextFile, writeTextFile } from '../shell/plugins/fs';
import type { DaySchedule, ScheduleApi, TimeTableItem } from '../api/ScheduleApi';
import { useModalsStore } from './modals';

export const SCHEDULE_BACKUP = 'backup.schedule.json';
export const TIMETABLE_BACKUP = 'backup.timetable.json';
const inConfigDir = { baseDir: BaseDirectory.AppConfig };

/** Today's position in the week array: Monday 0 … Sunday 6, by the local clock. */
export function dayIndex(now: Date = new Date()): number {
  const weekday = now.getDay(); // Sunday 0 … Saturday 6
  return weekday === 0 ? 6 : weekday - 1;
}

/**
 * Today's entry of a week array of any shape: a list's element, an object's member "0"–"6",
 * a text's character; absent for numbers, booleans and past the end. Null or absent fails.
 */
export function entryFor(week: unknown, index: number): unknown {
  if (week === null || week === undefined) throw new TypeError(`the week array is ${week}`);
  if (typeof week === 'object' || typeof week === 'string') {
    return (week as Record<number, unknown>)[index];
  }
  return undefined;
}

// JSON.stringify gives no text for an absent timetable; write null so the backup stays JSON.
const backupText = (value: unknown): string => JSON.stringify(value) ?? 'null';

async function ensureFile(name: string): Promise<void> {
  if (!(await exists(name, inConfigDir))) await create(name, inConfigDir);
}

const requestFailed = () =>
  notification.error({ message: '获取课表数据失败', description: '请检查网络连接和 API 设置。' });
const readFailed = () => notification.error({ message: '读取本地缓存失败', description: '请切换到云端模式获取数据。' });

type ScheduleStore = ReturnType<typeof useScheduleStore>;

async function fromService(store: ScheduleStore, api: ScheduleApi): Promise<void> {
  const modals = useModalsStore();
  const index = dayIndex();
  let weekText: string;
  try {
    const week = await api.getSchedule();
    const today = entryFor(week, index);
    // The text now: a rename of today's lessons must not reach the backup.
    weekText = backupText(week);
    store.schedule = today as DaySchedule;
    store.timetable = await api.getTimeTable();
  } catch (error) {
    console.error('获取云端数据失败:', error);
    modals.dataStatus = 'error';
    requestFailed();
    return;
  }
  // The first step that fails skips the rest; files created before it stay.
  try {
    await ensureFile(SCHEDULE_BACKUP);
    await ensureFile(TIMETABLE_BACKUP);
    await writeTextFile(SCHEDULE_BACKUP, weekText, inConfigDir);
    // The timetable held now, which an overlapping fetch may already have replaced.
    await writeTextFile(TIMETABLE_BACKUP, backupText(store.timetable), inConfigDir);
  } catch (error) {
    console.warn('保存本地备份失败:', error);
  }
  modals.dataStatus = 'success';
}

async function fromBackups(store: ScheduleStore): Promise<void> {
  const modals = useModalsStore();
  try {
    // A missing backup only sets the status: the icon says enough.
    if (!(await exists(SCHEDULE_BACKUP, inConfigDir)) || !(await exists(TIMETABLE_BACKUP, inConfigDir))) {
      modals.dataStatus = 'error';
      return;
    }
    const index = dayIndex();
    const week: unknown = JSON.parse(await readTextFile(SCHEDULE_BACKUP, inConfigDir));
    store.schedule = entryFor(week, index) as DaySchedule;
    store.timetable = JSON.parse(await readTextFile(TIMETABLE_BACKUP, inConfigDir));
  } catch (error) {
    console.error('读取本地备份失败:', error);
    modals.dataStatus = 'error';
    readFailed();
    return;
  }
  modals.dataStatus = 'success';
}

export const useScheduleStore = defineStore('schedule', {
  state: () => ({
    /** Today's day entry, stored as found: a list or object, or null/absent for no entry. */
    schedule: [] as DaySchedule | null | undefined,
    /** The timetable rows, stored as received or read. */
    timetable: [] as TimeTableItem[],
  }),
  actions: {
    /**
     * Replaces today's entry and the timetable from the data source chosen now (cloud
     * through `api`, or the backups). Every failure is handled here; it never rejects.
     */
    async fetchSchedule(api: ScheduleApi): Promise<void> {
      const modals = useModalsStore();
      modals.dataStatus = 'fetching';
      if (modals.dataType === 'local') await fromBackups(this);
      else await fromService(this, api);
    },
  },
});
