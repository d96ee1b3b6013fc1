# velmora_test(NAME <name> [GUI] SOURCES <files...> LIBS <targets...> [TIMEOUT s])
# One GoogleTest executable run by ctest with the offscreen Qt platform. The
# shared main creates a QCoreApplication, or a QApplication with GUI.
function(velmora_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(VELMORA_FUZZ)
    return() # the fuzz build runs its fuzzers only
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velmora_test_main_gui)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velmora_test_main)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8")
  if(VELMORA_SANITIZE)
    list(APPEND env ${VELMORA_SANITIZER_ENV})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()

# What the sanitizers are told at run time (tests and fuzzers): stop at the first
# fault with a full report, look for leaks at exit, and skip the leaks of
# third-party libraries listed, with their reasons, in scripts/sanitizers/lsan.supp.
set(VELMORA_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/sanitizers/lsan.supp:print_suppressions=0")

# velmora_fuzzer(NAME <name> SOURCES <files...> LIBS <targets...> [SECONDS s])
# A libFuzzer target of the fuzz build. ctest runs it for SECONDS (default 5) on
# its corpus fuzz/corpus/<name> (kept in the repository, read only here: what the
# run finds goes to a folder of the build); a crash fails the test and leaves its
# input in the build folder. scripts/fuzz.sh runs them longer.
function(velmora_fuzzer)
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 5)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set(corpus "${CMAKE_SOURCE_DIR}/fuzz/corpus/${F_NAME}")
  set(found "${CMAKE_CURRENT_BINARY_DIR}/found/${F_NAME}")
  file(MAKE_DIRECTORY "${found}")
  set(args -max_total_time=${F_SECONDS} -timeout=20 -rss_limit_mb=3072 -print_final_stats=1
      "-artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/crash-${F_NAME}-")
  if(EXISTS "${CMAKE_SOURCE_DIR}/fuzz/dict/${F_NAME}.dict")
    list(APPEND args "-dict=${CMAKE_SOURCE_DIR}/fuzz/dict/${F_NAME}.dict")
  endif()
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${args} "${found}" "${corpus}")
  set_tests_properties(${F_NAME} PROPERTIES
    LABELS fuzz
    TIMEOUT 300
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;TZ=Asia/Damascus;${VELMORA_SANITIZER_ENV}")
endfunction()

# velmora_texts(<target> <file.ts>...)
# The program's own Arabic texts (the numerus forms of counted nouns) of a module:
# each .ts is compiled by Qt's lrelease (Debian's qt6-l10n-tools) at build time into a
# .qm embedded in <target> under ":/velmora/texts/", where desk::installTexts finds it.
# lrelease is a tool of the building machine, also for the Windows build.
find_program(VELMORA_LRELEASE NAMES lrelease-qt6 lrelease
  HINTS "${QT_HOST_PATH}/lib/qt6/bin" "${QT_HOST_PATH}/bin" /usr/lib/qt6/bin
        "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}"
  NO_CMAKE_FIND_ROOT_PATH)
# lupdate (same package) lets a test check that a catalogue holds every counted text of the code.
find_program(VELMORA_LUPDATE NAMES lupdate-qt6 lupdate
  HINTS "${QT_HOST_PATH}/lib/qt6/bin" "${QT_HOST_PATH}/bin" /usr/lib/qt6/bin
        "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}"
  NO_CMAKE_FIND_ROOT_PATH)
function(velmora_texts target)
  if(NOT VELMORA_LRELEASE)
    message(FATAL_ERROR "lrelease not found: run ./scripts/setup.sh (package qt6-l10n-tools).")
  endif()
  set(qms "")
  foreach(ts ${ARGN})
    get_filename_component(ts "${ts}" ABSOLUTE)
    get_filename_component(name "${ts}" NAME_WE)
    set(qm "${CMAKE_CURRENT_BINARY_DIR}/texts/${name}.qm")
    add_custom_command(OUTPUT "${qm}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/texts"
      COMMAND "${VELMORA_LRELEASE}" -silent "${ts}" -qm "${qm}"
      DEPENDS "${ts}"
      COMMENT "Compiling the texts of ${name}"
      VERBATIM)
    list(APPEND qms "${qm}")
  endforeach()
  # Added to the target through an object library, so that a static library's
  # catalogue reaches every program linked with it.
  qt_add_resources(${target} "${target}_texts" PREFIX "/velmora/texts"
    BASE "${CMAKE_CURRENT_BINARY_DIR}/texts" FILES ${qms})
endfunction()
