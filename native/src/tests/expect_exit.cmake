# Runs a program and checks its exit status and what it wrote on standard error.
# cmake -DCOMMAND="prog;arg…" -DSTATUS=<n> [-DSTDERR=<regex>] [-DSTDOUT=<regex>] -DWORKDIR=<dir>
#       -P expect_exit.cmake
# The program gets a fresh HOME and XDG_CONFIG_HOME, so nothing of the user's is touched.
string(RANDOM LENGTH 10 tag)
set(home "${WORKDIR}/home-${tag}")
file(MAKE_DIRECTORY "${home}/.config")
set(ENV{HOME} "${home}")
set(ENV{XDG_CONFIG_HOME} "${home}/.config")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 120)
file(REMOVE_RECURSE "${home}")
message(STATUS "exit status: ${status}\nstandard output:\n${out}\nstandard error:\n${err}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "expected exit status ${STATUS}, got ${status}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "standard error does not match: ${STDERR}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "standard output does not match: ${STDOUT}")
endif()
