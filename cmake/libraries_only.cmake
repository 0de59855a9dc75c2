# The two libraries alone (IMG_CONVERT_LIBRARIES_ONLY), for a package that
# carries them beside its own code, as the Python package's wheel does.
#
# On Linux each has the C++ runtime inside (libstdc++, linked statically and
# kept hidden by --exclude-libs), so that it needs nothing of the system it
# goes to but the C library and libgcc_s, which every Linux has, and the
# oldest C library it can run with is what its symbol versions say. libgcc's
# unwinder stays the system's: linked in, it would take _dl_find_object,
# which glibc has only from 2.35 on. The Windows DLLs are built so already. The files built are listed in libraries-CONFIG.txt, a path a
# line, for the package's build to take.
add_subdirectory(imgread)
add_subdirectory(imgwrite)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(library imgread imgwrite)
    target_link_options(${library} PRIVATE -static-libstdc++)
    target_sources(${library} PRIVATE ${PROJECT_SOURCE_DIR}/ombrix/system_random.cpp)
  endforeach()
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/libraries-$<CONFIG>.txt
     CONTENT "$<TARGET_FILE:imgread>\n$<TARGET_FILE:imgwrite>\n")
