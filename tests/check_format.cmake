# Fails when any C++ source differs from what clang-format makes of it.
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/convert/*.cpp ${SOURCE_DIR}/convert/*.hpp
     ${SOURCE_DIR}/imgread/*.cpp ${SOURCE_DIR}/imgread/*.hpp
     ${SOURCE_DIR}/imgwrite/*.cpp ${SOURCE_DIR}/imgwrite/*.hpp
     ${SOURCE_DIR}/desktop/*.cpp ${SOURCE_DIR}/desktop/*.hpp
     ${SOURCE_DIR}/ombrix/*.cpp ${SOURCE_DIR}/ombrix/*.hpp
     ${SOURCE_DIR}/pnm_to_img/*.cpp ${SOURCE_DIR}/pnm_to_img/*.hpp
     ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.hpp
     ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.hpp
     ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.hpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format: sources are not formatted; run: clang-format -i <files>")
endif()
