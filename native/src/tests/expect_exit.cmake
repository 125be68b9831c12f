# Runs a program and checks its exit status and what it wrote on standard error.
# cmake -DCOMMAND="prog;arg…" -DSTATUS=<n> [-DSTDERR=<regex>] [-DSTDOUT=<regex>] -DWORKDIR=<dir>
#       -P expect_exit.cmake
# The program gets a fresh HOME with its own XDG folders, so nothing of the user's is
# touched: Mesa takes its shader cache from XDG_CACHE_HOME, or else from the account's
# home directory whatever HOME says.
string(RANDOM LENGTH 10 tag)
set(home "${WORKDIR}/home-${tag}")
file(MAKE_DIRECTORY "${home}/.config")
set(ENV{HOME} "${home}")
set(ENV{XDG_CONFIG_HOME} "${home}/.config")
set(ENV{XDG_CACHE_HOME} "${home}/.cache")
set(ENV{XDG_DATA_HOME} "${home}/.local/share")
set(ENV{XDG_STATE_HOME} "${home}/.local/state")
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
