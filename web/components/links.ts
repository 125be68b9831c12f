// Pages of the update notice; all open in the system browser, never inside the widget.
export const DOWNLOAD_PAGE_URL = 'https://veltrane.app/download';
export const DOCS_CHANGELOG_URL = 'https://docs.veltrane.app/changelog';
export const DOCS_UPGRADE_URL = 'https://docs.veltrane.app/upgrade';
