# One Debian package for each piece a person or a program installs on its
# own: the programs (img-convert, which dpkg-shlibdeps finds to depend on
# libspng0, img_convert's PNG library, as on libc6), and, where this build made them, the
# reading and writing libraries and their development files, the img image type, the
# GdkPixbuf loader and the Qt plugins. Every package but the programs' comes
# from the same source, in the same version, and depends on its siblings
# exactly at it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_COMPONENTS_ALL Unspecified ${IMG_CONVERT_DEB_COMPONENTS})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${IMG_CONVERT_PACKAGE_NAME})
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${IMG_CONVERT_PACKAGE_NAME})
foreach(component IN LISTS IMG_CONVERT_DEB_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${IMG_CONVERT_DEB_NAME_${component}})
endforeach()
# The library's shlibs file, so that what links it depends on it; and the
# build's copy of it, where dpkg-shlibdeps finds it for the packages that
# load it before it is installed anywhere.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/imgread
    ${PROJECT_BINARY_DIR}/imgwrite)

# CPack puts a summary common to all before each description: each package's
# own first line is its summary instead.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(library_paragraph
    "libimgread reads images in the img format (a preamble, then attributes,\n"
    "colormap and pixel data chunks) from memory or through a read callback, and\n"
    "gives each image of a file a row at a time as 8-bit RGB, or as colormap\n"
    "indices with the colormap, through a small C interface. It is the reader\n"
    "img_convert runs: its pixels, warnings and errors are the converter's.")
string(JOIN "" library_paragraph ${library_paragraph})
set(exactly "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${img_convert_summary}\n${CPACK_PACKAGE_DESCRIPTION}")

set(lib ${IMG_CONVERT_DEB_NAME_imgread})
set(CPACK_DEBIAN_IMGREAD_PACKAGE_SECTION libs)
# ldconfig runs through dpkg's trigger, once for all the packages of an
# install, as Debian's own libraries have it. CPack writes a postinst and a
# postrm that call it unless the package names its own: the two named here
# do not exist, so that neither is written nor shipped.
# The symbols file says in which version each function came, so that a
# program depends on the oldest library that has what it calls; a new
# function is listed there with the version that brings it.
set(CPACK_DEBIAN_IMGREAD_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/libimgread/triggers
    ${PROJECT_BINARY_DIR}/debian/libimgread/symbols
    ${PROJECT_BINARY_DIR}/debian/libimgread/no-script/postinst
    ${PROJECT_BINARY_DIR}/debian/libimgread/no-script/postrm)
foreach(file triggers symbols)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/libimgread.${file}
                 ${PROJECT_BINARY_DIR}/debian/libimgread/${file} COPYONLY)
endforeach()
set(CPACK_DEBIAN_IMGREAD_DESCRIPTION "library reading img images\n${library_paragraph}\n.\nThis package holds the shared library.")

set(CPACK_DEBIAN_IMGREAD-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_IMGREAD-DEV_PACKAGE_DEPENDS "${lib} ${exactly}")
set(CPACK_DEBIAN_IMGREAD-DEV_DESCRIPTION
    "library reading img images (development files)\n${library_paragraph}\n.\n"
    "This package holds the header, the pkg-config and CMake package files that\n"
    "programs using libimgread build with, and the manual page imgread(3).")
string(JOIN "" CPACK_DEBIAN_IMGREAD-DEV_DESCRIPTION ${CPACK_DEBIAN_IMGREAD-DEV_DESCRIPTION})

# The writing library's two packages, made as the reading library's are.
if(imgwrite IN_LIST IMG_CONVERT_DEB_COMPONENTS)
  set(writer_paragraph
      "libimgwrite writes images in the img format from 8-bit RGB, gray or indexed\n"
      "rows, one image or several to a file, through a write callback or to a path\n"
      "that appears only when the file is whole, through a small C interface. It\n"
      "is the writer pnm_to_img runs, its colour reduction and dithering included:\n"
      "the same pixels give the same bytes.")
  string(JOIN "" writer_paragraph ${writer_paragraph})
  set(CPACK_DEBIAN_IMGWRITE_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_IMGWRITE_PACKAGE_CONTROL_EXTRA
      ${PROJECT_BINARY_DIR}/debian/libimgwrite/triggers
      ${PROJECT_BINARY_DIR}/debian/libimgwrite/symbols
      ${PROJECT_BINARY_DIR}/debian/libimgwrite/no-script/postinst
      ${PROJECT_BINARY_DIR}/debian/libimgwrite/no-script/postrm)
  foreach(file triggers symbols)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/libimgwrite.${file}
                   ${PROJECT_BINARY_DIR}/debian/libimgwrite/${file} COPYONLY)
  endforeach()
  set(CPACK_DEBIAN_IMGWRITE_DESCRIPTION
      "library writing img images\n${writer_paragraph}\n.\nThis package holds the shared library.")
  set(CPACK_DEBIAN_IMGWRITE-DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_IMGWRITE-DEV_PACKAGE_DEPENDS
      "${IMG_CONVERT_DEB_NAME_imgwrite} ${exactly}")
  set(CPACK_DEBIAN_IMGWRITE-DEV_DESCRIPTION
      "library writing img images (development files)\n${writer_paragraph}\n.\n"
      "This package holds the header, the pkg-config and CMake package files that\n"
      "programs using libimgwrite build with, and the manual page imgwrite(3).")
  string(JOIN "" CPACK_DEBIAN_IMGWRITE-DEV_DESCRIPTION ${CPACK_DEBIAN_IMGWRITE-DEV_DESCRIPTION})
