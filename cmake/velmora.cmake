# velmora_test(NAME <name> [GUI] SOURCES <files...> LIBS <targets...> [TIMEOUT s])
# One GoogleTest executable run by ctest with the offscreen Qt platform. The
# shared main creates a QCoreApplication, or a QApplication with GUI.
function(velmora_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8")
endfunction()
