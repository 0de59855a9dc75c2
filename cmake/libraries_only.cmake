# The two libraries alone (IMG_CONVERT_LIBRARIES_ONLY), for a package that
# carries them beside its own code, as the Python package's wheel does.
#
# On Linux each has its C++ runtime inside (libstdc++ and libgcc, linked
# statically and kept hidden by --exclude-libs), so that it needs nothing of
# the system it goes to but the C library, whose oldest version it can run
# with is what its symbol versions say; the Windows DLLs are built so
# already. The files built are listed in libraries-CONFIG.txt, a path a
# line, for the package's build to take.
add_subdirectory(imgread)
add_subdirectory(imgwrite)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(library imgread imgwrite)
    target_link_options(${library} PRIVATE -static-libstdc++ -static-libgcc)
  endforeach()
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/libraries-$<CONFIG>.txt
     CONTENT "$<TARGET_FILE:imgread>\n$<TARGET_FILE:imgwrite>\n")
