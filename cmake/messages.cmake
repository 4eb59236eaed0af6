# The message store: tools/compress_messages.py collects every
# QL_ERROR_TEXT("...") of the firmware sources and generates the compressed
# messages and their code tables in <build>/genhdr/.  It reads the qstr list
# (messages may name static interned strings), so it runs after the qstr
# generator; cmake/qstrs.cmake must be included first.
set(FERRULE_MESSAGE_EXTRA "")
if(FERRULE_HOST)
  # The host build's store also holds the unit tests' sample messages.
  set(FERRULE_MESSAGE_SAMPLES ${PROJECT_SOURCE_DIR}/tests/unit/translate/sample_messages.txt)
  list(APPEND FERRULE_MESSAGE_EXTRA --extra ${FERRULE_MESSAGE_SAMPLES})
endif()

add_custom_command(
  OUTPUT ${FERRULE_GENHDR}/messages.stamp
  BYPRODUCTS ${FERRULE_GENHDR}/compressed_messages.h ${FERRULE_GENHDR}/compressed_data.h
  COMMAND ${FERRULE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/compress_messages.py
          --qstrs ${FERRULE_GENHDR}/qstrs.json --out-dir ${FERRULE_GENHDR}
          ${FERRULE_MESSAGE_EXTRA} ${FERRULE_GENERATOR_SOURCE_ROOTS}
  COMMAND ${CMAKE_COMMAND} -E touch ${FERRULE_GENHDR}/messages.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/compress_messages.py ${PROJECT_SOURCE_DIR}/tools/c_source.py
          ${FERRULE_GENHDR}/qstrs.stamp
          ${FERRULE_MESSAGE_SAMPLES} ${FERRULE_GENERATOR_SOURCES}
  COMMENT "Compressing messages"
  VERBATIM)
add_custom_target(ferrule_messages DEPENDS ${FERRULE_GENHDR}/messages.stamp)
add_dependencies(ferrule_generated ferrule_messages)

if(FERRULE_HOST)
  add_test(NAME tools/compress_messages
    COMMAND ${FERRULE_PYTHON} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/tests/unit/translate/test_compress_messages.py)
  set_tests_properties(tools/compress_messages PROPERTIES LABELS unit)
endif()
