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
add_executable(startup_windows_tests windows/thread_test.cpp windows/executable_test.cpp windows/platform_test.cpp
               ${PROJECT_SOURCE_DIR}/src/windows/context_thread.cpp)
target_include_directories(startup_windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(startup_windows_tests PRIVATE veltrane_shell_windows veltrane_shell_plugins veltrane_win32_text
                      version GTest::gtest_main)
string(REPLACE "/" "\\\\" exe_dir "Z:${CMAKE_CURRENT_BINARY_DIR}/..")
target_compile_definitions(startup_windows_tests PRIVATE "VELTRANE_EXE=L\"${exe_dir}\\\\veltrane.exe\"")
add_dependencies(startup_windows_tests veltrane)
veltrane_wine_tests(startup_windows_tests)

# The web view's failure ends start-up at once, before a window is shown: Microsoft's
# loader beside the real executable, where no runtime is installed (Wine has none), or a
# build without the SDK.
if(VELTRANE_WEBVIEW2)
  veltrane_fatal_test(startup.fatal.no_webview2_runtime veltrane
    "^thread 'main' failed:\nFailed to setup app: cannot create the WebView2 environment: [^\n]+ \\(HRESULT 0x80070002\\)\n$")
  set_tests_properties(startup.fatal.no_webview2_runtime PROPERTIES TIMEOUT 30)
else()
  veltrane_fatal_test(startup.fatal.no_web_view veltrane
    "^thread 'main' failed:\nFailed to setup app: this Windows build has no web view[^\n]*\n$")
endif()
