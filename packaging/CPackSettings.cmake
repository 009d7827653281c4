# The Debian package kelvask-brevant, built by scripts/package from a build configured with the
# prefix /usr. It holds what the install step installs; its dependencies come from the shared
# libraries the programs link (dpkg-shlibdeps, in ShlibDepends.cmake). The maintainer scripts ask for the daemon's owner,
# give that user a polkit rule for the unit and reload systemd; they neither enable nor start the
# unit. A removal stops it; a purge leaves nothing of the package or its daemon behind.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvask-brevant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelvask Brevant developers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Install with DESTDIR, so that the list of installed files names the paths the package puts in
# place, and the prefix compiled into the programs is the package's.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BREVANT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brevant.kelvask.dev/)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "control panel for a local web-development stack
Kelvask Brevant is the desktop panel of a local web-development stack (Apache,
Nginx, MariaDB, PHP-FPM, PM2, Mailhog, Redis) run by a separate daemon. It
shows the services and the machine's CPU, memory and disk use, starts and
stops them, shows their logs, and manages local projects.

The package also holds brevant-devd, the daemon that runs the stack's
programs as private instances, as the desktop user, on ports of their own,
and its systemd unit dev.kelvask.brevant.service, which the panel starts when
no daemon answers.")
# The panel's fonts are the desktop's: these packages give every machine the same look.
set(CPACK_BREVANT_DEPENDS "debconf (>= 0.5) | debconf-2.0, fonts-inter, fonts-jetbrains-mono, fonts-quicksand")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_BREVANT_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/ShlibDepends.cmake)
# The programs, one path a line, written when the build is generated.
set(CPACK_BREVANT_PROGRAMS ${CMAKE_BINARY_DIR}/packaging/programs.txt)
# The stack's programs, which the daemon runs as private instances, with the PHP extensions and the
# theme that its CMS installer and phpMyAdmin use (as scripts/setup installs them); polkitd applies
# the rule that lets the owner start the daemon; pkexec runs the uninstaller's removal as
# administrator; xdg-open opens the browser links. The outcome lines of the uninstaller start with
# emoji (U+2705, U+26A0).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "apache2, nginx, mariadb-server, mariadb-client, php-fpm, php-cli, php-mysql, php-mbstring, php-xml, \
php-curl, php-zip, php-gd, php-intl, redis-server, nodejs, git, phpmyadmin, wordpress, \
wordpress-theme-twentytwentythree, composer, polkitd, pkexec, xdg-utils, fonts-noto-color-emoji, msmtp, php8.2-xdebug")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/config
    ${CMAKE_CURRENT_LIST_DIR}/debian/templates
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
