# The firmware is a handful of static libraries, one per top-level area of the
# tree.  Sources are found by globbing, so a new file needs no build edit.

add_library(ferrule_config INTERFACE)
target_include_directories(ferrule_config INTERFACE
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/ports/zephyr-ferrule
  ${PROJECT_BINARY_DIR}
  # Declarations of the RTOS API: the simulator implements them; on the board
  # the real RTOS headers take their place.
  ${PROJECT_SOURCE_DIR}/sim/include)

# The version text and build date that the banner and the status bar show.
# The date honours SOURCE_DATE_EPOCH for reproducible builds.
set(FERRULE_VERSION "0.1.0" CACHE STRING "Firmware version text")
string(TIMESTAMP FERRULE_BUILD_DATE "%Y-%m-%d" UTC)
target_compile_definitions(ferrule_config INTERFACE
  FERRULE_VERSION="${FERRULE_VERSION}"
  FERRULE_BUILD_DATE="${FERRULE_BUILD_DATE}")

# Firmware code sees the RTOS C library's errno numbers, not the host's: in
# the simulator sim/include/libc/errno.h stands in front of the system header.
# Only firmware libraries get it; sim/ talks to Linux with Linux's numbers.
add_library(ferrule_firmware_config INTERFACE)
target_link_libraries(ferrule_firmware_config INTERFACE ferrule_config)
if(FERRULE_HOST)
  target_include_directories(ferrule_firmware_config BEFORE INTERFACE ${PROJECT_SOURCE_DIR}/sim/include/libc)
endif()

# Generated headers (interned strings, messages) hang off this target.
add_custom_target(ferrule_generated)

set_property(GLOBAL PROPERTY FERRULE_LIBRARIES "")

# ferrule_library(NAME PATH...): a static library of every C/C++ source under
# the given directories or files.  Interpreter code is plain C-style C++:
# no exceptions, no RTTI.
function(ferrule_library name)
  set(sources "")
  foreach(path ${ARGN})
    set(full ${PROJECT_SOURCE_DIR}/${path})
    if(IS_DIRECTORY ${full})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${full}/*.c ${full}/*.cpp)
      list(APPEND sources ${found})
    elseif(EXISTS ${full})
      list(APPEND sources ${full})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ferrule_firmware_config)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  add_dependencies(${name} ferrule_generated)
  set_property(GLOBAL APPEND PROPERTY FERRULE_LIBRARIES ${name})
endfunction()

# The firmware libraries reference each other in both directions, so they are
# linked as one group.
function(ferrule_link_firmware target)
  get_property(libs GLOBAL PROPERTY FERRULE_LIBRARIES)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs}>")
endfunction()
