# Start-up under Wine: each fatal path, the context thread and the executable's resources.
set(expect ${CMAKE_CURRENT_SOURCE_DIR}/expect_exit.cmake)
set(wine ${PROJECT_SOURCE_DIR}/windows/wine-run.sh ${VELTRANE_WINEPREFIX})

function(veltrane_fatal_test name target stderr_regex)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${wine};$<TARGET_FILE:${target}>" -DSTATUS=101
                   "-DSTDERR=${stderr_regex}" -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -P ${expect})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS windows)
endfunction()

veltrane_fatal_test(startup.fatal.thread_creation veltrane_fail_thread
  "^thread 'main' failed:\nunable to create thread with 8MiB stack: [^\n]+ \\(os error 8\\)\n$")
veltrane_fatal_test(startup.fatal.shell_build veltrane_fail_setup
  "^thread 'main' failed:\nerror while running the application: plugin autostart failed to set up: [^\n]+\n$")
veltrane_fatal_test(startup.fatal.context_build veltrane_fail_context
  "^thread 'gen-app-context' failed at src/lib:9:14:\ncalled `Result::unwrap\\(\\)` on an `Err` value: [^\n]+\nfailed to create the generated application context\n$")

# The context thread's stack and name, and the executable's header and resources, read
# back the way Windows reads them.
add_executable(startup_windows_tests windows/thread_test.cpp windows/executable_test.cpp windows/platform_test.cpp)
target_include_directories(startup_windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/shell/plugins/tests)
target_link_libraries(startup_windows_tests PRIVATE veltrane_context_thread veltrane_shell_windows
                      veltrane_shell_plugins veltrane_win32_text nlohmann_json::nlohmann_json version
                      GTest::gtest_main)
string(REPLACE "/" "\\\\" exe_dir "Z:${CMAKE_CURRENT_BINARY_DIR}/..")
string(REPLACE "/" "\\\\" conf "Z:${PROJECT_SOURCE_DIR}/config/veltrane.conf.json")
target_compile_definitions(startup_windows_tests PRIVATE "VELTRANE_EXE=L\"${exe_dir}\\\\veltrane.exe\""
                           "VELTRANE_CONF=L\"${conf}\"")
add_dependencies(startup_windows_tests veltrane)
veltrane_wine_tests(startup_windows_tests)

# The fatal report with a system message in Chinese, through a pipe and on a console. Wine
# gives the system's messages in the language of the Unix locale; zh_CN is made from
# glibc's locale sources into the build tree.
set(locales ${CMAKE_CURRENT_BINARY_DIR}/locales)
add_custom_command(OUTPUT ${locales}/zh_CN.UTF-8/LC_CTYPE
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${locales}
                   COMMAND localedef -i zh_CN -f UTF-8 ${locales}/zh_CN.UTF-8
                   COMMENT "Making the zh_CN.UTF-8 locale for the tests under Wine")
add_custom_target(startup_test_locales DEPENDS ${locales}/zh_CN.UTF-8/LC_CTYPE)
# The test builds of the executable are made in this folder.
string(REPLACE "/" "\\\\" tests_dir "Z:${CMAKE_CURRENT_BINARY_DIR}")
add_executable(startup_console_tests windows/console_test.cpp)
target_link_libraries(startup_console_tests PRIVATE veltrane_win32_text GTest::gtest_main)
target_compile_definitions(startup_console_tests PRIVATE
                           "VELTRANE_FAIL_THREAD_EXE=L\"${tests_dir}\\\\veltrane_fail_thread.exe\"")
add_dependencies(startup_console_tests veltrane_fail_thread startup_test_locales)
veltrane_wine_tests(startup_console_tests PROPERTIES ENVIRONMENT "VELTRANE_WINE_LC_ALL=zh_CN.UTF-8;LOCPATH=${locales}")

add_test(NAME startup.resources_follow_the_configuration
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/product-info
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/product_info_test.cmake)
set_tests_properties(startup.resources_follow_the_configuration PROPERTIES LABELS windows)

# The web view's failure ends start-up at once, before a window is shown: Microsoft's
# loader beside the real executable, where no runtime is installed (Wine has none), or a
# build without the SDK.
if(VELTRANE_WEBVIEW2)
  veltrane_fatal_test(startup.fatal.no_webview2_runtime veltrane
    "^thread 'main' failed:\nFailed to setup app: the Microsoft Edge WebView2 Runtime 100\\.0\\.1185\\.39 or newer is needed, but none is installed: [^\n]+ \\(HRESULT 0x80070002\\)\n$")
  set_tests_properties(startup.fatal.no_webview2_runtime PROPERTIES TIMEOUT 30)
else()
  veltrane_fatal_test(startup.fatal.no_web_view veltrane
    "^thread 'main' failed:\nFailed to setup app: this Windows build has no web view[^\n]*\n$")
endif()
