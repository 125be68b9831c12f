// What the timetable service's client and the settings store both speak of: the built-in
// service root and the settings group that picks a service and a class. Here so that
// neither of them imports the other.

/** Built-in service root: default of `baseurl` and the only root of the version check. */
export const DEFAULT_CLOUD_ENDPOINT = 'https://api.veltrane.app';

/** The settings group `api`: where the timetable comes from. */
export interface ApiSettings {
  classid: string;
  baseurl: string;
}
