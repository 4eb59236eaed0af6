# mbedTLS (hashes now; TLS and X.509 later) for the firmware libraries.
# The simulator links the machine's 32-bit library (libmbedtls-dev:i386,
# built with its default configuration, whose record layouts the headers
# describe).  On the board the RTOS build compiles and links mbedTLS itself,
# so the cross build of the libraries needs only the portable headers: they
# are reached through a directory holding just `mbedtls/` and `psa/`, so the
# host's C library headers never mix with the Arm toolchain's.
add_library(ferrule_mbedtls INTERFACE)
if(FERRULE_HOST)
  target_link_libraries(ferrule_mbedtls INTERFACE mbedcrypto)
else()
  set(FERRULE_MBEDTLS_HEADERS ${PROJECT_BINARY_DIR}/mbedtls-headers)
  file(MAKE_DIRECTORY ${FERRULE_MBEDTLS_HEADERS})
  foreach(dir mbedtls psa)
    if(NOT EXISTS /usr/include/${dir}/)
      message(FATAL_ERROR "mbedTLS headers missing: run tools/setup.sh")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${FERRULE_MBEDTLS_HEADERS}/${dir} SYMBOLIC)
  endforeach()
  target_include_directories(ferrule_mbedtls INTERFACE ${FERRULE_MBEDTLS_HEADERS})
endif()
