# Configures the win32 tree (once) and brings it up to date, with the win32
# presets. Run from the source directory with cmake -P.
if(NOT EXISTS ${WIN32_DIR}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset win32 COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build --preset win32 COMMAND_ERROR_IS_FATAL ANY)