endif()

set(CPACK_DEBIAN_MIME_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_MIME_DESCRIPTION
    "img image type for the shared MIME database\n"
    "Makes an img file the image type image/x-img-convert by its content, whatever\n"
    "its name, so that file managers, viewers and thumbnailers treat it as an image.\n"
    "A disk image named .img stays a disk image.")
string(JOIN "" CPACK_DEBIAN_MIME_DESCRIPTION ${CPACK_DEBIAN_MIME_DESCRIPTION})

# The loader and the plugins read through libimgread and write through
# libimgwrite. dpkg-shlibdeps knows the two only from their packages' shlibs
# files, made in the same run, and a run on the loader alone finds none: the
# dependencies on them are named here as well, at this version.
set(desktop_libraries "${lib} ${exactly}")
if(imgwrite IN_LIST IMG_CONVERT_DEB_COMPONENTS)
  string(APPEND desktop_libraries ", ${IMG_CONVERT_DEB_NAME_imgwrite} ${exactly}")
endif()
set(CPACK_DEBIAN_GDK-PIXBUF-LOADER_PACKAGE_DEPENDS
    "${desktop_libraries}, ${IMG_CONVERT_DEB_NAME_mime} ${exactly}")
set(CPACK_DEBIAN_GDK-PIXBUF-LOADER_DESCRIPTION
    "img image loader and saver for GdkPixbuf\n"
    "Lets GTK applications, such as GNOME's image viewer, show img images, a row at\n"
    "a time as the file is read, and file managers draw their thumbnails through\n"
    "gdk-pixbuf-thumbnailer. A file's first image is the one shown. Pictures are\n"
    "saved as img too, their colours reduced to 256 or fewer where needed.")
string(JOIN "" CPACK_DEBIAN_GDK-PIXBUF-LOADER_DESCRIPTION
       ${CPACK_DEBIAN_GDK-PIXBUF-LOADER_DESCRIPTION})

foreach(version 5 6)
  set(CPACK_DEBIAN_QT${version}-PLUGIN_PACKAGE_DEPENDS
      "${desktop_libraries}, ${IMG_CONVERT_DEB_NAME_mime} ${exactly}")
  set(CPACK_DEBIAN_QT${version}-PLUGIN_DESCRIPTION
      "img image format plugin for Qt ${version}\n"
      "Lets Qt ${version} applications read img images through QImageReader, each of a\n"
      "file's several images in turn, and write them through QImageWriter, their\n"
      "colours reduced to 256 or fewer where needed.")
  string(JOIN "" CPACK_DEBIAN_QT${version}-PLUGIN_DESCRIPTION
         ${CPACK_DEBIAN_QT${version}-PLUGIN_DESCRIPTION})
endforeach()
set(CPACK_DEBIAN_QT5-PLUGIN_DESCRIPTION
    "${CPACK_DEBIAN_QT5-PLUGIN_DESCRIPTION}\nKDE's image viewer and file manager in Debian 12 are Qt 5 applications.")

# The Python package: plain Python, for every architecture, over the two
# libraries it loads at the same version.
if(python IN_LIST IMG_CONVERT_DEB_COMPONENTS)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # Its bytecode made on install and removed before removal, as dh_python3
  # has Debian's own Python packages do.
  foreach(script postinst prerm)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/python3-img-convert.${script}
                   ${PROJECT_BINARY_DIR}/debian/python3-img-convert/${script} COPYONLY)
    list(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
         ${PROJECT_BINARY_DIR}/debian/python3-img-convert/${script})
  endforeach()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3, python3-pil, ${lib} ${exactly}, ${IMG_CONVERT_DEB_NAME_imgwrite} ${exactly}")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "img image plugin for Pillow (Python 3)\n"
      "The module img_convert lets Pillow, Python's imaging library, read img images,\n"
      "each of a file's several images a frame, and write them, one or several to a\n"
      "file, reducing pictures of more than 256 colours as pnm_to_img does. It reads\n"
      "with libimgread and writes with libimgwrite.")
  string(JOIN "" CPACK_DEBIAN_PYTHON_DESCRIPTION ${CPACK_DEBIAN_PYTHON_DESCRIPTION})
endif()
