# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE). The Debian generator
# puts the project's summary in front of every package's description, so that all the
# packages would share one synopsis; without it each takes the first line of its own.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
