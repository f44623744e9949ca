# Writes the header that names the source revision of the build:
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P zarn_revision.cmake
# It runs at every build, so a commit made after configuring still reaches the
# log. The header is rewritten only when the revision changed, so an unchanged
# checkout recompiles nothing.
if(NOT SOURCE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "zarn_revision.cmake needs -DSOURCE_DIR=... and -DOUTPUT=...")
endif()

execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_rc ERROR_QUIET)
# No git, no repository (an unpacked archive) or odd output: a revision of
# zeros rather than a failed build.
if(NOT git_rc EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "0000000000000000000000000000000000000000")
endif()

set(content "// Written at build time by cmake/zarn_revision.cmake.\n#pragma once\n#define ZARN_REVISION \"${revision}\"\n")
set(current "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" current)
endif()
if(NOT current STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
