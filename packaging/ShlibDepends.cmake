# Run by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE): the Depends of the shared
# libraries that the programs link, from dpkg-shlibdeps, after the package's own. CPack's built-in
# way would first run `file` on every installed file, thousands of them in the npm bundle, which
# takes minutes; the programs are the package's only ELF files.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
file(STRINGS "${CPACK_BREVANT_PROGRAMS}" programs)
set(scratch "${CPACK_PACKAGE_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${scratch}")
# dpkg-shlibdeps wants a control file, which may be empty.
file(WRITE "${scratch}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${programs}
                WORKING_DIRECTORY "${scratch}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${scratch}")
if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps ${programs}: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_BREVANT_DEPENDS}, ${CMAKE_MATCH_1}")
