# Interned strings: tools/make_qstrs.py scans the firmware sources for the
# QL_QSTR_ names they use and generates the enumeration and the flash pools in
# <build>/genhdr/.  The generator rewrites a file only when its content
# changes, so editing a source that adds no name rebuilds nothing; the stamp
# records that the scan ran.
set(FERRULE_PYTHON /usr/bin/python3)
set(FERRULE_GENHDR ${PROJECT_BINARY_DIR}/genhdr)

# Every directory and file whose sources name qstrs and messages: the
# firmware's, and in the host build also the unit tests', which may name
# texts of their own (they then exist only in the host build).
set(FERRULE_GENERATOR_SOURCE_ROOTS "")
foreach(root py extmod shared shared-bindings shared-module supervisor ports lib main.cpp)
  list(APPEND FERRULE_GENERATOR_SOURCE_ROOTS ${PROJECT_SOURCE_DIR}/${root})
endforeach()
if(FERRULE_HOST)
  list(APPEND FERRULE_GENERATOR_SOURCE_ROOTS ${PROJECT_SOURCE_DIR}/tests/unit)
endif()

set(FERRULE_GENERATOR_SOURCES "")
foreach(root ${FERRULE_GENERATOR_SOURCE_ROOTS})
  if(IS_DIRECTORY ${root})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/*.c ${root}/*.cpp ${root}/*.h)
    list(APPEND FERRULE_GENERATOR_SOURCES ${found})
  elseif(EXISTS ${root})
    list(APPEND FERRULE_GENERATOR_SOURCES ${root})
  endif()
endforeach()

set(FERRULE_QSTR_OUTPUTS
  ${FERRULE_GENHDR}/qstrdefs.generated.h
  ${FERRULE_GENHDR}/qstr_pools.cpp
  ${FERRULE_GENHDR}/qstrs.json)

add_custom_command(
  OUTPUT ${FERRULE_GENHDR}/qstrs.stamp
  BYPRODUCTS ${FERRULE_QSTR_OUTPUTS}
  COMMAND ${FERRULE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/make_qstrs.py
          --out-dir ${FERRULE_GENHDR} ${FERRULE_GENERATOR_SOURCE_ROOTS}
  COMMAND ${CMAKE_COMMAND} -E touch ${FERRULE_GENHDR}/qstrs.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_qstrs.py ${PROJECT_SOURCE_DIR}/tools/c_source.py
          ${FERRULE_GENERATOR_SOURCES}
  COMMENT "Collecting interned strings"
  VERBATIM)
add_custom_target(ferrule_qstrs DEPENDS ${FERRULE_GENHDR}/qstrs.stamp)
add_dependencies(ferrule_generated ferrule_qstrs)

if(TARGET ferrule_py)
  target_sources(ferrule_py PRIVATE ${FERRULE_GENHDR}/qstr_pools.cpp)
endif()

if(FERRULE_HOST)
  add_test(NAME tools/make_qstrs
    COMMAND ${FERRULE_PYTHON} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/tests/unit/qstr/test_make_qstrs.py)
  set_tests_properties(tools/make_qstrs PROPERTIES LABELS unit)
endif()
