import axios, { type AxiosInstance } from 'axios';
import { DEFAULT_CLOUD_ENDPOINT, type ApiSettings } from './service';
import { useModalsStore } from '../stores/modals';

/** Display version, shown in the footer after " V": package.json's. */
export const APP_VERSION: string = __APP_VERSION__;
/** This build's version code, compared with the service's `versionCode`. */
export const APP_VERSION_CODE = 6;

/** Kind of a timetable row. Only `Course` is tested for; every other value is a caption. */
export enum TimeTableItemType {
  Course = 'course',
  Caption = 'caption',
}

/** One row of the timetable, as the service sends it (further members are kept). */
export interface TimeTableItem {
  name: string;
  type: TimeTableItemType | string;
  /** Key of the row's lesson in the day entry; a number and its decimal text find the same lesson. */
  bindId: number | string;
  [member: string]: unknown;
}

/** One day's lessons keyed by `bindId`: an object by member name, or a list by position. */
export type DaySchedule = Record<string, string> | string[];

export interface VersionInfo {
  versionCode: number;
  version: string;
  updatelog: string;
}

/** The service answers `{"data": …}`; a null body throws here, which fails the request. */
function payload<T>(body: unknown): T {
  return (body as { data: T }).data;
}

/** Client of the timetable service for one service root and one class. */
export class ScheduleApi {
  readonly baseurl: string;
  readonly classid: string;
  readonly request: AxiosInstance;

  constructor(api: Partial<ApiSettings>) {
    // Only a missing root falls back; an empty text stays empty (used as typed).
    this.baseurl = api.baseurl ?? DEFAULT_CLOUD_ENDPOINT;
    this.classid = api.classid as string;
    // axios joins "/schedule" after dropping one trailing slash (two when there are more).
    this.request = axios.create({ baseURL: `${this.baseurl}/class/${this.classid}` });
  }

  /** The week array, Monday first. */
  getSchedule(): Promise<unknown> {
    return this.get('/schedule');
  }

  /** The timetable rows, top to bottom. */
  getTimeTable(): Promise<TimeTableItem[]> {
    return this.get<TimeTableItem[]>('/timetable');
  }

  /** Latest release, always from the built-in root, whatever the settings say. */
  static async getLatestVersion(): Promise<VersionInfo> {
    const response = await axios.get(`${DEFAULT_CLOUD_ENDPOINT}/version`);
    return payload<VersionInfo>(response.data);
  }

  private async get<T>(path: string): Promise<T> {
    const modals = useModalsStore();
    modals.dataStatus = 'fetching';
    try {
      const response = await this.request.get(path);
      modals.dataStatus = 'success';
      return payload<T>(response.data);
    } catch (error) {
      modals.dataStatus = 'error';
      throw error;
    }
  }
}
