# Cortex-M33 cross build of the portable libraries (compile and archive only;
# the board image is linked by the RTOS build).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(FERRULE_TARGET_FLAGS "-mcpu=cortex-m33 -mthumb -mfloat-abi=soft -Os -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${FERRULE_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${FERRULE_TARGET_FLAGS}")
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "")
