// WebView2.h includes "EventToken.h"; mingw-w64 ships the same declarations as
// <eventtoken.h>, which a case-sensitive file system does not find under that name.
#pragma once
#include <eventtoken.h>
