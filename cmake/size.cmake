# `make size`: text/data/bss of each firmware library for the Cortex-M33.
get_property(libs GLOBAL PROPERTY FERRULE_LIBRARIES)
set(lib_files "")
foreach(lib ${libs})
  list(APPEND lib_files $<TARGET_FILE:${lib}>)
endforeach()
add_custom_target(size
  COMMAND ${PROJECT_SOURCE_DIR}/tools/size_report.sh ${lib_files}
  DEPENDS ${libs}
  VERBATIM)
