# The Debian package robot-station: CPack's DEB generator over what the
# install rules in packaging/linux/ put under /usr. scripts/package builds it,
# scripts/check-package checks it. Included last from the top CMakeLists, so
# that every program's target exists.
add_subdirectory(${PROJECT_SOURCE_DIR}/packaging/linux ${PROJECT_BINARY_DIR}/packaging/linux)

set(STATION_PACKAGE_MAINTAINER "robot-station developers <maintainers@robot-station.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME robot-station)
# The version that robot-station --version prints.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "robot-station developers")
set(CPACK_PACKAGE_CONTACT ${STATION_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${STATION_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "operator station for a two-wheeled self-balancing robot car")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop program that connects to a self-balancing robot car over TCP:
it shows the robot's telemetry in numbered fields, drives it by buttons,
keys or a mouse joystick pad, tunes its angle, speed, steering and
line-tracking loops, and plots its 128-pixel CCD line scan.

The package also holds robot-sim, a simulated robot that speaks the same
protocol, to try the station without hardware or to replay a recorded
session, and robot-session, which summarises a recording or exports it for
plotting tools and spreadsheets.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # robot-station_<version>_<arch>.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The libraries the programs link (Qt, QCustomPlot, the C++ runtime) come
# from dpkg-shlibdeps over the binaries; the captions' CJK font is none of
# them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-arphic-uming)

# What Debian's policy asks of every package, done here rather than
# overridden: stripped programs, root-owned files, 0755 directories.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
