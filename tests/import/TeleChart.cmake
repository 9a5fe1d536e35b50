# The TeleChart tests load the MorvelTC2000 plug-in through the program's client, and two broken
# stand-ins built here: one without the factory, one whose members fail.
foreach(variant nofactory failing)
  add_library(tc2000_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/TeleChartBrokenPlugins.c)
  set_target_properties(tc2000_${variant} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden C_STANDARD 11)
  target_include_directories(tc2000_${variant} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tc2000_${variant} PRIVATE -Wall -Wextra)
endforeach()
target_compile_definitions(tc2000_nofactory PRIVATE MV_TC2000_NO_FACTORY)
add_dependencies(mv_tests_import morveltc2000 tc2000_nofactory tc2000_failing)
target_compile_definitions(mv_tests_import PRIVATE
  MV_TC2000_PLUGIN="$<TARGET_FILE:morveltc2000>"
  MV_TC2000_NO_FACTORY_PLUGIN="$<TARGET_FILE:tc2000_nofactory>"
  MV_TC2000_FAILING_PLUGIN="$<TARGET_FILE:tc2000_failing>"
  MV_TC2000_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/telechart")
