# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), fetched when the tree is
# configured: `dotnet restore` of a project that names only the package, into the build
# tree. The package is checked against its pinned SHA-512 and the headers, the x64
# loader and the licence are taken from that very archive; nothing of it is committed.
#
# Sets VELTRANE_WEBVIEW2 (ON when the SDK is there), VELTRANE_WEBVIEW2_INCLUDE,
# VELTRANE_WEBVIEW2_LOADER and VELTRANE_WEBVIEW2_LICENSE (cache entries, seen by the whole
# tree). Without `dotnet` the build goes
# on without a web view, except under CI=true, where that is an error.
set(webview2_version 1.0.2903.40)
set(webview2_sha512 a432d2ae9ca66b7c723865e5c37028c32ed771e05d7896ee919cca2d574f085bf27e79fc3eb08bca5327e9ce39ea36b44dc38e6a5f0875009538d0d153638693)
set(webview2_dir ${CMAKE_BINARY_DIR}/_deps/webview2)
set(webview2_sdk ${webview2_dir}/sdk-${webview2_version})
set(VELTRANE_WEBVIEW2 OFF CACHE INTERNAL "")

if(NOT EXISTS ${webview2_sdk}/.checked)
  find_program(DOTNET dotnet)
  if(NOT DOTNET)
    set(install "install the .NET SDK (dotnet, any version; not a Debian package: see \"On Windows\" in README.md)")
    if("$ENV{CI}" STREQUAL "true")
      message(FATAL_ERROR "dotnet is missing: the WebView2 SDK cannot be fetched (CI=true needs it); ${install}")
    endif()
    message(NOTICE "dotnet is missing: the Windows build has no web view, and its web view tests are skipped; ${install}")
    return()
  endif()
  set(project_dir ${webview2_dir}/restore)
  set(WEBVIEW2_VERSION ${webview2_version})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/webview2-sdk.csproj.in ${project_dir}/webview2-sdk.csproj @ONLY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${DOTNET} restore ${project_dir}/webview2-sdk.csproj --packages ${webview2_dir}/packages
    RESULT_VARIABLE restore_status OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output
    TIMEOUT 600)
  if(NOT restore_status EQUAL 0)
    message(FATAL_ERROR "dotnet restore of Microsoft.Web.WebView2 ${webview2_version} failed "
                        "(${restore_status}):\n${restore_output}")
  endif()
  set(nupkg ${webview2_dir}/packages/microsoft.web.webview2/${webview2_version}/microsoft.web.webview2.${webview2_version}.nupkg)
  if(NOT EXISTS ${nupkg})
    message(FATAL_ERROR "dotnet restore left no ${nupkg}")
  endif()
  file(SHA512 ${nupkg} got)
  if(NOT got STREQUAL webview2_sha512)
    file(REMOVE_RECURSE ${webview2_dir}/packages/microsoft.web.webview2/${webview2_version})
    message(FATAL_ERROR "Microsoft.Web.WebView2 ${webview2_version} has SHA-512 ${got}, expected ${webview2_sha512}")
  endif()
  file(REMOVE_RECURSE ${webview2_sdk})
  file(ARCHIVE_EXTRACT INPUT ${nupkg} DESTINATION ${webview2_sdk}
       PATTERNS build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt)
  file(TOUCH ${webview2_sdk}/.checked)
endif()

set(VELTRANE_WEBVIEW2 ON CACHE INTERNAL "")
set(VELTRANE_WEBVIEW2_INCLUDE ${webview2_sdk}/build/native/include CACHE INTERNAL "")
set(VELTRANE_WEBVIEW2_LOADER ${webview2_sdk}/build/native/x64/WebView2Loader.dll CACHE INTERNAL "")
set(VELTRANE_WEBVIEW2_LICENSE ${webview2_sdk}/LICENSE.txt CACHE INTERNAL "")
